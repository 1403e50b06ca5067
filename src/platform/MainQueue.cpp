/*
 * Forwards tasks to RunLoop::main() with a deadline, and decides which thread counts as the main
 * one. Synchronous calls rest on that decision: on the main thread the task runs inline, since
 * waiting there would block the very thread that has to run it.
 */
#include "platform/MainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/RunLoop.h"
#include "platform/SubmitAndWait.h"

namespace platform {
namespace {

std::atomic<bool> gMainThreadNamed{false};
std::atomic<std::thread::id> gMainThread{};

}  // namespace

void MainQueue::async(std::function<void()> task) {
  RunLoop::main().enqueue(RunLoop::Clock::now(), std::move(task));
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  // A negative delay becomes zero; a deadline in the past would sort ahead of tasks queued
  // earlier.
  RunLoop::main().enqueue(RunLoop::Clock::now() + std::max(delay, std::chrono::milliseconds(0)),
                          std::move(task));
}

void MainQueue::asyncAt(std::chrono::steady_clock::time_point deadline, std::function<void()> task) {
  RunLoop::main().enqueue(deadline, std::move(task));
}

void MainQueue::sync(const std::function<void()>& task) {
  if (!task) return;
  if (isMainThread()) {
    task();
    return;
  }
  submitAndWait([](std::function<void()> t) { async(std::move(t)); }, task);
}

bool MainQueue::isMainThread() {
  if (gMainThreadNamed.load(std::memory_order_acquire))
    return gMainThread.load(std::memory_order_acquire) == std::this_thread::get_id();
  // On Linux the initial thread's id is the process id; asked once per thread.
  thread_local const bool isInitialThread = ::syscall(SYS_gettid) == ::getpid();
  return isInitialThread;
}

void MainQueue::setMainThread() {
  // The id is stored before the flag, so a reader that sees the flag set also sees an id to
  // compare with.
  gMainThread.store(std::this_thread::get_id(), std::memory_order_release);
  gMainThreadNamed.store(true, std::memory_order_release);
}

}  // namespace platform
