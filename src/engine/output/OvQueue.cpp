/*
 * Keeps the queued bytes in one flat buffer, where position_ is both the fill level and the place
 * to append. Each transfer takes the lock, waits through waitFor, then moves the whole size or
 * nothing. Both sides share one condition variable, so a change wakes every waiter to test its own
 * condition.
 */
#include "engine/output/OvQueue.h"

#include <chrono>
#include <cstring>

OvQueue::OvQueue(int64_t capacity, std::shared_ptr<OvEngineClock> clock)
    : buffer_(size_t(capacity > 0 ? capacity : 0), 0), capacity_(capacity > 0 ? capacity : 0), clock_(std::move(clock)) {}

// Called with the lock held. Cancel wins even when data or room is there, and the final test tells
// a met condition from a time-out.
bool OvQueue::waitFor(double timeout, const std::function<bool()>& ready, std::unique_lock<std::mutex>& lock) {
  const auto done = [&] { return cancelled_ || ready(); };
  if (timeout < 0) {
    changed_.wait(lock, done);
  } else if (!done()) {
    clock_->waitFor(std::chrono::duration_cast<OvEngineClock::Duration>(std::chrono::duration<double>(timeout)),
                    changed_, lock, done);
  }
  return !cancelled_ && ready();
}

int OvQueue::enqueueBuffer(const uint8_t* bytes, int64_t size, double timeout) {
  if (size < 0 || size > capacity_) return 0;
  std::unique_lock lock(mutex_);
  if (!waitFor(timeout, [&] { return position_ + size <= capacity_; }, lock)) return 0;
  if (size > 0) std::memcpy(buffer_.data() + position_, bytes, size_t(size));
  position_ += size;
  lock.unlock();
  changed_.notify_all();
  return 1;
}

int OvQueue::dequeueBuffer(uint8_t* destination, int64_t size, double timeout) {
  if (size < 0 || size > capacity_) return 0;
  std::unique_lock lock(mutex_);
  if (!waitFor(timeout, [&] { return position_ >= size; }, lock)) return 0;
  if (size > 0) {
    std::memcpy(destination, buffer_.data(), size_t(size));
    // The ranges can overlap, hence memmove: with 9216 bytes held and 3072 taken, 6144 move to the
    // front.
    std::memmove(buffer_.data(), buffer_.data() + size, size_t(position_ - size));
  }
  position_ -= size;
  lock.unlock();
  changed_.notify_all();
  return 1;
}

void OvQueue::clear() {
  {
    std::lock_guard lock(mutex_);
    position_ = 0;
  }
  changed_.notify_all();
}

void OvQueue::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

// Bytes queued before the cancel become readable again unless clear() dropped them.
void OvQueue::resume() {
  std::lock_guard lock(mutex_);
  cancelled_ = false;
}

bool OvQueue::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

int64_t OvQueue::count() const {
  std::lock_guard lock(mutex_);
  return position_;
}
