#include "platform/accessory/AccessoryProtocolTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Paths.h"

namespace platform {

namespace {

constexpr const char* kTableErrorDomain = "AccessoryProtocolTable";

bool parseUsbId(const nlohmann::json& v, uint16_t& out) {
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s.size() > 4) return false;
  out = static_cast<uint16_t>(value);
  return true;
}

bool parseProtocols(const nlohmann::json& row, std::vector<std::string>& out) {
  if (!row.contains("protocols") || !row["protocols"].is_array()) return false;
  for (const auto& p : row["protocols"]) {
    if (!p.is_string() || p.get<std::string>().empty()) return false;
    out.push_back(p.get<std::string>());
  }
  return !out.empty();
}

}  // namespace

std::string AccessoryProtocolTable::canonicalServiceUuid(const std::string& uuid) {
  std::string s = uuid;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (s.size() == 4 || s.size() == 8) {
    if (!std::all_of(s.begin(), s.end(), isHex)) return {};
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
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    setError(error, kTableErrorDomain, 1, "not a JSON object");
    return {};
  }
  std::vector<UsbEntry> usb;
  const auto it = json.find("usb");
  if (it != json.end()) {
    if (!it->is_array()) {
      setError(error, kTableErrorDomain, 2, "\"usb\" is not a list");
      return {};
    }
    for (const auto& row : *it) {
      UsbEntry e;
      if (!row.is_object() || !parseUsbId(row.value("vendorId", nlohmann::json()), e.vendorId) ||
          !parseUsbId(row.value("productId", nlohmann::json()), e.productId) || !row.contains("protocols") ||
          !row["protocols"].is_array()) {
        setError(error, kTableErrorDomain, 3, "a USB entry lacks its ids or protocols");
        return {};
      }
      for (const auto& p : row["protocols"]) {
        if (!p.is_string() || p.get<std::string>().empty()) {
          setError(error, kTableErrorDomain, 3, "a protocol is not a text");
          return {};
        }
        e.protocols.push_back(p.get<std::string>());
      }
      if (row.contains("name") && row["name"].is_string()) e.name = row["name"].get<std::string>();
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
      const auto service = row.is_object() ? row.value("service", nlohmann::json()) : nlohmann::json();
      if (service.is_string()) e.service = canonicalServiceUuid(service.get<std::string>());
      if (e.service.empty() || !parseProtocols(row, e.protocols)) {
        setError(error, kTableErrorDomain, 5, "a Bluetooth entry lacks its service or protocols");
        return {};
      }
      if (row.contains("name") && row["name"].is_string()) e.name = row["name"].get<std::string>();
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
  return load(Paths::resources() / "accessories" / "protocols.json");
}

const AccessoryProtocolTable::BluetoothEntry* AccessoryProtocolTable::findBluetooth(const std::string& service) const {
  const std::string canonical = canonicalServiceUuid(service);
  if (canonical.empty()) return nullptr;
  for (const auto& e : bluetooth_)
    if (e.service == canonical) return &e;
  return nullptr;
}

const AccessoryProtocolTable::UsbEntry* AccessoryProtocolTable::findUsb(uint16_t vendorId, uint16_t productId) const {
  for (const auto& e : usb_)
    if (e.vendorId == vendorId && e.productId == productId) return &e;
  return nullptr;
}

}  // namespace platform
