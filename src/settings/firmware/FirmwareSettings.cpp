/*
 * Reads the configured firmware address afresh and turns it into a version file URL.
 * firmwareBaseUrl and firmwareBaseUrlProblem put the same isAllowedWebUrl test to the same
 * setting: the first hands out an allowed address, the second the wording for a refused one, and
 * versionFileUrl builds on the first.
 */
#include "settings/firmware/FirmwareSettings.h"

#include <cstdio>

#include "platform/ConfigSettings.h"
#include "platform/net/HttpWorker.h"

namespace FirmwareSettings {

namespace {

std::optional<std::string> configuredBaseUrl() {
  return platform::ConfigSettings::baseUrl(file(), "ORVALO_FIRMWARE_BASE_URL", "firmwareBaseUrl");
}

std::string problemWith(const std::string& url) {
  return "The firmware server address \"" + url +
         "\" is not used: firmware is fetched over https only (plain http only from this computer).";
}

}  // namespace

std::filesystem::path file() { return platform::ConfigSettings::file("firmware.json"); }

std::optional<std::string> firmwareBaseUrl() {
  auto url = configuredBaseUrl();
  if (url && !platform::HttpWorker::isAllowedWebUrl(*url)) {
    // The screens only say the server is not configured; the address itself is told here.
    std::fprintf(stderr, "firmware: %s\n", problemWith(*url).c_str());
    return std::nullopt;
  }
  return url;
}

std::optional<std::string> firmwareBaseUrlProblem() {
  const auto url = configuredBaseUrl();
  if (!url || platform::HttpWorker::isAllowedWebUrl(*url)) return std::nullopt;
  return problemWith(*url);
}

std::optional<std::string> versionFileUrl(const std::string& versionURL) {
  auto base = firmwareBaseUrl();
  if (!base || versionURL.empty()) return std::nullopt;
  // Leading slashes are dropped because "/fw/" already ends in one: "//a/b" gives skip 2 and ends
  // up as "/fw/a/b".
  size_t skip = 0;
  while (skip < versionURL.size() && versionURL[skip] == '/') ++skip;
  return *base + "/fw/" + versionURL.substr(skip);
}

}  // namespace FirmwareSettings
