#include "library/metadata/OvWaitClock.h"

#include <memory>

#include "platform/DispatchQueue.h"

namespace {

class SteadyWaitClock final : public OvWaitClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override {
    condition.wait_until(lock, deadline);
  }
};

struct Completion {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

}  // namespace

OvWaitClock& OvWaitClock::steady() {
  static SteadyWaitClock clock;
  return clock;
}

bool OvRunBounded(std::function<void()> block, std::chrono::milliseconds limit, OvWaitClock& clock) {
  auto completion = std::make_shared<Completion>();
  platform::DispatchQueue::globalAsync([completion, block = std::move(block)] {
    if (block) block();
    std::lock_guard lock(completion->mutex);
    completion->finished = true;
    completion->done.notify_all();
  });
  std::unique_lock lock(completion->mutex);
  const OvWaitClock::TimePoint deadline = clock.now() + limit;
  while (!completion->finished) {
    if (clock.now() >= deadline) return false;
    clock.waitUntil(completion->done, lock, deadline);
  }
  return true;
}
