/*
 * Backs the clock interface with real time and the main queue.
 */
#include "platform/Clock.h"

#include <utility>

#include "platform/MainQueue.h"

namespace platform {
namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void callAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    MainQueue::asyncAfter(delay, std::move(task));
  }
};

}  // namespace

Clock& Clock::steady() {
  // Built on first use and kept until program exit, so callers may hold the reference.
  static SteadyClock clock;
  return clock;
}

}  // namespace platform
