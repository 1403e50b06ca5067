// The work a store client has running on its own (requests on threads of their own, downloads on
// the HTTP worker), counted so that the client can wait until none is left before it goes away.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class WorkInFlight {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }
  // Runs `work` on a detached thread, counted while it runs.
  void spawn(std::function<void()> work) {
    begin();
    std::thread([this, work = std::move(work)] {
      work();
      end();
    }).detach();
  }
  void waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};
