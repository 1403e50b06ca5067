// Where the stores are and what the program tells them about itself: each store's base address,
// mora's client token and the e-orvalo service namespace. The stores issue these, so they are
// settings, never built in: read from $XDG_CONFIG_HOME/orvalo/stores.json
// (~/.config/orvalo/stores.json), a JSON object with "moraBaseUrl", "moraClientToken",
// "ototoyBaseUrl", "eOrvaloBaseUrl", "eOrvaloServiceNamespace" and "demoBaseUrl" (the maker's
// server of the demo songs), each overridden by the environment variable ORVALO_MORA_BASE_URL,
// ORVALO_MORA_CLIENT_TOKEN, ORVALO_OTOTOY_BASE_URL, ORVALO_EORVALO_BASE_URL,
// ORVALO_EORVALO_NAMESPACE or ORVALO_DEMO_BASE_URL (tests).
// Unset or empty means the store is not configured. Read again at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace StoreSettings {

// The file read (it need not exist).
std::filesystem::path file();
// "https://host" or "https://host/nas/": without a trailing slash for mora, as given otherwise.
std::optional<std::string> moraBaseUrl();
std::optional<std::string> moraClientToken();
std::optional<std::string> ototoyBaseUrl();
// "https://host" of the downloader service, without a trailing slash.
std::optional<std::string> eOrvaloBaseUrl();
// The service's namespace URI, ending in "/4.0/".
std::optional<std::string> eOrvaloServiceNamespace();
// "https://host" of the demo songs' server, without a trailing slash.
std::optional<std::string> demoBaseUrl();

}  // namespace StoreSettings
