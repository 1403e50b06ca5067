// Waits for events that tests use in place of pauses: whatever the machine's speed, they end when
// the awaited thing has happened, and their limits are only reached by a real hang.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace testsupport {

// The limit of a wait that only a hang reaches.
inline constexpr std::chrono::milliseconds kHangLimit{60000};

// A thread of the test's own that the test can see waiting: waitUntilBlocked() returns once the
// thread sleeps in the kernel (on a lock, a condition, a join) or has ended. A test that calls
// something there learns that the call waits, or that it returned, without a pause whose length
// decides which. The thread must not wait for anything else before the call.
class WatchedThread {
 public:
  explicit WatchedThread(std::function<void()> body);
  ~WatchedThread();  // joins
  WatchedThread(const WatchedThread&) = delete;
  WatchedThread& operator=(const WatchedThread&) = delete;

  // False when the thread still ran after `limit`.
  bool waitUntilBlocked(std::chrono::milliseconds limit = kHangLimit);
  void join();

 private:
  std::promise<pid_t> started_;
  std::future<pid_t> startedId_;
  pid_t id_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Runs the main queue until every task queued on it before the call has run (it runs them in
// order). False when that took longer than `limit`.
bool drainMainQueue(std::chrono::milliseconds limit = kHangLimit);

}  // namespace testsupport
