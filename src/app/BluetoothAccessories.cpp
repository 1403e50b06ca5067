#include "app/BluetoothAccessories.h"

#include "platform/Thread.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/bluez/BluezAccessorySource.h"

BluetoothAccessories::BluetoothAccessories(platform::AccessoryManager& manager) {
  source_ = std::make_shared<platform::BluezAccessorySource>(
      platform::BluezAccessorySource::Options{manager.table(), platform::BluezAccessorySource::Bus::System});
  // Watching already, so the source starts when it is added and the manager's list of sources is
  // touched by nothing else until its watch ends.
  manager.registerForLocalNotifications();
  starter_ = std::thread([&manager, source = source_] {
    platform::setCurrentThreadName("orvalo.bluezstart");
    manager.addSource(source);
  });
}

BluetoothAccessories::~BluetoothAccessories() {
  if (starter_.joinable()) starter_.join();
  source_->stop();
}
