// Where the firmware server is. The maker's address is not ours to build in, so it is a setting:
// "firmwareBaseUrl" of $XDG_CONFIG_HOME/orvalo/firmware.json (~/.config/orvalo/firmware.json),
// overridden by the environment variable ORVALO_FIRMWARE_BASE_URL (tests). Unset or empty means
// the firmware check is not configured. Read again at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace FirmwareSettings {

std::filesystem::path file();
// "https://host" without a trailing slash.
std::optional<std::string> firmwareBaseUrl();
// The version file of a model: the base address, "/fw/", then the model's path from the DAC
// table; none without a base address or a path.
std::optional<std::string> versionFileUrl(const std::string& versionURL);

}  // namespace FirmwareSettings
