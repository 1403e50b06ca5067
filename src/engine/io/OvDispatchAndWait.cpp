/*
 * Moves work off the main thread to the global pool and waits on a condition variable until it is
 * done or time runs out; in other cases the work runs in place.
 */
#include "engine/io/OvDispatchAndWait.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"

namespace {

struct Completion {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

}  // namespace

bool OvDispatchAndWait(bool runElsewhere, uint32_t timeLimitMs, std::function<void()> block) {
  if (!runElsewhere || !platform::MainQueue::isMainThread()) {
    if (block) block();
    return true;
  }
  auto completion = std::make_shared<Completion>();
  platform::DispatchQueue::globalAsync([completion, block = std::move(block)] {
    if (block) block();
    std::lock_guard lock(completion->mutex);
    completion->finished = true;
    completion->done.notify_all();
  });
  std::unique_lock lock(completion->mutex);
  // The flag is tested before waiting, so a block that finished early is not missed, and a
  // spurious wake-up does not end the wait.
  return completion->done.wait_for(lock, std::chrono::milliseconds(timeLimitMs),
                                   [&] { return completion->finished; });
}
