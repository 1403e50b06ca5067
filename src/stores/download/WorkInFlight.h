// The work a store client has running on its own (requests on threads of their own, downloads on
// the HTTP worker), counted so that the client can wait until none is left before it goes away.
// At the program's quit stop() ends it as a whole: nothing new starts and the requests on their
// way are cancelled, so the wait that follows is short.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/net/HttpWorker.h"

class WorkInFlight {
 public:
  WorkInFlight() = default;
  // Waits for the work still counted, then joins the threads.
  ~WorkInFlight() { waitUntilIdle(); }
  WorkInFlight(const WorkInFlight&) = delete;
  WorkInFlight& operator=(const WorkInFlight&) = delete;

  // Counts work that runs elsewhere (a download); false, counting nothing, once stopped.
  bool begin() {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    ++running_;
    return true;
  }
  void end() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }
  // Runs `work` on a thread of its own, counted while it runs; nothing once stopped.
  void spawn(std::function<void()> work) {
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      ++running_;
      takeEnded(ended);
      threads_.emplace_back();
      Thread& slot = threads_.back();
      slot.thread = std::thread([this, &slot, work = std::move(work)]() mutable {
        work();
        work = nullptr;  // what it captured goes while the client still waits
        std::lock_guard lock(mutex_);
        slot.ended = true;
        --running_;
        changed_.notify_all();
      });
    }
    for (std::thread& thread : ended) thread.join();
  }

  // HttpWorker::perform(), cancelled by stop(); once stopped it fails at once (cancelled) and
  // sends nothing.
  platform::HttpResult perform(platform::HttpWorker& worker, const platform::HttpRequest& request, uint64_t maxBodyBytes) {
    if (stopped()) return cancelled();
    std::optional<platform::HttpWorker::TransferId> mine;
    platform::HttpResult result = worker.perform(request, maxBodyBytes, [&](platform::HttpWorker::TransferId id) {
      std::lock_guard lock(mutex_);
      if (stopped_) {
        worker.cancel(id);
        return;
      }
      transfers_[id] = worker.weak_from_this();
      mine = id;
    });
    if (mine) {
      std::lock_guard lock(mutex_);
      transfers_.erase(*mine);
    }
    return result;
  }

  // The program quits: nothing new starts and the requests on their way are cancelled.
  void stop() {
    std::map<platform::HttpWorker::TransferId, std::weak_ptr<platform::HttpWorker>> transfers;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      transfers.swap(transfers_);
    }
    for (const auto& [id, worker] : transfers)
      if (const auto live = worker.lock()) live->cancel(id);
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  void waitUntilIdle() { waitUntilIdle(std::chrono::steady_clock::time_point::max()); }
  // False when work still ran at the deadline.
  bool waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::thread> ended;
    bool idle;
    {
      std::unique_lock lock(mutex_);
      idle = changed_.wait_until(lock, deadline, [&] { return running_ == 0; });
      takeEnded(ended);
    }
    for (std::thread& thread : ended) {
      // The client may be destroyed by its own work.
      if (thread.get_id() == std::this_thread::get_id()) thread.detach();
      else thread.join();
    }
    return idle;
  }

 private:
  struct Thread {
    std::thread thread;
    bool ended = false;
  };

  static platform::HttpResult cancelled() {
    platform::HttpResult result;
    result.error = platform::Error{platform::kHttpErrorDomain, platform::kHttpErrorCancelled, "cancelled", {}};
    return result;
  }

  // Under the lock: the threads whose work is over, to be joined outside it.
  void takeEnded(std::vector<std::thread>& out) {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (!it->ended) {
        ++it;
        continue;
      }
      out.push_back(std::move(it->thread));
      it = threads_.erase(it);
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  bool stopped_ = false;
  std::list<Thread> threads_;  // stable addresses: each thread marks its own entry
  std::map<platform::HttpWorker::TransferId, std::weak_ptr<platform::HttpWorker>> transfers_;
};
