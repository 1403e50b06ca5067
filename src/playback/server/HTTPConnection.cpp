/*
 * Two flags under one mutex carry a response's reports to the waiting server thread; repeated data
 * reports merge until a wait consumes them, while an abort stays set.
 */
#include "playback/server/HTTPConnection.h"

void HTTPConnection::responseHasAvailableData(HTTPResponse&) {
  std::lock_guard lock(mutex_);
  available_ = true;
  changed_.notify_all();
}

void HTTPConnection::responseDidAbort(HTTPResponse&) {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  changed_.notify_all();
}

HTTPConnection::WaitResult HTTPConnection::waitForResponse(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return available_ || aborted_; })) return WaitResult::TimedOut;
  // An abort wins over data reported before it.
  if (aborted_) return WaitResult::Aborted;
  available_ = false;
  return WaitResult::DataAvailable;
}

bool HTTPConnection::isAborted() {
  std::lock_guard lock(mutex_);
  return aborted_;
}
