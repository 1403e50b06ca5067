#include "platform/MainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/RunLoop.h"

namespace platform {
namespace {

std::atomic<bool> gMainThreadNamed{false};
std::atomic<std::thread::id> gMainThread{};

}  // namespace

void MainQueue::async(std::function<void()> task) {
  RunLoop::main().enqueue(RunLoop::Clock::now(), std::move(task));
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) {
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
  std::mutex doneMutex;
  std::condition_variable doneWake;
  bool done = false;
  std::exception_ptr failure;
  async([&] {
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(doneMutex);
    done = true;
    doneWake.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneWake.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

bool MainQueue::isMainThread() {
  if (gMainThreadNamed.load(std::memory_order_acquire))
    return gMainThread.load(std::memory_order_acquire) == std::this_thread::get_id();
  // On Linux the initial thread's id is the process id; asked once per thread.
  thread_local const bool isInitialThread = ::syscall(SYS_gettid) == ::getpid();
  return isInitialThread;
}

void MainQueue::setMainThread() {
  gMainThread.store(std::this_thread::get_id(), std::memory_order_release);
  gMainThreadNamed.store(true, std::memory_order_release);
}

}  // namespace platform
