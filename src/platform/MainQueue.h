// The main queue: work handed to the main thread, run by RunLoop::main(). Tasks run one at a
// time, in deadline order (queue order for equal deadlines); delays use the steady clock.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

class MainQueue {
 public:
  static void async(std::function<void()> task);
  // Runs `task` on the main thread and waits for it: at once when called on the main thread,
  // otherwise once the main loop reaches it. An exception thrown by the task reaches the caller.
  static void sync(const std::function<void()>& task);
  static void asyncAfter(std::chrono::milliseconds delay, std::function<void()> task);
  static void asyncAt(std::chrono::steady_clock::time_point deadline, std::function<void()> task);

  // The main thread is the process's initial thread unless setMainThread() named another.
  static bool isMainThread();
  static void setMainThread();
};

}  // namespace platform
