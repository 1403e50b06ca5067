/*
 * Runs tasks, libcurl transfers and timers in turn on a single thread. Each round takes the posted
 * tasks, lets libcurl work, reports finished transfers, fires due timers and then sleeps until the
 * nearest deadline or a wakeup. Only tasks_ is guarded by the mutex; the timer and transfer maps
 * have no lock and rely on being used from the loop's thread.
 */
#include "engine/net/OvNetworkRunLoop.h"

#include <algorithm>
#include <future>

#include "platform/OvCurl.h"
#include "platform/Thread.h"

namespace {

// The longest the loop sleeps without a timer or a transfer event.
constexpr auto kIdleWait = std::chrono::milliseconds(1000);

}  // namespace

OvNetworkRunLoop::OvNetworkRunLoop() {
  multi_ = ovcurl::multi_init();
  // Started last, since run() uses multi_ straight away.
  thread_ = std::thread([this] { run(); });
}

void OvNetworkRunLoop::stop() {
  stopping_ = true;
  ovcurl::multi_wakeup(multi_);
  // A thread can't join itself, so a stop from within a task only sets the flag and the loop ends
  // after that callback returns.
  if (thread_.joinable() && !isLoopThread()) thread_.join();
}

OvNetworkRunLoop::~OvNetworkRunLoop() {
  stop();
  for (auto& [easy, done] : transfers_) ovcurl::multi_remove_handle(multi_, easy);
  ovcurl::multi_cleanup(multi_);
}

void OvNetworkRunLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ovcurl::multi_wakeup(multi_);
}

void OvNetworkRunLoop::sync(const std::function<void()>& task) {
  // On the loop's thread, or once it has ended (nothing else runs then), at once.
  if (isLoopThread() || !thread_.joinable()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  post([&] {
    task();
    done.set_value();
  });
  finished.wait();
}

OvNetworkRunLoop::TimerId OvNetworkRunLoop::scheduleTimer(Clock::duration delay, Clock::duration interval,
                                                          std::function<void()> fire) {
  const TimerId id = nextTimer_++;
  timers_[id] = Timer{Clock::now() + delay, interval, std::move(fire)};
  return id;
}

void OvNetworkRunLoop::cancelTimer(TimerId id) { timers_.erase(id); }

void OvNetworkRunLoop::addTransfer(CURL* easy, std::function<void(CURLcode)> done) {
  transfers_[easy] = std::move(done);
  ovcurl::multi_add_handle(multi_, easy);
}

void OvNetworkRunLoop::removeTransfer(CURL* easy) {
  if (transfers_.erase(easy)) ovcurl::multi_remove_handle(multi_, easy);
}

void OvNetworkRunLoop::runDueTimers() {
  // The due ids are collected first because a callback may add or cancel timers, which would upset
  // an iteration over the map.
  const auto now = Clock::now();
  std::vector<TimerId> due;
  for (const auto& [id, timer] : timers_)
    if (timer.due <= now) due.push_back(id);
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // cancelled by an earlier timer
    // Copied, so that a callback cancelling its own timer doesn't destroy the function while it
    // runs.
    auto fire = it->second.fire;
    // The next time counts from now, so late rounds are not caught up: a 100 ms timer due at 1000
    // but fired at 1030 is next due at 1130.
    if (it->second.interval > Clock::duration::zero())
      it->second.due = now + it->second.interval;
    else
      timers_.erase(it);
    fire();
  }
}

void OvNetworkRunLoop::run() {
  platform::setCurrentThreadName("OvNetworkLoop");
  while (!stopping_) {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      // Swapped out so that tasks run without the mutex and may post others, which wait for the
      // next round.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
      if (stopping_) return;
      task();
    }
    int running = 0;
    ovcurl::multi_perform(multi_, &running);
    while (CURLMsg* message = ovcurl::multi_info_read(multi_, &running)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      // Copied now, because the message is no longer valid once its handle is removed.
      const CURLcode result = message->data.result;
      auto it = transfers_.find(easy);
      if (it == transfers_.end()) continue;
      auto done = std::move(it->second);
      transfers_.erase(it);
      // Removed before the callback, so that `done` may add the same handle again or clean it up.
      ovcurl::multi_remove_handle(multi_, easy);
      done(result);
    }
    runDueTimers();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kIdleWait);
    const auto now = Clock::now();
    for (const auto& [id, timer] : timers_)
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(std::max(timer.due - now, Clock::duration::zero())));
    {
      std::lock_guard lock(mutex_);
      if (!tasks_.empty()) wait = std::chrono::milliseconds(0);
    }
    long curlWait = 0;
    // libcurl gives -1 when it has no timeout of its own.
    if (ovcurl::multi_timeout(multi_, &curlWait) == CURLM_OK && curlWait >= 0)
      wait = std::min(wait, std::chrono::milliseconds(curlWait));
    if (wait.count() > 0) ovcurl::multi_poll(multi_, nullptr, 0, int(wait.count()), nullptr);
  }
}
