// Delayed calls on the main queue that can be cancelled: the connect debounce runs on it, and
// tests give the keeper one whose time they move by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class OvStorageScheduler {
 public:
  using Id = uint64_t;
  virtual ~OvStorageScheduler() = default;
  virtual Id callAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // A call not yet made is dropped; an unknown or finished one is ignored.
  virtual void cancel(Id id) = 0;

  // On platform::MainQueue.
  static std::shared_ptr<OvStorageScheduler> mainQueue();
};
