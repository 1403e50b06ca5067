/*
 * Turns an asynchronous submit into a blocking call: the caller sleeps on locals that the
 * submitted lambda uses by reference.
 */
#include "platform/SubmitAndWait.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace platform {

void submitAndWait(const std::function<void(std::function<void()>)>& submit, const std::function<void()>& task) {
  std::mutex doneMutex;
  std::condition_variable doneWake;
  bool done = false;
  std::exception_ptr failure;
  submit([&] {
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(doneMutex);
    done = true;
    // Notifying under the lock keeps the waiter from returning and destroying doneWake mid-call.
    doneWake.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneWake.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
