// The thread on which a network converter's download and conversion run: the stand-in for
// the phone's run loop. It runs posted tasks, one-shot and repeating timers and the HTTP
// transfers added to it (libcurl's multi interface), all on its one thread, so that the
// transfers' callbacks, the timers and the tasks never run at the same time.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class OvNetworkRunLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using TimerId = uint64_t;

  OvNetworkRunLoop();
  // Stops the thread; tasks not yet run are dropped, transfers removed (not completed).
  ~OvNetworkRunLoop();
  OvNetworkRunLoop(const OvNetworkRunLoop&) = delete;
  OvNetworkRunLoop& operator=(const OvNetworkRunLoop&) = delete;

  // Ends the thread (idempotent); tasks not yet run are dropped. Owners whose tasks touch
  // members call it before those members go.
  void stop();

  // Runs the task on the loop's thread, after the tasks posted before it.
  void post(std::function<void()> task);
  // Runs the task on the loop's thread and waits for it (at once when called from there).
  void sync(const std::function<void()>& task);
  bool isLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Loop thread only. A timer first fires after `delay`, then every `interval` when that is
  // positive; the id for cancelTimer.
  TimerId scheduleTimer(Clock::duration delay, Clock::duration interval, std::function<void()> fire);
  void cancelTimer(TimerId id);

  // Loop thread only. Drives the transfer; `done` is called with its result when it ends
  // (not after removeTransfer).
  void addTransfer(CURL* easy, std::function<void(CURLcode)> done);
  void removeTransfer(CURL* easy);

 private:
  struct Timer {
    Clock::time_point due;
    Clock::duration interval;
    std::function<void()> fire;
  };
  void run();
  void runDueTimers();

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  std::atomic<bool> stopping_{false};
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  std::map<CURL*, std::function<void(CURLcode)>> transfers_;
  std::thread thread_;
};
