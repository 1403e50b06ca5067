#include "streaming/services/web/StreamingSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace StreamingSettings {
namespace {

std::optional<std::string> streamingSetting(const char* environment, const char* key) {
  if (const char* value = std::getenv(environment); value && *value) return std::string(value);
  const auto path = file();
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto it = json.find(key);
  if (it == json.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> baseSetting(const char* environment, const char* key) {
  auto url = streamingSetting(environment, key);
  while (url && !url->empty() && url->back() == '/') url->pop_back();
  if (url && url->empty()) return std::nullopt;
  return url;
}

}  // namespace

std::filesystem::path file() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') config = std::filesystem::path(home) / ".config";
  else return {};
  return config / "orvalo" / "streaming.json";
}

std::optional<std::string> spotifyApiBaseUrl() { return baseSetting("ORVALO_SPOTIFY_API_BASE_URL", "spotifyApiBaseUrl"); }
std::optional<std::string> spotifyAccountsBaseUrl() {
  return baseSetting("ORVALO_SPOTIFY_ACCOUNTS_BASE_URL", "spotifyAccountsBaseUrl");
}
std::optional<std::string> spotifyClientId() { return streamingSetting("ORVALO_SPOTIFY_CLIENT_ID", "spotifyClientId"); }
std::optional<std::string> appleMusicApiBaseUrl() {
  return baseSetting("ORVALO_APPLE_MUSIC_API_BASE_URL", "appleMusicApiBaseUrl");
}
std::optional<std::string> appleMusicServerUrl() {
  return streamingSetting("ORVALO_APPLE_MUSIC_SERVER_URL", "appleMusicServerUrl");
}

std::string spotifyDesktopBusName() {
  return streamingSetting("ORVALO_SPOTIFY_DESKTOP_BUS_NAME", "spotifyDesktopBusName").value_or(kDefaultSpotifyDesktopBusName);
}

}  // namespace StreamingSettings
