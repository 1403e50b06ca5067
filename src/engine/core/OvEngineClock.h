// The time source of the engine's background thread and waits: the steady clock in the product,
// a virtual clock in tests so that 150 ms ticks and five-second windows pass at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class OvEngineClock {
 public:
  using Duration = std::chrono::microseconds;
  virtual ~OvEngineClock() = default;
  // Time since an arbitrary origin.
  virtual Duration now() = 0;
  virtual void sleepFor(Duration duration) = 0;
  // Waits on `wake` (with `lock` held) until `done()` holds or `duration` has passed on this clock;
  // answers done(). Whoever makes done() true notifies `wake` under the lock.
  virtual bool waitFor(Duration duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                       const std::function<bool()>& done);

  // The steady clock with real sleeps (shared; stateless).
  static std::shared_ptr<OvEngineClock> steady();
};

// A clock that advances only when slept on (by the sleep's length) or when told; sleeping yields
// the processor so that other threads run.
class OvVirtualEngineClock final : public OvEngineClock {
 public:
  Duration now() override { return Duration(nowUs_.load()); }
  void sleepFor(Duration duration) override;
  // Passes the whole duration at once, then waits a short real moment (or for done()), so that a
  // thread ticking on this clock runs fast without hogging a core.
  bool waitFor(Duration duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               const std::function<bool()>& done) override;
  void advance(Duration duration) { nowUs_.fetch_add(duration.count()); }

 private:
  std::atomic<int64_t> nowUs_{0};
};
