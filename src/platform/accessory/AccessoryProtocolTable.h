// Which accessory protocols a device speaks: a USB serial device by its vendor and product ids, a
// Bluetooth one by the service it offers, and either by the name it reports when the maker gives
// no ids. The shipped table is resources/accessories/protocols.json,
// {"usb": [{"vendorId": "054c", "productId": "0a01", "protocols": ["..."], "name": "..."}],
//  "bluetooth": [{"service": "00001101-0000-1000-8000-00805f9b34fb", "protocols": ["..."],
//  "name": "..."}]} with the USB ids in hexadecimal as udev gives them and the service as a
// 128-bit UUID (or the 16-bit short form of the Bluetooth base UUID, "1101"). An entry without ids
// (no "vendorId" and "productId", or no "service") matches a device that reports exactly its
// "name": the USB product name udev reads, the Bluetooth name BlueZ reads. Such a Bluetooth
// entry is reached through the serial-port service; one whose "protocols" is empty only names the
// device (a maker's headphone that speaks no protocol of ours). "manufacturer" is the maker's name
// the accessory carries when the device reports none (Bluetooth never does). Entries with ids match
// before entries by name.
//
// Why names: on the phone an accessory declares the protocol strings it speaks and the accessory
// framework lists it with them; a serial device on the desktop declares nothing, so this table
// stands for that declaration. Where the maker's ids are not known, the name the device reports is
// all that tells it, and it is what the output rules and the earphone screens already read.
//
// A user's own table of the same form, accessories.json in the program's configuration folder,
// adds entries and replaces the shipped ones of the same ids, service or name.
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
    bool hasIds = true;  // false: matched by `name`
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::vector<std::string> protocols;
    std::string name;
    std::string manufacturer;
  };

  struct BluetoothEntry {
    std::string service;  // lower-case 128-bit UUID; empty: matched by `name`
    std::vector<std::string> protocols;
    std::string name;
    std::string manufacturer;
  };

  // The serial-port service, through which an entry matched by name is reached.
  static constexpr const char* kSerialPortService = "00001101-0000-1000-8000-00805f9b34fb";

  AccessoryProtocolTable() = default;
  explicit AccessoryProtocolTable(std::vector<UsbEntry> usb, std::vector<BluetoothEntry> bluetooth = {})
      : usb_(std::move(usb)), bluetooth_(std::move(bluetooth)) {}

  // The table in JSON text; an empty table and the error for text that is not one.
  static AccessoryProtocolTable parse(std::string_view json, Error* error = nullptr);
  static AccessoryProtocolTable load(const std::filesystem::path& path, Error* error = nullptr);
  // The shipped table (Paths::resources()).
  static AccessoryProtocolTable standard();

  // The user's table file: accessories.json in the program's configuration folder.
  static std::filesystem::path userTableFile();
  // The shipped table with the user's file over it. A user's file that cannot be read as a table
  // is left out: `refusal` says why, naming the file; it stays empty without a file.
  static AccessoryProtocolTable standardWithUserTable(std::string* refusal);

  // This table's entries over `base`: each replaces the base's entry of the same ids, service or
  // name (the same kind of match), and comes before the base's.
  AccessoryProtocolTable over(const AccessoryProtocolTable& base) const;

  // The USB device's entry: by its ids, else by its product name; null when neither is known.
  const UsbEntry* findUsb(uint16_t vendorId, uint16_t productId, const std::string& productName = {}) const;
  const std::vector<UsbEntry>& usbEntries() const { return usb_; }
  // The entry of `service` (any case, long or short form); null for a service the table does not
  // know.
  const BluetoothEntry* findBluetooth(const std::string& service) const;
  // The entry matched by the device's name; null when none is.
  const BluetoothEntry* findBluetoothByName(const std::string& name) const;
  const std::vector<BluetoothEntry>& bluetoothEntries() const { return bluetooth_; }
  // The services a Bluetooth client asks devices for: each entry's, and the serial-port service
  // for the entries matched by name that speak a protocol; each once, in the table's order.
  std::vector<std::string> bluetoothServices() const;

  // The lower-case 128-bit form of a service UUID ("1101" and "0x1101" on the Bluetooth base
  // UUID); empty when the text is not a UUID.
  static std::string canonicalServiceUuid(const std::string& uuid);

 private:
  std::vector<UsbEntry> usb_;
  std::vector<BluetoothEntry> bluetooth_;
};

}  // namespace platform
