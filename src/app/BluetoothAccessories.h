// The Bluetooth stack's serial-port accessories (BlueZ on the system bus) among the program's
// accessories, from the start to the quit, matched with the accessory manager's own table. The
// source reaches the bus on a thread of its own, so a slow bus holds back neither the window nor
// the rest of the start; without a system bus or BlueZ nothing changes, and BlueZ is waited for.
#pragma once

#include <chrono>
#include <memory>

namespace platform {
class AccessoryManager;
}  // namespace platform

class BluetoothAccessories {
 public:
  // How long the end waits for a start still reaching the bus.
  static constexpr std::chrono::milliseconds kStartWait{2000};

  explicit BluetoothAccessories(platform::AccessoryManager& manager);
  // Ends the source: its accessories are no longer reported. A start still held by a system bus
  // that took the connection but does not answer (sd-bus gives up after a minute and a half) is
  // left to end with the process, and startsUnderway() counts it.
  ~BluetoothAccessories();
  BluetoothAccessories(const BluetoothAccessories&) = delete;
  BluetoothAccessories& operator=(const BluetoothAccessories&) = delete;

  // Starts left behind by ended instances and not yet done: the program's end must not destroy
  // what such a thread may still use.
  static int startsUnderway();

 private:
  struct Start;
  std::shared_ptr<Start> start_;
};
