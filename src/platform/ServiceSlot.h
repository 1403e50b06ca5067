// One replaceable shared instance of a service interface: a subsystem above installs its
// implementation at start-up (tests install fakes), and until then, or after it is removed,
// callers get the fallback the interface names (a service that reports nothing available).
#pragma once

#include <memory>
#include <mutex>

namespace platform {

template <class Interface>
class ServiceSlot {
 public:
  explicit ServiceSlot(std::shared_ptr<Interface> fallback) : fallback_(std::move(fallback)) {}

  std::shared_ptr<Interface> get() const {
    std::lock_guard lock(mutex_);
    return installed_ ? installed_ : fallback_;
  }
  void install(std::shared_ptr<Interface> instance) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(instance);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Interface> fallback_;
  std::shared_ptr<Interface> installed_;
};

}  // namespace platform
