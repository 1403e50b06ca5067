// A transfer the user may call off, and what ended it short. The window holds one while the
// transfer runs on a worker: its Cancel calls cancel(); the worker asks cancelled() before each
// file, and the storage back-end it waits on wakes its waits through the canceller it installs.
// The back-end notes here a device that did not answer, so the user is told why.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

class TransferControl {
 public:
  enum class Failure { None, Cancelled, NoAnswer };

  // From any thread; the files not begun are left, and a wait on a device ends at once.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  // The worker's back-end: how to wake what it waits on. Run at once when already cancelled;
  // an empty one removes it.
  void setCanceller(std::function<void()> canceller);

  void noteNoAnswer() { noAnswer_ = true; }
  // Why it ended short: the user's cancel first, then a device that did not answer.
  Failure failure() const;

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> noAnswer_{false};
  std::mutex mutex_;
  std::function<void()> canceller_;
};
