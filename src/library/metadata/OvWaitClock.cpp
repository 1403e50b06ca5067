/*
 * Runs a block on a detached thread and lets the caller stop waiting at a deadline. Both threads
 * share one Completion, whose mutex settles whether finishing or giving up came first. A block
 * given up on is counted globally until it ends, and that count gates new runs.
 */
#include "library/metadata/OvWaitClock.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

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
  bool abandoned = false;  // the waiter gave up; the block counts as abandoned until it ends
};

std::atomic<int> gAbandonedRuns{0};
std::mutex gAbandonedMutex;
std::condition_variable gAbandonedEnded;

}  // namespace

OvWaitClock& OvWaitClock::steady() {
  static SteadyWaitClock clock;
  return clock;
}

bool OvRunBounded(std::function<void()> block, std::chrono::milliseconds limit, OvWaitClock& clock) {
  if (gAbandonedRuns.load() >= kOvMaxAbandonedRuns) return false;
  // Shared, because the thread still locks this mutex after a caller that gave up has returned.
  auto completion = std::make_shared<Completion>();
  try {
    std::thread([completion, block = std::move(block)] {
      if (block) block();
      std::lock_guard lock(completion->mutex);
      completion->finished = true;
      completion->done.notify_all();
      if (completion->abandoned) {
        // Lowering the count under this mutex keeps OvWaitForAbandonedRuns from missing the
        // notification between its test and its sleep.
        std::lock_guard ended(gAbandonedMutex);
        --gAbandonedRuns;
        gAbandonedEnded.notify_all();
      }
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had
  }
  std::unique_lock lock(completion->mutex);
  const OvWaitClock::TimePoint deadline = clock.now() + limit;
  while (!completion->finished) {
    if (clock.now() >= deadline) {
      // Flag and count change under the completion mutex, so the thread cannot lower the count
      // before it was raised.
      completion->abandoned = true;
      ++gAbandonedRuns;
      return false;
    }
    clock.waitUntil(completion->done, lock, deadline);
  }
  return true;
}

int OvAbandonedRuns() { return gAbandonedRuns.load(); }

bool OvWaitForAbandonedRuns(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(gAbandonedMutex);
  return gAbandonedEnded.wait_for(lock, limit, [count] { return gAbandonedRuns.load() <= count; });
}
