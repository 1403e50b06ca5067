// Where the firmware server is. The maker's address is not ours to build in, so it is a setting:
// "firmwareBaseUrl" of $XDG_CONFIG_HOME/orvalo/firmware.json (~/.config/orvalo/firmware.json),
// overridden by the environment variable ORVALO_FIRMWARE_BASE_URL (tests). Unset or empty means
// the firmware check is not configured; so does an address that is not https (plain http only to
// this machine, 127.0.0.0/8, ::1 or localhost, where the tests' fake listens): the version file
// names what is written to the device, so it never comes over the network in the clear. Read
// again at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace FirmwareSettings {

std::filesystem::path file();
// "https://host" without a trailing slash; none when unset or refused.
std::optional<std::string> firmwareBaseUrl();
// Why a configured address is refused, in words for the user; none when it is usable or unset.
std::optional<std::string> firmwareBaseUrlProblem();
// The version file of a model: the base address, "/fw/", then the model's path from the DAC
// table; none without a base address or a path.
std::optional<std::string> versionFileUrl(const std::string& versionURL);

}  // namespace FirmwareSettings
