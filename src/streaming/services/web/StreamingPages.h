// The readers of the two Web APIs' list replies: one page of tracks (as media items) or of
// albums, playlists and artists (as records), with what the list needs to ask for the next
// page. Elements that are not what they should be are left out and counted, never trusted:
// a null playlist track, a track that cannot be played, an element that is not an object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/model/SpotifySongListModel.h"
#include "platform/Value.h"
#include "streaming/services/SpotifyPlayListModel.h"

template <typename Item>
struct StreamingPage {
  std::vector<Item> items;
  uint64_t received = 0;  // elements in the reply
  uint64_t dropped = 0;   // received but left out
  uint64_t total = 0;     // the service's "total" ("meta"."total" for Apple Music)
  // The next page's offset; none when this page is the last.
  std::optional<uint64_t> nextOffset;
  // The reply's own "next" address when it gives one (cursor pages such as followed artists).
  std::optional<std::string> nextUrl;
};

using StreamingTrackPage = StreamingPage<std::shared_ptr<SpotifySongListModel>>;
using StreamingRecordPage = StreamingPage<SpotifyPlayListModel>;

namespace StreamingPages {

// Pixels that replace "{w}" and "{h}" in Apple Music artwork.
inline constexpr int kArtworkPixels = 1200;

// "mm:ss" of whole seconds, each part at least two digits (75 minutes: "75:00").
std::string convertMillisecondsToMinSec(double milliseconds);

// Spotify. `path` names the list in the reply ({"tracks", "items"} for a track search, {"items"}
// for a playlist or saved-tracks page); `offset` is the page's own offset, `maxOffset` the
// largest the endpoint accepts (950 for search). Wrapped elements carry their track under
// "track" (playlist and saved tracks). `context` becomes each track's parent ("spotify:playlist:ID").
StreamingTrackPage spotifyTracks(const platform::Value& reply, const std::vector<const char*>& path, bool wrapped,
                                 uint64_t offset, uint64_t maxOffset, const std::string& context = {});
// Albums of "/v1/albums/ID": its "tracks"."items" with the album's name, artist and image.
StreamingTrackPage spotifyAlbumTracks(const platform::Value& album);
// Albums, playlists or artists; `wrapped` reads each element's "album" (saved albums).
StreamingRecordPage spotifyRecords(const platform::Value& reply, const std::vector<const char*>& path, bool wrapped,
                                   uint64_t offset, uint64_t maxOffset);

// Apple Music. `path` names the result set ({"results", "songs"} for a search, {} for a
// library or catalogue page); its "data" is the list, its "next" the next page.
StreamingTrackPage appleMusicSongs(const platform::Value& reply, const std::vector<const char*>& path);
// The search screen's playlists and albums take their artwork at `artworkPixels`.
StreamingRecordPage appleMusicRecords(const platform::Value& reply, const std::vector<const char*>& path,
                                      int artworkPixels = kArtworkPixels);

}  // namespace StreamingPages
