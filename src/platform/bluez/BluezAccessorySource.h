// Bluetooth serial-port accessories as BlueZ reports them over D-Bus: the devices of BlueZ's
// object manager (org.bluez.Device1: address, names, the service UUIDs they offer, whether they
// are connected), and a serial-port profile (org.bluez.Profile1, registered with
// org.bluez.ProfileManager1) for every service of the protocol table (the serial port for the
// devices it knows by name), through which BlueZ hands over the RFCOMM channel it opened. The add and remove decisions are BluetoothAccessoryTracker's;
// this class feeds it from the bus and reports to the accessory manager. Only BlueZ itself (the
// owner of the name org.bluez) may hand a channel over. Without a bus the source stays empty;
// without BlueZ it waits for it, and when BlueZ goes its accessories go with it. When the bus
// itself goes away, so do the accessories, until the bus and BlueZ are back.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/AccessoryProtocolTable.h"

namespace platform {

class BluezAccessorySource final : public AccessorySource {
 public:
  enum class Bus { System, Session };  // BlueZ is on the system bus; tests run a fake on a session bus
  struct Options {
    AccessoryProtocolTable table;
    Bus bus = Bus::System;
    std::string profilePath = "/org/orvalo/accessory";  // where the profile objects are served
    // How often it tries to connect again after its bus went away.
    std::chrono::milliseconds reconnectInterval{2000};
    // How long a call to BlueZ or the bus waits for its answer.
    std::chrono::milliseconds callTimeout{2000};
  };

  explicit BluezAccessorySource(Options options);
  ~BluezAccessorySource() override;
  BluezAccessorySource(const BluezAccessorySource&) = delete;
  BluezAccessorySource& operator=(const BluezAccessorySource&) = delete;

  void start(AccessorySink& sink) override;
  void stop() override;

  // Why the last start found nothing to watch (no bus, or BlueZ not there yet); empty when it
  // found BlueZ.
  std::string lastError() const;

 private:
  struct Impl;
  Options options_;
  std::unique_ptr<Impl> impl_;
  std::string lastError_;
};

}  // namespace platform
