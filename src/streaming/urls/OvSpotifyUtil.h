// Tracks of the Spotify service are named by "spotify:" URIs.
#pragma once

#include "platform/Url.h"

namespace OvSpotifyUtil {

constexpr const char* kScheme = "spotify";

// The scheme is exactly "spotify".
bool isSpotifyURL(const platform::Url& url);

}  // namespace OvSpotifyUtil
