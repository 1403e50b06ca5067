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

std::shared_ptr<OvEngineClock> OvEngineClock::steady() {
  static const std::shared_ptr<OvEngineClock> clock = std::make_shared<SteadyEngineClock>();
  return clock;
}

void OvVirtualEngineClock::sleepFor(Duration duration) {
  nowUs_.fetch_add(duration.count());
  // A real pause, far shorter than the virtual one, keeps a looping thread from hogging a core.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}
