/*
 * Turns JSON tables of USB and Bluetooth devices into lists of entries, layers one table over
 * another and answers lookups on the result. Text goes from load to parse, which checks it entry
 * by entry and gives back a whole table or an empty one with the error set. Services are brought
 * to one canonical spelling both when an entry is parsed and when one is looked up, so plain
 * string comparison is enough. Lookups take the first match, so the order in which over joins two
 * tables decides who wins.
 */
#include "platform/accessory/AccessoryProtocolTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "platform/ConfigSettings.h"
#include "platform/Paths.h"

namespace platform {

namespace {

constexpr const char* kTableErrorDomain = "AccessoryProtocolTable";

// Reads one to four hex digits with no prefix: "54c" gives 0x054c, while "0x054c" fails because
// parsing stops at the x and the end check sees text left over. The length limit keeps the value
// within 16 bits, so the cast loses nothing. `out` is written only on success.
bool parseUsbId(const nlohmann::json& v, uint16_t& out) {
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s.size() > 4) return false;
  out = static_cast<uint16_t>(value);
  return true;
}

// The entry's list of protocols, each a non-empty text; the list itself may be empty.
bool parseProtocols(const nlohmann::json& row, std::vector<std::string>& out) {
  const auto it = row.find("protocols");
  if (it == row.end() || !it->is_array()) return false;
  for (const auto& p : *it) {
    // A bad element fails the whole list, and `out` may already hold the ones before it; callers
    // drop the entry then.
    if (!p.is_string() || p.get<std::string>().empty()) return false;
    out.push_back(p.get<std::string>());
  }
  return true;
}

}  // namespace

std::string AccessoryProtocolTable::canonicalServiceUuid(const std::string& uuid) {
  std::string s = uuid;
  // A bare "0x" keeps its prefix and then fails the length checks.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  // The cast to unsigned char matters: tolower is undefined for negative values, which non-ASCII
  // bytes can give.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (s.size() == 4 || s.size() == 8) {
    if (!std::all_of(s.begin(), s.end(), isHex)) return {};
    // Short forms fill the first group of the base UUID: "1101" gets four zeros in front and
    // becomes "00001101-0000-1000-8000-00805f9b34fb"; eight digits get none.
    return std::string(8 - s.size(), '0') + s + "-0000-1000-8000-00805f9b34fb";
  }
  if (s.size() != 36) return {};
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isHex(s[i])) return {};
  }
  return s;
}

AccessoryProtocolTable AccessoryProtocolTable::parse(std::string_view text, Error* error) {
  // A user's table is outside input: one nested too deep would overflow the stack when copied.
  const auto json = BoundedJson::parse(text);
  if (json.is_discarded() || !json.is_object()) {
    setError(error, kTableErrorDomain, 1,
             json.is_discarded() ? "not JSON, or nested deeper than " + std::to_string(BoundedJson::kMaxDepth) + " levels"
                                 : "not a JSON object");
    return {};
  }
  // A missing key and a value that is not a string both read as empty, so a wrongly typed name is
  // an error only where the entry is matched by name.
  const auto textOf = [](const nlohmann::json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::vector<UsbEntry> usb;
  // A table without this key is valid and simply has no USB entries.
  const auto it = json.find("usb");
  if (it != json.end()) {
    if (!it->is_array()) {
      setError(error, kTableErrorDomain, 2, "\"usb\" is not a list");
      return {};
    }
    for (const auto& row : *it) {
      UsbEntry e;
      if (!row.is_object()) {
        setError(error, kTableErrorDomain, 3, "a USB entry is not an object");
        return {};
      }
      e.name = textOf(row, "name");
      e.manufacturer = textOf(row, "manufacturer");
      // Either id alone makes this an entry with ids. The absent one then reads as null, which
      // parseUsbId refuses, so a half-given pair is an error and never falls back to the name.
      e.hasIds = row.contains("vendorId") || row.contains("productId");
      if (e.hasIds ? !parseUsbId(row.value("vendorId", nlohmann::json()), e.vendorId) ||
                         !parseUsbId(row.value("productId", nlohmann::json()), e.productId)
                   : e.name.empty()) {
        setError(error, kTableErrorDomain, 3, "a USB entry lacks its ids or its name");
        return {};
      }
      if (!parseProtocols(row, e.protocols) || e.protocols.empty()) {
        setError(error, kTableErrorDomain, 3, "a USB entry lacks its protocols, or one is not a text");
        return {};
      }
      usb.push_back(std::move(e));
    }
  }
  std::vector<BluetoothEntry> bluetooth;
  const auto bt = json.find("bluetooth");
  if (bt != json.end()) {
    if (!bt->is_array()) {
      setError(error, kTableErrorDomain, 2, "\"bluetooth\" is not a list");
      return {};
    }
    for (const auto& row : *bt) {
      BluetoothEntry e;
      if (!row.is_object()) {
        setError(error, kTableErrorDomain, 5, "a Bluetooth entry is not an object");
        return {};
      }
      e.name = textOf(row, "name");
      e.manufacturer = textOf(row, "manufacturer");
      // Tested by presence, not by value: a service that is not a string or not a UUID leaves
      // e.service empty and is refused, instead of turning into a match by name.
      const bool byService = row.contains("service");
      const auto service = row.value("service", nlohmann::json());
      if (service.is_string()) e.service = canonicalServiceUuid(service.get<std::string>());
      // An entry matched by name may only name the device; one with a service is there to be
      // spoken to.
      if ((byService ? e.service.empty() : e.name.empty()) || !parseProtocols(row, e.protocols) ||
          (byService && e.protocols.empty())) {
        setError(error, kTableErrorDomain, 5, "a Bluetooth entry lacks its service or name, or its protocols");
        return {};
      }
      bluetooth.push_back(std::move(e));
    }
  }
  return AccessoryProtocolTable(std::move(usb), std::move(bluetooth));
}

AccessoryProtocolTable AccessoryProtocolTable::load(const std::filesystem::path& path, Error* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(error, kTableErrorDomain, 4, "cannot read " + path.string());
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), error);
}

AccessoryProtocolTable AccessoryProtocolTable::standard() {
  // No error is passed on, so a shipped table that cannot be read or parsed comes back as an empty
  // table.
  return load(Paths::resources() / "accessories" / "protocols.json");
}

std::filesystem::path AccessoryProtocolTable::userTableFile() { return ConfigSettings::file("accessories.json"); }

AccessoryProtocolTable AccessoryProtocolTable::standardWithUserTable(std::string* refusal) {
  const AccessoryProtocolTable shipped = standard();
  const std::filesystem::path file = userTableFile();
  std::error_code ec;
  // With `ec` given, exists does not throw; a failed check counts as no file.
  if (file.empty() || !std::filesystem::exists(file, ec)) return shipped;
  Error error;
  const AccessoryProtocolTable mine = load(file, &error);
  // The description tells failure from success, since an empty result may also come from a valid
  // table such as {}.
  if (!error.description.empty()) {
    if (refusal) *refusal = file.string() + ": " + error.description;
    return shipped;
  }
  return mine.over(shipped);
}

AccessoryProtocolTable AccessoryProtocolTable::over(const AccessoryProtocolTable& base) const {
  std::vector<UsbEntry> usb = usb_;
  for (const auto& e : base.usb_) {
    // The search runs over usb_, not the growing copy, so entries of the base never displace each
    // other. A match drops the base's entry whole; its fields are not merged.
    const bool replaced = std::any_of(usb_.begin(), usb_.end(), [&](const UsbEntry& mine) {
      return mine.hasIds == e.hasIds &&
             (e.hasIds ? mine.vendorId == e.vendorId && mine.productId == e.productId : mine.name == e.name);
    });
    if (!replaced) usb.push_back(e);
  }
  std::vector<BluetoothEntry> bluetooth = bluetooth_;
  for (const auto& e : base.bluetooth_) {
    const bool replaced = std::any_of(bluetooth_.begin(), bluetooth_.end(), [&](const BluetoothEntry& mine) {
      // Equal services suffice when there is one; when both are empty the names must agree too. An
      // entry with a service therefore never replaces one matched by name, even under the same
      // name.
      return mine.service == e.service && (!e.service.empty() || mine.name == e.name);
    });
    if (!replaced) bluetooth.push_back(e);
  }
  return AccessoryProtocolTable(std::move(usb), std::move(bluetooth));
}

const AccessoryProtocolTable::BluetoothEntry* AccessoryProtocolTable::findBluetooth(const std::string& service) const {
  const std::string canonical = canonicalServiceUuid(service);
  // Without this, text that is no UUID would equal the empty service of the entries matched by
  // name.
  if (canonical.empty()) return nullptr;
  for (const auto& e : bluetooth_)
    if (e.service == canonical) return &e;
  return nullptr;
}

// Entries that have a service are passed over even when their name fits. The pointer leads into
// this table's own list, so it must not outlive the table.
const AccessoryProtocolTable::BluetoothEntry* AccessoryProtocolTable::findBluetoothByName(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (const auto& e : bluetooth_)
    if (e.service.empty() && e.name == name) return &e;
  return nullptr;
}

std::vector<std::string> AccessoryProtocolTable::bluetoothServices() const {
  std::vector<std::string> services;
  const auto add = [&](const std::string& s) {
    if (std::find(services.begin(), services.end(), s) == services.end()) services.push_back(s);
  };
  for (const auto& e : bluetooth_) {
    // Two entries by name with protocols and one with service "1101" add up to a single
    // serial-port service.
    if (!e.service.empty()) add(e.service);
    else if (!e.protocols.empty()) add(kSerialPortService);
  }
  return services;
}

const AccessoryProtocolTable::UsbEntry* AccessoryProtocolTable::findUsb(uint16_t vendorId, uint16_t productId,
                                                                       const std::string& productName) const {
  // Two passes let an id match win even over an entry by name that stands earlier in the list.
  for (const auto& e : usb_)
    if (e.hasIds && e.vendorId == vendorId && e.productId == productId) return &e;
  if (productName.empty()) return nullptr;
  for (const auto& e : usb_)
    if (!e.hasIds && e.name == productName) return &e;
  return nullptr;
}

}  // namespace platform
