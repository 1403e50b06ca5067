// Which accessory protocols a USB serial device speaks, by its vendor and product ids: the table
// resources/accessories/protocols.json, {"usb": [{"vendorId": "054c", "productId": "0a01",
// "protocols": ["..."], "name": "..."}]} with the ids in hexadecimal as udev gives them.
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

  AccessoryProtocolTable() = default;
  explicit AccessoryProtocolTable(std::vector<UsbEntry> usb) : usb_(std::move(usb)) {}

  // The table in JSON text; an empty table and the error for text that is not one.
  static AccessoryProtocolTable parse(std::string_view json, Error* error = nullptr);
  static AccessoryProtocolTable load(const std::filesystem::path& path, Error* error = nullptr);
  // The shipped table (Paths::resources()).
  static AccessoryProtocolTable standard();

  const UsbEntry* findUsb(uint16_t vendorId, uint16_t productId) const;
  const std::vector<UsbEntry>& usbEntries() const { return usb_; }

 private:
  std::vector<UsbEntry> usb_;
};

}  // namespace platform
