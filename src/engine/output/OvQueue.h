// A bounded byte FIFO between the offline render thread and the transmitter link's thread. Valid
// bytes always start at the front of the buffer. Both sides wait for room or data, but every wait
// ends: at its time-out, or at once when the queue is cancelled (stop, disconnect), so neither a
// paused render nor a link whose transmitter went can hold the other for ever.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/OvEngineClock.h"

class OvQueue {
 public:
  explicit OvQueue(int64_t capacity, std::shared_ptr<OvEngineClock> clock = OvEngineClock::steady());
  OvQueue(const OvQueue&) = delete;
  OvQueue& operator=(const OvQueue&) = delete;

  // 1 when the bytes were appended; 0 when they never fit, the wait ran out (timeout in
  // seconds; negative waits until room or cancel) or the queue is cancelled.
  int enqueueBuffer(const uint8_t* bytes, int64_t size, double timeout);
  // 1 when `size` bytes were taken from the front; 0 on time-out or cancel.
  int dequeueBuffer(uint8_t* destination, int64_t size, double timeout);
  void clear();
  // Ends every wait now and fails later ones until resume().
  void cancel();
  void resume();
  bool isCancelled() const;

  int64_t count() const;
  int64_t capacity() const { return capacity_; }

 private:
  bool waitFor(double timeout, const std::function<bool()>& ready, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> buffer_;
  int64_t position_ = 0;
  const int64_t capacity_;
  bool cancelled_ = false;
  std::shared_ptr<OvEngineClock> clock_;
};

// PCM bytes over the FIFO, as the transmitter adaptor uses them.
class OvAudioByteData {
 public:
  explicit OvAudioByteData(int64_t capacity, std::shared_ptr<OvEngineClock> clock = OvEngineClock::steady())
      : audioQueue_(capacity, std::move(clock)) {}
  // The size when appended, else 0.
  uint32_t enqueueBuffer(const uint8_t* bytes, uint32_t size, double timeout) {
    return audioQueue_.enqueueBuffer(bytes, size, timeout) ? size : 0;
  }
  uint32_t dequeueBuffer(uint8_t* destination, int64_t /*offset*/, uint32_t length, double timeout) {
    return audioQueue_.dequeueBuffer(destination, length, timeout) ? length : 0;
  }
  void clearBuffer() { audioQueue_.clear(); }
  OvQueue& queue() { return audioQueue_; }

 private:
  OvQueue audioQueue_;
};
