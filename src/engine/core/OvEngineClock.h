// The time source of the engine's background thread and waits: the steady clock in the product,
// a virtual clock in tests so that 150 ms ticks and five-second windows pass at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

class OvEngineClock {
 public:
  using Duration = std::chrono::microseconds;
  virtual ~OvEngineClock() = default;
  // Time since an arbitrary origin.
  virtual Duration now() = 0;
  virtual void sleepFor(Duration duration) = 0;

  // The steady clock with real sleeps (shared; stateless).
  static std::shared_ptr<OvEngineClock> steady();
};

// A clock that advances only when slept on (by the sleep's length) or when told; sleeping yields
// the processor so that other threads run.
class OvVirtualEngineClock final : public OvEngineClock {
 public:
  Duration now() override { return Duration(nowUs_.load()); }
  void sleepFor(Duration duration) override;
  void advance(Duration duration) { nowUs_.fetch_add(duration.count()); }

 private:
  std::atomic<int64_t> nowUs_{0};
};
