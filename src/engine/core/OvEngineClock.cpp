/*
 * Gives the engine two ways to pass time: a shared steady clock whose sleeps and waits take real
 * time, and a virtual one that adds each requested duration to an atomic counter at once and
 * pauses only briefly for real.
 */
#include "engine/core/OvEngineClock.h"

#include <thread>

namespace {

class SteadyEngineClock final : public OvEngineClock {
 public:
  Duration now() override {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
  }
  void sleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

bool OvEngineClock::waitFor(Duration duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            const std::function<bool()>& done) {
  return wake.wait_for(lock, duration, done);
}

std::shared_ptr<OvEngineClock> OvEngineClock::steady() {
  static const std::shared_ptr<OvEngineClock> clock = std::make_shared<SteadyEngineClock>();
  return clock;
}

void OvVirtualEngineClock::sleepFor(Duration duration) {
  nowUs_.fetch_add(duration.count());
  // A real pause, far shorter than the virtual one, keeps a looping thread from hogging a core.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool OvVirtualEngineClock::waitFor(Duration duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                                   const std::function<bool()>& done) {
  // Tested before the counter moves, so a condition that already holds costs no virtual time;
  // otherwise the full duration is charged even when done() turns true within the 2 ms real wait.
  if (done()) return true;
  nowUs_.fetch_add(duration.count());
  return wake.wait_for(lock, std::chrono::milliseconds(2), done);
}
