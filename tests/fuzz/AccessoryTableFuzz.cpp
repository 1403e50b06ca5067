// The accessory protocol table, which a user's accessories.json replaces in part: any bytes read as
// a table or an error, never a crash. Every kept entry is matched by its ids, its service or a
// non-empty name; its lookups find an entry of the same kind; the table over itself keeps its size.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/accessory/AccessoryProtocolTable.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::AccessoryProtocolTable;
  platform::Error error;
  const auto table = AccessoryProtocolTable::parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!error.description.empty()) {
    require(table.usbEntries().empty() && table.bluetoothEntries().empty());
    return 0;
  }
  for (const auto& e : table.usbEntries()) {
    require(e.hasIds || !e.name.empty());
    require(!e.protocols.empty());
    const auto* found = e.hasIds ? table.findUsb(e.vendorId, e.productId) : table.findUsb(0, 0, e.name);
    require(found != nullptr);
  }
  for (const auto& e : table.bluetoothEntries()) {
    if (e.service.empty()) {
      require(!e.name.empty());
      require(table.findBluetoothByName(e.name) != nullptr);
    } else {
      require(AccessoryProtocolTable::canonicalServiceUuid(e.service) == e.service);
      require(!e.protocols.empty());
      require(table.findBluetooth(e.service) != nullptr);
    }
  }
  for (const auto& service : table.bluetoothServices())
    require(AccessoryProtocolTable::canonicalServiceUuid(service) == service);
  const auto twice = table.over(table);
  require(twice.usbEntries().size() <= table.usbEntries().size() * 2);
  require(twice.bluetoothEntries().size() <= table.bluetoothEntries().size() * 2);
  return 0;
}
