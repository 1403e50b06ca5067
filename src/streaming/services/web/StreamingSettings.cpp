/*
 * Each getter hands the settings path, an environment variable's name and a JSON key to the shared
 * readers in platform::ConfigSettings. Service base addresses go through baseUrl; the client id,
 * the Apple Music token server and the bus name go through text. Nothing is kept between calls,
 * and the two lists of missing settings ask the same getters a caller would, so both see a setting
 * the same way.
 */
#include "streaming/services/web/StreamingSettings.h"

#include "platform/ConfigSettings.h"

namespace StreamingSettings {

using platform::ConfigSettings::baseUrl;
using platform::ConfigSettings::text;

std::filesystem::path file() { return platform::ConfigSettings::file("streaming.json"); }

std::optional<std::string> spotifyApiBaseUrl() { return baseUrl(file(), "ORVALO_SPOTIFY_API_BASE_URL", "spotifyApiBaseUrl"); }
std::optional<std::string> spotifyAccountsBaseUrl() {
  return baseUrl(file(), "ORVALO_SPOTIFY_ACCOUNTS_BASE_URL", "spotifyAccountsBaseUrl");
}
std::optional<std::string> spotifyClientId() { return text(file(), "ORVALO_SPOTIFY_CLIENT_ID", "spotifyClientId"); }
std::optional<std::string> appleMusicApiBaseUrl() {
  return baseUrl(file(), "ORVALO_APPLE_MUSIC_API_BASE_URL", "appleMusicApiBaseUrl");
}
std::optional<std::string> appleMusicServerUrl() {
  return text(file(), "ORVALO_APPLE_MUSIC_SERVER_URL", "appleMusicServerUrl");
}

std::vector<std::string> missingSpotifySettings() {
  std::vector<std::string> missing;
  if (!spotifyClientId()) missing.push_back("spotifyClientId");
  if (!spotifyAccountsBaseUrl()) missing.push_back("spotifyAccountsBaseUrl");
  if (!spotifyApiBaseUrl()) missing.push_back("spotifyApiBaseUrl");
  return missing;
}

std::vector<std::string> missingAppleMusicSettings() {
  std::vector<std::string> missing;
  if (!appleMusicServerUrl()) missing.push_back("appleMusicServerUrl");
  if (!appleMusicApiBaseUrl()) missing.push_back("appleMusicApiBaseUrl");
  return missing;
}

// Falls back to a built-in name, so it has no place in a missing list.
std::string spotifyDesktopBusName() {
  return text(file(), "ORVALO_SPOTIFY_DESKTOP_BUS_NAME", "spotifyDesktopBusName").value_or(kDefaultSpotifyDesktopBusName);
}

}  // namespace StreamingSettings
