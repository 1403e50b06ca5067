/*
 * Turns the items of media queries into the plain records sent to the watch. A responder is picked
 * by query type; its list and detail calls get a new query from the factory, load it with an
 * optional id filter and grouping, and copy the items into records, with 0 or empty text for
 * missing ids and texts. Albums, artists, sampling-rate groups and formats reach their songs
 * through an album grouping, while playlists query songs directly by playlist id. A source without
 * a library gives empty lists and no detail.
 */
#include "extras/watch/BaseWatchResponder.h"

#include <limits>

#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesItem.h"
#include "library/model/iTunesMediaQuery.h"

namespace {

// Pins a 64-bit value to the int32 range where a plain cast would wrap: 3000000000 becomes
// 2147483647.
int32_t clampedInt32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// The inner cast drops the fraction, so 245.9 seconds becomes 245.
int32_t wholeSeconds(double seconds) { return clampedInt32(int64_t(seconds)); }

// A missing id becomes 0, so a reader of the record cannot tell it from a real id of 0.
int64_t idOf(const BaseMediaItem::Number& n) { return n.value_or(0); }

std::string textOf(const BaseMediaItem::Text& t) { return t.value_or(std::string()); }

}  // namespace

BaseWatchResponder::BaseWatchResponder(QueryFactory factory) : factory_(std::move(factory)) {
  // An empty std::function throws when called, so a responder made without a factory falls back to
  // the real libraries.
  if (!factory_) factory_ = createLibraryQuery;
}

std::unique_ptr<BaseMediaQuery> BaseWatchResponder::createLibraryQuery(int32_t sourceType) {
  if (sourceType == SourceTypeDevice) return std::make_unique<iTunesMediaQuery>();
  if (sourceType == SourceTypeDocument) return std::make_unique<DocumentMediaQuery>();
  return nullptr;
}

// The base class does not declare makeItemList or makeDetail, so a caller that needs those must
// make the concrete responder itself or cast to it.
std::unique_ptr<BaseWatchResponder> BaseWatchResponder::responderForQueryType(int32_t queryType, QueryFactory factory) {
  switch (queryType) {
    case WatchQueryTypePlaylist: return std::make_unique<PlaylistResponder>(std::move(factory));
    case WatchQueryTypeAlbum: return std::make_unique<AlbumResponder>(std::move(factory));
    case WatchQueryTypeArtist: return std::make_unique<ArtistResponder>(std::move(factory));
    case WatchQueryTypeSamplingrate: return std::make_unique<SamplingrateResponder>(std::move(factory));
    case WatchQueryTypeFormat: return std::make_unique<FormatResponder>(std::move(factory));
    default: return nullptr;
  }
}

std::unique_ptr<BaseMediaQuery> BaseWatchResponder::createMediaQueryWithSourceType(int32_t sourceType) const {
  return factory_(sourceType);
}

// `load` points to one of the BaseMediaQuery load methods, which lets every kind share the steps
// of making a query, filling the filter and checking the result. The caller owns the query it
// gets.
std::unique_ptr<BaseMediaQuery> BaseWatchResponder::loadQuery(int32_t sourceType,
                                                              bool (BaseMediaQuery::*load)(const BaseMediaQueryFilter&),
                                                              int64_t type, int64_t value, int64_t grouping) const {
  auto query = createMediaQueryWithSourceType(sourceType);
  if (!query) return nullptr;
  BaseMediaQueryFilter filter;
  // A negative type or grouping means that part is left out of the filter, and value is ignored
  // without a type; 0 is a usable type. The cast gives platform::Value one fixed integer type,
  // since int64_t is long on some platforms and long long on others.
  if (type >= 0) filter.addQueryItem(QueryItem::queryItemWithType(QueryItemType(type), platform::Value(static_cast<long long>(value))));
  if (grouping >= 0) filter.setGroupingType(grouping);
  // A query that fails to load is destroyed here, so callers get either a loaded query or null and
  // need just one test.
  if (!((*query).*load)(filter)) return nullptr;
  return query;
}

BaseWatchResponder::MediaItems BaseWatchResponder::allItems(
    int32_t sourceType, bool (BaseMediaQuery::*load)(const BaseMediaQueryFilter&)) const {
  // Neither a type nor a grouping is passed, so the filter stays empty and nothing narrows the
  // result.
  auto query = loadQuery(sourceType, load);
  return query ? query->allMediaItems() : MediaItems{};
}

// Shared by the four kinds that group by album; they differ only in the filter type that itemId is
// matched against.
BaseWatchResponder::MediaItems BaseWatchResponder::albumGrouping(int32_t sourceType, int64_t type, int64_t itemId) const {
  auto query = loadQuery(sourceType, &BaseMediaQuery::loadAlbumsDeitalWithFilter, type, itemId, QueryItemTypeGroupingAlbum);
  return query ? query->allMediaItems() : MediaItems{};
}

// The default for a kind without an album grouping. PlaylistResponder keeps it and therefore
// overrides the song list below, which would otherwise come out empty.
BaseWatchResponder::MediaItems BaseWatchResponder::makeAlbumGroupingMediaItemListWithSourceType(int32_t, int64_t) {
  return {};
}

// Gets the albums through the virtual call, so each kind supplies its own grouping, then runs one
// song query per album. With albums 7 and 3 in that order, the result is 7's songs in track order,
// then 3's. An album whose query fails to load is left out and the rest still follow.
BaseWatchResponder::MediaItems BaseWatchResponder::makeSongMediaItemListWithSourceType(int32_t sourceType,
                                                                                      int64_t itemId) {
  MediaItems songs;
  for (const auto& album : makeAlbumGroupingMediaItemListWithSourceType(sourceType, itemId)) {
    auto query = loadQuery(sourceType, &BaseMediaQuery::loadSongsWithFilter, QueryItemTypeAlbumID, idOf(album->albumID()),
                           QueryItemTypeGroupingTrackOrder);
    if (!query) continue;
    for (auto& song : query->allMediaItems()) songs.push_back(std::move(song));
  }
  return songs;
}

// Null items are skipped, so the list can be shorter than mediaItemCount() and a position in it
// need not equal the query index.
std::vector<SongItem> BaseWatchResponder::makeSongListWithQuery(BaseMediaQuery& query) const {
  std::vector<SongItem> out;
  for (uint64_t i = 0; i < query.mediaItemCount(); ++i) {
    auto item = query.mediaItemAtIndex(i);
    if (!item) continue;
    SongItem song;
    // No source type is passed in, so the item's class decides: an iTunesItem comes from the
    // device, and anything else counts as an imported file.
    song.sourceType = dynamic_cast<const iTunesItem*>(item.get()) ? SourceTypeDevice : SourceTypeDocument;
    song.songId = idOf(item->songID());
    song.title = textOf(item->title());
    song.trackNo = clampedInt32(int64_t(item->albumTrackNumber()));
    song.artistName = textOf(item->artist());
    const auto url = item->assetURL();
    song.assetURL = url.string().empty() ? std::string() : url.string();
    song.formatId = idOf(item->formatID());
    song.bitCount = item->bitCount();
    song.samplingrate = clampedInt32(int64_t(item->samplingRate()));
    song.albumId = idOf(item->albumID());
    // Playback state is not consulted here; every song leaves this method as not playing.
    song.isPlaying = false;
    // An item without an asset URL stays in the list, marked unplayable, so the songs after it
    // keep their positions.
    song.status = url.string().empty() ? SongFileStatusUnplayable : SongFileStatusPlayable;
    out.push_back(std::move(song));
  }
  return out;
}

// Fills the album list of an artist, sampling-rate group or format detail, called from
// albumListDetail. The records keep the order of `albums`.
std::vector<AlbumItem> BaseWatchResponder::albumItems(int32_t sourceType, const MediaItems& albums) {
  std::vector<AlbumItem> out;
  for (const auto& album : albums) {
    AlbumItem item;
    item.sourceType = sourceType;
    item.albumId = idOf(album->albumID());
    item.albumTitle = textOf(album->albumTitle());
    item.albumArtist = textOf(album->albumArtist());
    item.totalLength = wholeSeconds(album->totalPlaybackDuration());
    item.songCount = clampedInt32(int64_t(album->songItemCount()));
    out.push_back(std::move(item));
  }
  return out;
}

// Albums.

BaseWatchResponder::MediaItems AlbumResponder::makeMediaItemListWithSourceType(int32_t sourceType) {
  return allItems(sourceType, &BaseMediaQuery::loadAlbumsWithFilter);
}

// Close to albumItems, but the song count differs: the plain album list reads subItemCount(),
// while albums from a grouping are read with songItemCount().
std::vector<AlbumItem> AlbumResponder::makeItemList(int32_t sourceType) {
  std::vector<AlbumItem> out;
  for (const auto& album : makeMediaItemListWithSourceType(sourceType)) {
    AlbumItem item;
    item.sourceType = sourceType;
    item.albumId = idOf(album->albumID());
    item.albumTitle = textOf(album->albumTitle());
    item.albumArtist = textOf(album->albumArtist());
    item.totalLength = wholeSeconds(album->totalPlaybackDuration());
    item.songCount = clampedInt32(int64_t(album->subItemCount()));
    out.push_back(std::move(item));
  }
  return out;
}

// Takes the title, artist and totals from the first album of the grouping and the songs from a
// second query. The record carries the requested itemId, not an id read back from the album.
std::optional<AlbumDetailItem> AlbumResponder::makeDetail(int32_t sourceType, int64_t itemId) {
  const auto albums = makeAlbumGroupingMediaItemListWithSourceType(sourceType, itemId);
  if (albums.empty()) return std::nullopt;  // no such album: the failure reply
  const auto& first = albums.front();
  AlbumDetailItem detail;
  detail.albumId = itemId;
  detail.albumTitle = textOf(first->albumTitle());
  detail.albumArtist = textOf(first->albumArtist());
  detail.songCount = clampedInt32(int64_t(first->songItemCount()));
  detail.totalLength = wholeSeconds(first->totalPlaybackDuration());
  // When the song query fails to load, the detail still goes out with its album data and an empty
  // song list.
  if (auto songs = loadQuery(sourceType, &BaseMediaQuery::loadSongsWithFilter, QueryItemTypeAlbumID, itemId,
                             QueryItemTypeGroupingTrackOrder))
    detail.songList = makeSongListWithQuery(*songs);
  return detail;
}

BaseWatchResponder::MediaItems AlbumResponder::makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType,
                                                                                           int64_t itemId) {
  return albumGrouping(sourceType, QueryItemTypeAlbumID, itemId);
}

// Album artists.

BaseWatchResponder::MediaItems ArtistResponder::makeMediaItemListWithSourceType(int32_t sourceType) {
  return allItems(sourceType, &BaseMediaQuery::loadArtistsWithFilter);
}

std::vector<ArtistItem> ArtistResponder::makeItemList(int32_t sourceType) {
  std::vector<ArtistItem> out;
  for (const auto& artist : makeMediaItemListWithSourceType(sourceType)) {
    ArtistItem item;
    item.sourceType = sourceType;
    // The album-artist id is also what the album grouping below filters by, so an id from this
    // list can come back in a detail or play request.
    item.artistId = idOf(artist->albumArtistID());
    item.artistName = textOf(artist->artist());
    item.albumCount = clampedInt32(artist->albumCount());
    item.songCount = clampedInt32(int64_t(artist->songItemCount()));
    out.push_back(std::move(item));
  }
  return out;
}

// The member pointer does two jobs: the Detail type is deduced from it, and it names the field
// that receives itemId.
std::optional<ArtistDetailItem> ArtistResponder::makeDetail(int32_t sourceType, int64_t itemId) {
  return albumListDetail(sourceType, itemId, &ArtistDetailItem::artistId);
}

BaseWatchResponder::MediaItems ArtistResponder::makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType,
                                                                                            int64_t itemId) {
  return albumGrouping(sourceType, QueryItemTypeAlbumArtistID, itemId);
}

// Sampling-rate groups.

BaseWatchResponder::MediaItems SamplingrateResponder::makeMediaItemListWithSourceType(int32_t sourceType) {
  return allItems(sourceType, &BaseMediaQuery::loadSamplingratesWithFilter);
}

std::vector<SamplingrateItem> SamplingrateResponder::makeItemList(int32_t sourceType) {
  std::vector<SamplingrateItem> out;
  for (const auto& group : makeMediaItemListWithSourceType(sourceType)) {
    SamplingrateItem item;
    item.sourceType = sourceType;
    // The group has an id of its own, apart from the rate in samplingrate; the album grouping is
    // filtered by that id, not by the rate.
    item.samplingrateId = idOf(group->samplingrateID());
    item.bitCount = group->bitCount();
    item.samplingrate = clampedInt32(int64_t(group->samplingRate()));
    item.songCount = clampedInt32(int64_t(group->subItemCount()));
    out.push_back(std::move(item));
  }
  return out;
}

std::optional<SamplingrateDetailItem> SamplingrateResponder::makeDetail(int32_t sourceType, int64_t itemId) {
  return albumListDetail(sourceType, itemId, &SamplingrateDetailItem::samplingrateId);
}

BaseWatchResponder::MediaItems SamplingrateResponder::makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType,
                                                                                                  int64_t itemId) {
  return albumGrouping(sourceType, QueryItemTypeSamplingrateGroup, itemId);
}

// Formats.

BaseWatchResponder::MediaItems FormatResponder::makeMediaItemListWithSourceType(int32_t sourceType) {
  return allItems(sourceType, &BaseMediaQuery::loadFormatsWithFilter);
}

std::vector<FormatItem> FormatResponder::makeItemList(int32_t sourceType) {
  std::vector<FormatItem> out;
  for (const auto& format : makeMediaItemListWithSourceType(sourceType)) {
    FormatItem item;
    item.sourceType = sourceType;
    item.formatId = idOf(format->formatID());
    item.formatName = textOf(format->format());
    item.isHighRes = format->isHighReso();
    item.songCount = clampedInt32(int64_t(format->subItemCount()));
    out.push_back(std::move(item));
  }
  return out;
}

std::optional<FormatDetailItem> FormatResponder::makeDetail(int32_t sourceType, int64_t itemId) {
  return albumListDetail(sourceType, itemId, &FormatDetailItem::formatId);
}

BaseWatchResponder::MediaItems FormatResponder::makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType,
                                                                                            int64_t itemId) {
  // The filter type has to match the id that makeItemList puts in formatId; changing one without
  // the other would cut the way from a row to its albums.
  return albumGrouping(sourceType, QueryItemTypeFormat, itemId);
}

// Playlists.

BaseWatchResponder::MediaItems PlaylistResponder::makeMediaItemListWithSourceType(int32_t sourceType) {
  return allItems(sourceType, &BaseMediaQuery::loadPlaylistsWithFilter);
}

std::vector<PlaylistItem> PlaylistResponder::makeItemList(int32_t sourceType) {
  std::vector<PlaylistItem> out;
  for (const auto& playlist : makeMediaItemListWithSourceType(sourceType)) {
    PlaylistItem item;
    item.sourceType = sourceType;
    item.playlistId = idOf(playlist->playlistID());
    item.playlistName = textOf(playlist->playlistTitle());
    item.songCount = clampedInt32(int64_t(playlist->subItemCount()));
    // Assigned without wholeSeconds, unlike an album's length, so the field's own type decides
    // whether the fraction survives.
    item.totalLength = playlist->totalPlaybackDuration();
    out.push_back(std::move(item));
  }
  return out;
}

// Works from the songs alone, without albumListDetail. A playlist that loads but holds no songs
// still gives a detail with an empty list; a missing library or a failed load gives none.
std::optional<PlaylistDetailItem> PlaylistResponder::makeDetail(int32_t sourceType, int64_t itemId) {
  auto songs = loadQuery(sourceType, &BaseMediaQuery::loadSongsWithFilter, QueryItemTypePlaylistID, itemId,
                         QueryItemTypeGroupingTrackOrder);
  if (!songs) return std::nullopt;
  PlaylistDetailItem detail;
  detail.playlistId = itemId;
  detail.songList = makeSongListWithQuery(*songs);
  return detail;
}

// Replaces the base class's walk over albums with a single query. Its filter and grouping match
// those in makeDetail, so the songs to play and the songs listed come in the same order; change
// both together.
BaseWatchResponder::MediaItems PlaylistResponder::makeSongMediaItemListWithSourceType(int32_t sourceType,
                                                                                     int64_t itemId) {
  auto songs = loadQuery(sourceType, &BaseMediaQuery::loadSongsWithFilter, QueryItemTypePlaylistID, itemId,
                         QueryItemTypeGroupingTrackOrder);
  return songs ? songs->allMediaItems() : MediaItems{};
}
