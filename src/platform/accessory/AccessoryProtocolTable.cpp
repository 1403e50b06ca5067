#include "platform/accessory/AccessoryProtocolTable.h"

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

}  // namespace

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
  return AccessoryProtocolTable(std::move(usb));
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

const AccessoryProtocolTable::UsbEntry* AccessoryProtocolTable::findUsb(uint16_t vendorId, uint16_t productId) const {
  for (const auto& e : usb_)
    if (e.vendorId == vendorId && e.productId == productId) return &e;
  return nullptr;
}

}  // namespace platform
