#include "settings/firmware/FirmwareSettings.h"

#include "platform/ConfigSettings.h"

namespace FirmwareSettings {

std::filesystem::path file() { return platform::ConfigSettings::file("firmware.json"); }

std::optional<std::string> firmwareBaseUrl() {
  return platform::ConfigSettings::baseUrl(file(), "ORVALO_FIRMWARE_BASE_URL", "firmwareBaseUrl");
}

std::optional<std::string> versionFileUrl(const std::string& versionURL) {
  auto base = firmwareBaseUrl();
  if (!base || versionURL.empty()) return std::nullopt;
  size_t skip = 0;
  while (skip < versionURL.size() && versionURL[skip] == '/') ++skip;
  return *base + "/fw/" + versionURL.substr(skip);
}

}  // namespace FirmwareSettings
