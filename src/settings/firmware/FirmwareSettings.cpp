#include "settings/firmware/FirmwareSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace FirmwareSettings {

std::filesystem::path file() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') config = std::filesystem::path(home) / ".config";
  else return {};
  return config / "orvalo" / "firmware.json";
}

std::optional<std::string> firmwareBaseUrl() {
  std::optional<std::string> url;
  if (const char* value = std::getenv("ORVALO_FIRMWARE_BASE_URL"); value && *value) {
    url = value;
  } else if (std::ifstream in(file()); in) {
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_object())
      if (auto it = json.find("firmwareBaseUrl"); it != json.end() && it->is_string()) url = it->get<std::string>();
  }
  while (url && !url->empty() && url->back() == '/') url->pop_back();
  if (!url || url->empty()) return std::nullopt;
  return url;
}

std::optional<std::string> versionFileUrl(const std::string& versionURL) {
  auto base = firmwareBaseUrl();
  if (!base || versionURL.empty()) return std::nullopt;
  size_t skip = 0;
  while (skip < versionURL.size() && versionURL[skip] == '/') ++skip;
  return *base + "/fw/" + versionURL.substr(skip);
}

}  // namespace FirmwareSettings
