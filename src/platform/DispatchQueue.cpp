#include "platform/DispatchQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SubmitAndWait.h"
#include "platform/Thread.h"
#include "platform/net/HttpWorker.h"

namespace platform {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// The serial queues alive, each with a way to queue a task on it while it still takes tasks, so
// that the program's end can wait, within its bound, for what they hold.
class LiveQueues {
 public:
  using Post = std::function<bool(std::function<void()>)>;

  static LiveQueues& shared() {
    static LiveQueues* queues = new LiveQueues;
    return *queues;
  }

  void add(const void* queue, Post post) {
    std::lock_guard lock(mutex_);
    posts_[queue] = std::move(post);
  }
  void remove(const void* queue) {
    std::lock_guard lock(mutex_);
    posts_.erase(queue);
  }

  // Waits until every live queue has run the tasks it held; false when one had not by the
  // deadline (it may be stuck in a call that does not end).
  bool drain(Deadline deadline) {
    std::vector<std::future<void>> drained;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [queue, post] : posts_) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> future = done->get_future();
        if (post([done] { done->set_value(); })) drained.push_back(std::move(future));
      }
    }
    bool all = true;
    for (std::future<void>& future : drained)
      all = future.wait_until(deadline) == std::future_status::ready && all;
    return all;
  }

 private:
  std::mutex mutex_;
  std::map<const void*, Post> posts_;
};

}  // namespace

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
  {
    std::lock_guard lock(state_->mutex);
    state_->thread = std::thread(&State::run, state_, label_);
    state_->threadId = state_->thread.get_id();
  }
  LiveQueues::shared().add(state_.get(), [weak = std::weak_ptr<State>(state_)](std::function<void()> task) {
    const auto state = weak.lock();
    if (!state) return false;
    {
      std::lock_guard lock(state->mutex);
      if (state->stopping) return false;  // ending: its destructor or the finishing threads wait for it
      state->tasks.push_back(std::move(task));
    }
    state->wake.notify_one();
    return true;
  });
}

DispatchQueue::~DispatchQueue() {
  LiveQueues::shared().remove(state_.get());
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    thread = std::move(state_->thread);
  }
  state_->wake.notify_all();
  if (thread.get_id() == std::this_thread::get_id()) detail::adoptOwnThread(std::move(thread));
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
// starve. The pool itself is never destroyed; shutdown() ends its threads.
class GlobalPool {
 public:
  static GlobalPool& shared() {
    static GlobalPool* pool = new GlobalPool;
    return *pool;
  }

  void async(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (stopping_ && running_ == 0) {
      // Shut down: no thread is left to hand it to.
      lock.unlock();
      task();
      return;
    }
    tasks_.push_back(std::move(task));
    // While the pool winds down its tasks may still queue work and wait for it: it grows alike.
    if (idle_ < tasks_.size() && running_ < kMaxThreads) {
      ++running_;
      ++idle_;
      threads_.emplace_back(&GlobalPool::work, this);
    }
    lock.unlock();
    wake_.notify_one();
  }

  // Lets the workers run what is queued, then end; joins them. False when one still ran at the
  // deadline (it is left running).
  bool shutdown(Deadline deadline) {
    std::vector<std::thread> threads;
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
      if (!ended_.wait_until(lock, deadline, [&] { return running_ == 0; })) return false;
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
    return true;
  }

 private:
  static constexpr size_t kMaxThreads = 64;

  void work() {
    setCurrentThreadName("orvalo.global");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) break;  // stopping, and nothing left to run
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      ++idle_;
    }
    --idle_;
    --running_;
    ended_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t running_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// The threads handed over by queues their own task destroyed, until they have ended and are joined.
class FinishingThreads {
 public:
  static FinishingThreads& shared() {
    static FinishingThreads* threads = new FinishingThreads;
    return *threads;
  }

  void adopt(std::thread self) {
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      if (closed_) {
        self.detach();  // after the shutdown: nobody is left to join it
        return;
      }
      takeEnded(ended);
      threads_.push_back({std::move(self), false});
    }
    // Threads that ended earlier give back their stacks here rather than at the program's end.
    for (std::thread& thread : ended) thread.join();
    // Its destructor runs as this thread ends.
    thread_local EndMark mark;
    mark.armed = true;
  }

  bool joinAll(Deadline deadline) {
    std::vector<std::thread> ended;
    bool all;
    {
      std::unique_lock lock(mutex_);
      closed_ = true;
      all = changed_.wait_until(lock, deadline, [&] {
        return std::all_of(threads_.begin(), threads_.end(), [](const Entry& e) { return e.ended; });
      });
      takeEnded(ended);
    }
    for (std::thread& thread : ended) thread.join();
    return all;
  }

 private:
  struct Entry {
    std::thread thread;
    bool ended = false;
  };
  struct EndMark {
    bool armed = false;
    ~EndMark() {
      if (armed) FinishingThreads::shared().ended(std::this_thread::get_id());
    }
  };

  void ended(std::thread::id id) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : threads_)
      if (entry.thread.get_id() == id) entry.ended = true;
    changed_.notify_all();
  }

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

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> threads_;
  bool closed_ = false;
};

}  // namespace

void DispatchQueue::globalAsync(std::function<void()> task) {
  if (task) GlobalPool::shared().async(std::move(task));
}

bool shutdownWorkers(std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  // In this order: completions of cancelled transfers may still queue pool work, and pool tasks
  // may destroy queues.
  const bool http = HttpWorker::shutdownShared(deadline);
  const bool pool = GlobalPool::shared().shutdown(deadline);
  // A queue that lives on (a static one) has run what it held, or is stuck past the bound, and
  // its destructor would wait for it.
  const bool queues = LiveQueues::shared().drain(deadline);
  const bool finishing = FinishingThreads::shared().joinAll(deadline);
  return http && pool && queues && finishing;
}

namespace detail {
void adoptOwnThread(std::thread self) { FinishingThreads::shared().adopt(std::move(self)); }
}  // namespace detail

}  // namespace platform
