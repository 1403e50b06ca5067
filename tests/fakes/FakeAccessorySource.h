// Accessories plugged and pulled by hand, with the identity strings a test gives them (name,
// maker, revisions), reported to the accessory manager as a Bluetooth channel or a tty would be.
#pragma once

#include <mutex>
#include <string>

#include "platform/accessory/AccessoryManager.h"

class FakeAccessorySource final : public platform::AccessorySource {
 public:
  void start(platform::AccessorySink& sink) override {
    std::lock_guard lock(mutex_);
    sink_ = &sink;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
  }

  // Connected under its device path, which unplug() names.
  void plug(platform::Accessory accessory) {
    std::lock_guard lock(mutex_);
    if (sink_) sink_->accessoryConnected(std::move(accessory));
  }
  void unplug(const std::string& devicePath) {
    std::lock_guard lock(mutex_);
    if (sink_) sink_->accessoryDisconnected(devicePath);
  }

 private:
  std::mutex mutex_;
  platform::AccessorySink* sink_ = nullptr;
};
