/*
 * Builds a colon-separated URI by cutting strings, without asking any service. The URL is tried
 * first and the object path only when that gives nothing.
 */
#include "streaming/desktopapp/MprisTrackUri.h"

namespace MprisTrackUri {
namespace {

constexpr std::string_view kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

std::string uriFromPath(std::string_view path) {
  const size_t last = path.find_last_of('/');
  if (last == std::string_view::npos || last == 0 || last + 1 >= path.size()) return {};
  const size_t before = path.find_last_of('/', last - 1);
  const size_t kindStart = before == std::string_view::npos ? 0 : before + 1;
  const std::string_view kind = path.substr(kindStart, last - kindStart);
  const std::string_view id = path.substr(last + 1);
  if (kind.empty() || kind.find(':') != std::string_view::npos || id.find(':') != std::string_view::npos) return {};
  return "spotify:" + std::string(kind) + ":" + std::string(id);
}

}  // namespace

std::string fromMetadata(std::string_view url, std::string_view trackId) {
  if (url.rfind("spotify:", 0) == 0) return std::string(url);
  if (!url.empty()) {
    // Cut first, so ".../track/abc?x=1" gives "spotify:track:abc".
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (std::string uri = uriFromPath(path); !uri.empty()) return uri;
  }
  // Without this test the path would yield "spotify:TrackList:NoTrack".
  if (trackId.rfind(kNoTrack, 0) == 0) return {};
  return uriFromPath(trackId);
}

}  // namespace MprisTrackUri
