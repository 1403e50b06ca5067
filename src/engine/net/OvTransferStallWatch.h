// Tells a stalled transfer: one whose connection stays open while nothing arrives. The
// transfer notes each sign of life (a header line, data, time spent held back by its reader);
// its progress callback then asks whether the silence has lasted past the limit. Shared by the
// network file handle and the streaming HTTP input, which both resume a stalled transfer with
// a ranged request from the last byte received.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class OvTransferStallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void touch() { last_ = Clock::now().time_since_epoch().count(); }
  // True once nothing has happened for longer than the limit (a limit of 0 never stalls).
  bool stalled(std::chrono::milliseconds limit) const {
    if (limit.count() <= 0) return false;
    return Clock::now() - Clock::time_point(Clock::duration(last_.load())) > limit;
  }

 private:
  std::atomic<int64_t> last_{Clock::now().time_since_epoch().count()};
};
