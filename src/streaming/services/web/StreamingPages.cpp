/*
 * Turns parsed list replies into pages: walk finds the list, each element becomes a media item or
 * a record, and a paging helper adds the total and the way to the next page. Missing keys and
 * wrong types travel on as a null value, so lookups can be chained without checks and a malformed
 * reply ends as an empty page. Elements are counted before they can be skipped, because Spotify
 * offsets count the service's elements, not the items kept. The paging helpers therefore run after
 * the loop. Apple Music offsets are read from the reply instead of computed.
 */
#include "streaming/services/web/StreamingPages.h"

#include <cmath>

#include "streaming/services/web/StreamingReply.h"

namespace StreamingPages {
namespace {

using StreamingReply::member;
using StreamingReply::text;

// An empty path gives the reply itself. Once a key is missing, the remaining steps stay at null.
// The result is a reference into the reply, which must outlive it.
const platform::Value& walk(const platform::Value& reply, const std::vector<const char*>& path) {
  const platform::Value* at = &reply;
  for (const char* key : path) at = &member(*at, key);
  return *at;
}

// The static null gives an empty or missing array something to refer to that outlives the call.
const platform::Value& firstOf(const platform::Value& array) {
  static const platform::Value null;
  return array.isArray() && !array.arrayValue().empty() ? array.arrayValue().front() : null;
}

// The service writes true; older replies wrote 1.
bool isPlayable(const platform::Value& track) {
  // An absent "is_playable" is null, neither boolean nor integer, so such a track counts as not
  // playable and its caller drops it.
  const auto& playable = member(track, "is_playable");
  return (playable.isBool() && playable.toInt() == 1) || (playable.isInteger() && playable.toInt() == 1);
}

// Zero stands for anything but a positive, finite number. The cap at 1e12 keeps the conversion to
// uint64_t in range, and a fraction is cut off: 49.7 gives 49.
uint64_t count(const platform::Value& value) {
  if (!value.isNumber() || value.isBool()) return 0;
  const double number = value.toDouble();
  return number > 0 && std::isfinite(number) ? uint64_t(std::min(number, 1e12)) : 0;
}

// Takes the first image only; empty when there is none or safeImageUrl refuses its address.
std::string imageOf(const platform::Value& images) {
  return StreamingReply::safeImageUrl(member(firstOf(images), "url")).value_or("");
}

// The next offset moves by elements received, dropped ones included: offset 50 with 50 received of
// 120 gives 100, and offset 100 with 20 received gives 120, which is not below the total, so none.
// An empty page also ends the list; otherwise the same offset would be asked for again and again.
// With a maxOffset of 950, a full page of 50 at 950 has no successor either.
template <typename Page>
void spotifyPaging(Page& page, const platform::Value& list, uint64_t offset, uint64_t maxOffset) {
  page.total = count(member(list, "total"));
  page.nextUrl = text(list, "next");
  const uint64_t next = offset + page.received;
  if (page.received > 0 && next < page.total && next <= maxOffset) page.nextOffset = next;
}

// The total may stand in the reply's own "meta" or in the result set's, so the second is tried
// when the first gives 0. With an empty path both are the same value. The page ends the list when
// "next" has no readable offset.
template <typename Page>
void appleMusicPaging(Page& page, const platform::Value& reply, const platform::Value& set) {
  page.total = count(member(member(reply, "meta"), "total"));
  if (page.total == 0) page.total = count(member(member(set, "meta"), "total"));
  page.nextUrl = text(set, "next");
  page.nextOffset = StreamingReply::nextOffset(member(set, "next"));
}

// Callers must have checked that the track is a dictionary. The item starts from the whole
// dictionary, and album, artist, image and name are overwritten only when the reply holds a usable
// value, so whatever the constructor set is kept otherwise.
std::shared_ptr<SpotifySongListModel> spotifyTrack(const platform::Value& track, const std::string& context) {
  auto item = std::make_shared<SpotifySongListModel>(track.dictionaryValue());
  if (auto album = text(member(track, "album"), "name")) item->spotifyAlbumName = album;
  if (auto artist = text(firstOf(member(track, "artists")), "name")) item->spotifyArtistName = artist;
  const std::string image = imageOf(member(member(track, "album"), "images"));
  if (!image.empty()) item->spotifySongImage = image;
  const auto id = text(track, "id");
  // Without a context the track is its own parent, "spotify:track:ID"; without an id as well, the
  // parent is the empty string.
  item->spotifyParentDataSourceId = context.empty() ? (id ? "spotify:track:" + *id : std::string()) : context;
  item->spotifySongDuration = convertMillisecondsToMinSec(member(track, "duration_ms").toDouble());
  if (auto name = text(track, "name")) item->spotifySongName = name;
  return item;
}

// Missing fields become empty strings, so an element without "artists" simply has an empty artist
// name.
SpotifyPlayListModel spotifyRecord(const platform::Value& element) {
  SpotifyPlayListModel record;
  record.playListName = text(element, "name").value_or("");
  record.playListID = text(element, "id").value_or("");
  record.playListImage = imageOf(member(element, "images"));
  record.playListArtistName = text(firstOf(member(element, "artists")), "name").value_or("");
  record.type = text(element, "type").value_or("");
  return record;
}

}  // namespace

std::string convertMillisecondsToMinSec(double milliseconds) {
  // NaN, infinity and negative lengths all read as "00:00".
  if (!std::isfinite(milliseconds) || milliseconds < 0) milliseconds = 0;
  // Capped before the cast so that the value fits uint64_t. Part seconds are cut, not rounded:
  // 225900 ms is 225 s, shown as "03:45".
  const uint64_t seconds = uint64_t(std::min(milliseconds, 1e15) / 1000);
  auto twoDigits = [](uint64_t n) {
    std::string text = std::to_string(n);
    return text.size() < 2 ? "0" + text : text;
  };
  return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60);
}

StreamingTrackPage spotifyTracks(const platform::Value& reply, const std::vector<const char*>& path, bool wrapped,
                                 uint64_t offset, uint64_t maxOffset, const std::string& context) {
  StreamingTrackPage page;
  // "total" and "next" stand beside the array, so the list is the path without its last key:
  // {"tracks", "items"} reads them from "tracks". An empty path has no last key to remove, and
  // stepping back from its end would leave the vector.
  const platform::Value& list = walk(reply, std::vector<const char*>(path.begin(), path.end() - (path.empty() ? 0 : 1)));
  const platform::Value& items = walk(reply, path);
  if (items.isArray()) {
    for (const auto& element : items.arrayValue()) {
      ++page.received;
      // An element whose "track" is null or absent fails the dictionary test below and is counted
      // as dropped.
      const platform::Value& track = wrapped ? member(element, "track") : element;
      if (!track.isDictionary() || !isPlayable(track)) continue;
      page.items.push_back(spotifyTrack(track, context));
    }
  }
  page.dropped = page.received - page.items.size();
  spotifyPaging(page, list, offset, maxOffset);
  return page;
}

// Tracks inside an album reply take the album's name, artist and image, which are read once before
// the loop and laid over what spotifyTrack found in the track.
StreamingTrackPage spotifyAlbumTracks(const platform::Value& album) {
  StreamingTrackPage page;
  const auto albumName = text(album, "name");
  const auto artistName = text(firstOf(member(album, "artists")), "name");
  const std::string image = imageOf(member(album, "images"));
  const auto id = text(album, "id");
  const platform::Value& items = member(member(album, "tracks"), "items");
  if (items.isArray()) {
    for (const auto& track : items.arrayValue()) {
      ++page.received;
      if (!track.isDictionary() || !isPlayable(track)) continue;
      // An album without an id passes an empty context, which makes each track its own parent.
      auto item = spotifyTrack(track, id ? "spotify:album:" + *id : std::string());
      // Both names are assigned even when the album gives none; the image replaces the track's
      // only when there is one.
      item->spotifyAlbumName = albumName;
      item->spotifyArtistName = artistName;
      if (!image.empty()) item->spotifySongImage = image;
      page.items.push_back(std::move(item));
    }
  }
  page.dropped = page.received - page.items.size();
  // Only the total is filled in; nextOffset and nextUrl stay empty for an album.
  page.total = count(member(member(album, "tracks"), "total"));
  return page;
}

StreamingRecordPage spotifyRecords(const platform::Value& reply, const std::vector<const char*>& path, bool wrapped,
                                   uint64_t offset, uint64_t maxOffset) {
  StreamingRecordPage page;
  const platform::Value& list = walk(reply, std::vector<const char*>(path.begin(), path.end() - (path.empty() ? 0 : 1)));
  const platform::Value& items = walk(reply, path);
  if (items.isArray()) {
    for (const auto& element : items.arrayValue()) {
      ++page.received;
      const platform::Value& entry = wrapped ? member(element, "album") : element;
      // A record without a text "id" is dropped, while other missing fields are tolerated.
      if (!entry.isDictionary() || !text(entry, "id")) continue;
      page.items.push_back(spotifyRecord(entry));
    }
  }
  page.dropped = page.received - page.items.size();
  spotifyPaging(page, list, offset, maxOffset);
  return page;
}

StreamingTrackPage appleMusicSongs(const platform::Value& reply, const std::vector<const char*>& path) {
  StreamingTrackPage page;
  const platform::Value& set = walk(reply, path);
  const platform::Value& data = member(set, "data");
  if (data.isArray()) {
    for (const auto& element : data.arrayValue()) {
      ++page.received;
      const platform::Value& attributes = member(element, "attributes");
      // A song without attributes is dropped, since the item is built from that dictionary.
      if (!attributes.isDictionary()) continue;
      auto item = std::make_shared<SpotifySongListModel>(attributes.dictionaryValue());
      item->spotifyArtistName = text(attributes, "artistName");
      item->spotifyAlbumName = text(attributes, "albumName");
      item->spotifySongImage = StreamingReply::appleMusicArtworkUrl(member(attributes, "artwork"), kArtworkPixels);
      const auto& playParams = member(attributes, "playParams");
      const auto href = text(element, "href");
      // An href that contains "catalog" means the element's own id is the catalogue id. Any other
      // element, such as a library song, names it in "playParams": href "/v1/me/library/songs/i.5"
      // with a "catalogId" of "7" gives "7".
      item->appleMusicTrackId = href && href->find("catalog") != std::string::npos ? text(element, "id")
                                                                                    : text(playParams, "catalogId");
      // With no "catalogId" the element's own id is used, "i.5" in that example, so the id is
      // empty only when the element has none.
      if (!item->appleMusicTrackId) item->appleMusicTrackId = text(element, "id");
      if (playParams.isDictionary()) item->appleMusicPlayParams = playParams.dictionaryValue();
      item->spotifySongName = text(attributes, "name");
      item->spotifySongDuration = convertMillisecondsToMinSec(member(attributes, "durationInMillis").toDouble());
      page.items.push_back(std::move(item));
    }
  }
  page.dropped = page.received - page.items.size();
  appleMusicPaging(page, reply, set);
  return page;
}

StreamingRecordPage appleMusicRecords(const platform::Value& reply, const std::vector<const char*>& path,
                                      int artworkPixels) {
  StreamingRecordPage page;
  const platform::Value& set = walk(reply, path);
  const platform::Value& data = member(set, "data");
  if (data.isArray()) {
    for (const auto& element : data.arrayValue()) {
      ++page.received;
      const auto id = text(element, "id");
      // Only the id is required: unlike a song, an element without attributes is kept, with empty
      // name, artist and image.
      if (!element.isDictionary() || !id) continue;
      const platform::Value& attributes = member(element, "attributes");
      SpotifyPlayListModel record;
      record.playListID = *id;
      record.playListName = text(attributes, "name").value_or("");
      record.playListImage = StreamingReply::appleMusicArtworkUrl(member(attributes, "artwork"), artworkPixels).value_or("");
      record.playListArtistName = text(attributes, "artistName").value_or("");
      record.type = text(element, "type").value_or("");
      page.items.push_back(std::move(record));
    }
  }
  page.dropped = page.received - page.items.size();
  appleMusicPaging(page, reply, set);
  return page;
}

}  // namespace StreamingPages
