/*
 * Each getter names one setting twice, by environment variable and by JSON key, and hands both to
 * the platform's reader with the file's path. Nothing is kept here between calls.
 */
#include "stores/account/StoreSettings.h"

#include "platform/ConfigSettings.h"

namespace StoreSettings {

using platform::ConfigSettings::baseUrl;
using platform::ConfigSettings::text;

std::filesystem::path file() { return platform::ConfigSettings::file("stores.json"); }

std::optional<std::string> moraBaseUrl() { return baseUrl(file(), "ORVALO_MORA_BASE_URL", "moraBaseUrl"); }

std::optional<std::string> moraClientToken() { return text(file(), "ORVALO_MORA_CLIENT_TOKEN", "moraClientToken"); }

std::optional<std::string> ototoyBaseUrl() { return text(file(), "ORVALO_OTOTOY_BASE_URL", "ototoyBaseUrl"); }

std::optional<std::string> eOrvaloBaseUrl() { return baseUrl(file(), "ORVALO_EORVALO_BASE_URL", "eOrvaloBaseUrl"); }

std::optional<std::string> eOrvaloServiceNamespace() {
  return text(file(), "ORVALO_EORVALO_NAMESPACE", "eOrvaloServiceNamespace");
}

std::optional<std::string> demoBaseUrl() { return baseUrl(file(), "ORVALO_DEMO_BASE_URL", "demoBaseUrl"); }

}  // namespace StoreSettings
