// Where the streaming services are and how this program names itself to them. The services
// issue these, so they are settings, never built in: read from
// $XDG_CONFIG_HOME/orvalo/streaming.json (~/.config/orvalo/streaming.json), a JSON object with
// "spotifyApiBaseUrl", "spotifyAccountsBaseUrl", "spotifyClientId", "appleMusicApiBaseUrl" and
// "appleMusicServerUrl" (the developer-token endpoint), each overridden by the environment
// variable ORVALO_SPOTIFY_API_BASE_URL, ORVALO_SPOTIFY_ACCOUNTS_BASE_URL,
// ORVALO_SPOTIFY_CLIENT_ID, ORVALO_APPLE_MUSIC_API_BASE_URL or ORVALO_APPLE_MUSIC_SERVER_URL.
// Unset or empty means the service is not configured. Base addresses come without a trailing
// slash. Read again at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace StreamingSettings {

std::filesystem::path file();
std::optional<std::string> spotifyApiBaseUrl();
std::optional<std::string> spotifyAccountsBaseUrl();
std::optional<std::string> spotifyClientId();
std::optional<std::string> appleMusicApiBaseUrl();
std::optional<std::string> appleMusicServerUrl();
// The keys of the settings Spotify needs that are unset or empty (client id, accounts and API
// addresses), in that order; empty when Spotify is configured.
std::vector<std::string> missingSpotifySettings();
// The same for Apple Music: the token server and the API address, in that order.
std::vector<std::string> missingAppleMusicSettings();
// The session-bus name of the service's desktop app (MPRIS), "spotifyDesktopBusName" or
// ORVALO_SPOTIFY_DESKTOP_BUS_NAME; kDefaultSpotifyDesktopBusName when unset.
inline constexpr const char* kDefaultSpotifyDesktopBusName = "org.mpris.MediaPlayer2.spotify";
std::string spotifyDesktopBusName();

}  // namespace StreamingSettings
