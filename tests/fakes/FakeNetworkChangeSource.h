// A network-change source the test fires itself, on the thread it calls from.
#pragma once

#include <functional>
#include <mutex>

#include "playback/upnp/UPnPNetworkChangeSource.h"

class FakeNetworkChangeSource : public UPnPNetworkChangeSource {
 public:
  bool start(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
    return true;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    changed_ = nullptr;
  }
  // Reports a change as the system's source would after a link, address or route message.
  void fire() {
    std::lock_guard lock(mutex_);
    if (changed_) changed_();
  }

 private:
  std::mutex mutex_;
  std::function<void()> changed_;
};
