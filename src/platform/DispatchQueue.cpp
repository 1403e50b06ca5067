#include "platform/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SubmitAndWait.h"
#include "platform/Thread.h"

namespace platform {

// Shared by the queue object and its thread, so that a thread detached from a queue destroyed by
// its own task still has somewhere to finish.
struct DispatchQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread::id threadId;
  std::thread thread;

  static void run(std::shared_ptr<State> self, std::string label) {
    setCurrentThreadName(label);
    std::unique_lock lock(self->mutex);
    for (;;) {
      self->wake.wait(lock, [&] { return self->stopping || !self->tasks.empty(); });
      if (self->tasks.empty()) return;  // stopping and drained
      std::function<void()> task = std::move(self->tasks.front());
      self->tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // release what it captured before taking the lock again
      lock.lock();
    }
  }
};

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
  std::lock_guard lock(state_->mutex);
  state_->thread = std::thread(&State::run, state_, label_);
  state_->threadId = state_->thread.get_id();
}

DispatchQueue::~DispatchQueue() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    thread = std::move(state_->thread);
  }
  state_->wake.notify_all();
  if (thread.get_id() == std::this_thread::get_id()) thread.detach();
  else if (thread.joinable()) thread.join();
}

void DispatchQueue::async(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void DispatchQueue::sync(const std::function<void()>& task) {
  if (!task) return;
  if (isCurrent()) {
    task();
    return;
  }
  submitAndWait([this](std::function<void()> t) { async(std::move(t)); }, task);
}

bool DispatchQueue::isCurrent() const {
  std::lock_guard lock(state_->mutex);
  return state_->threadId == std::this_thread::get_id();
}

namespace {

// Threads are added while every worker is busy, so tasks that wait for other pool tasks do not
// starve; the pool is never torn down, so a task still running at exit touches nothing destroyed.
class GlobalPool {
 public:
  static GlobalPool& shared() {
    static GlobalPool* pool = new GlobalPool;
    return *pool;
  }

  void async(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ < tasks_.size() && threads_ < kMaxThreads) {
      ++threads_;
      ++idle_;
      std::thread(&GlobalPool::work, this).detach();
    }
    lock.unlock();
    wake_.notify_one();
  }

 private:
  static constexpr size_t kMaxThreads = 64;

  void work() {
    setCurrentThreadName("orvalo.global");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !tasks_.empty(); });
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  size_t threads_ = 0;
  size_t idle_ = 0;
};

}  // namespace

void DispatchQueue::globalAsync(std::function<void()> task) {
  if (task) GlobalPool::shared().async(std::move(task));
}

}  // namespace platform
