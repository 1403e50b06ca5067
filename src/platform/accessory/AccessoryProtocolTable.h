// Which accessory protocols a serial device speaks: a USB one by its vendor and product ids, a
// Bluetooth one by the service it offers. The table is resources/accessories/protocols.json,
// {"usb": [{"vendorId": "054c", "productId": "0a01", "protocols": ["..."], "name": "..."}],
//  "bluetooth": [{"service": "00001101-0000-1000-8000-00805f9b34fb", "protocols": ["..."],
//  "name": "..."}]} with the USB ids in hexadecimal as udev gives them and the service as a
// 128-bit UUID (or the 16-bit short form of the Bluetooth base UUID, "1101").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace platform {

class AccessoryProtocolTable {
 public:
  struct UsbEntry {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::vector<std::string> protocols;
    std::string name;
  };

  struct BluetoothEntry {
    std::string service;  // lower-case 128-bit UUID
    std::vector<std::string> protocols;
    std::string name;
  };

  AccessoryProtocolTable() = default;
  explicit AccessoryProtocolTable(std::vector<UsbEntry> usb, std::vector<BluetoothEntry> bluetooth = {})
      : usb_(std::move(usb)), bluetooth_(std::move(bluetooth)) {}

  // The table in JSON text; an empty table and the error for text that is not one.
  static AccessoryProtocolTable parse(std::string_view json, Error* error = nullptr);
  static AccessoryProtocolTable load(const std::filesystem::path& path, Error* error = nullptr);
  // The shipped table (Paths::resources()).
  static AccessoryProtocolTable standard();

  const UsbEntry* findUsb(uint16_t vendorId, uint16_t productId) const;
  const std::vector<UsbEntry>& usbEntries() const { return usb_; }
  // `service` in any case, long or short form; null for a service the table does not know.
  const BluetoothEntry* findBluetooth(const std::string& service) const;
  const std::vector<BluetoothEntry>& bluetoothEntries() const { return bluetooth_; }

  // The lower-case 128-bit form of a service UUID ("1101" and "0x1101" on the Bluetooth base
  // UUID); empty when the text is not a UUID.
  static std::string canonicalServiceUuid(const std::string& uuid);

 private:
  std::vector<UsbEntry> usb_;
  std::vector<BluetoothEntry> bluetooth_;
};

}  // namespace platform
