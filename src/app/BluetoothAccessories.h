// The Bluetooth stack's serial-port accessories (BlueZ on the system bus) among the program's
// accessories, from the start to the quit, matched with the accessory manager's own table. The
// source reaches the bus on a thread of its own, so a slow bus holds back neither the window nor
// the rest of the start; without a system bus or BlueZ nothing changes, and BlueZ is waited for.
#pragma once

#include <memory>
#include <thread>

namespace platform {
class AccessoryManager;
class BluezAccessorySource;
}  // namespace platform

class BluetoothAccessories {
 public:
  explicit BluetoothAccessories(platform::AccessoryManager& manager);
  // Ends the source: its accessories are no longer reported. Bounded by the time a call to BlueZ
  // waits for its answer.
  ~BluetoothAccessories();
  BluetoothAccessories(const BluetoothAccessories&) = delete;
  BluetoothAccessories& operator=(const BluetoothAccessories&) = delete;

 private:
  std::shared_ptr<platform::BluezAccessorySource> source_;
  std::thread starter_;
};
