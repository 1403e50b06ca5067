/*
 * Recognises Spotify links by scheme alone; an invalid URL never matches.
 */
#include "streaming/urls/OvSpotifyUtil.h"

namespace OvSpotifyUtil {

bool isSpotifyURL(const platform::Url& url) { return url.isValid() && url.scheme() == kScheme; }

}  // namespace OvSpotifyUtil
