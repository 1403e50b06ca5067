/*
 * Answers a media item's getters from indexed song rows. The base item's data holds either a
 * shared song row or a shared collection, and entry() reduces both to one song that most getters
 * read; a missing entry ends in an unknown label, an empty optional or 0. Values that the song row
 * lacks are fetched from the database by id, and artwork is read from the file that assetURL()
 * names. Archiving writes the same two kinds of data, and an item read back works without a
 * database through library().
 */
#include "library/model/iTunesItem.h"

#include <cmath>

#include "library/db/AlbumItemData.h"
#include "library/db/DatabaseManager.h"
#include "library/db/PlaylistItemData.h"
#include "library/metadata/OvMetaDataAlbum.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLocation.h"
#include "platform/KeyedArchive.h"
#include "platform/LocalizedString.h"

namespace {

using Text = BaseMediaItem::Text;
using Number = BaseMediaItem::Number;

// Null stands for an item without an entry, so callers need no separate branch: no song and an
// empty text both give the localised label for `key`.
Text orUnknown(const SongItemData::Text* value, const char* key) {
  if (value && !value->empty()) return std::string(*value);
  return platform::localizedString(key);
}

// An id of 0 or below counts as no id, so callers get an empty optional instead of a number that
// names no row.
Number idOf(int64_t id) { return id > 0 ? Number(id) : std::nullopt; }

// Builds a second image with its own pixel buffer, for passing on an image that someone else still
// owns.
std::optional<platform::Image> copyOf(const platform::Image& image) {
  const auto pixels = image.pixels();
  return platform::Image::fromPixels(image.width(), image.height(), platform::Data(pixels.begin(), pixels.end()));
}

// One integer or text of the first row of a statement with one bound id.
template <class T>
std::optional<T> selectOne(DatabaseManager* database, const std::string& sql, int64_t id) {
  if (!database) return std::nullopt;
  std::optional<T> found;
  database->executeSelect(sql, {std::string(SQLBINDTYPE_LONG)}, {platform::Value(id)}, [&](sqlite3_stmt* stmt) {
    // Rows after the first value found are ignored, and a NULL column leaves the result empty,
    // just as when no row matches.
    if (found || sqlite3_column_type(stmt, 0) == SQLITE_NULL) return;
    if constexpr (std::is_same_v<T, int64_t>) {
      found = sqlite3_column_int64(stmt, 0);
    } else {
      // SQLite owns this text and may free it at the next step of the statement, so it is copied
      // into a string at once.
      found = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
  });
  return found;
}

}  // namespace

// The type stored here matters: std::any_cast matches exactly, so entry() and encodeData() find
// the song only as a std::shared_ptr<SongItemData>.
iTunesItem::iTunesItem(std::shared_ptr<const iTunesLibrarySource> library, std::shared_ptr<SongItemData> song)
    : BaseMediaItem(std::any(std::move(song))), library_(std::move(library)) {}

// A null query is stored as an empty std::any, and songItemCount() then answers 0.
iTunesItem::iTunesItem(std::shared_ptr<const iTunesLibrarySource> library,
                       std::shared_ptr<iTunesMediaCollection> collection, std::shared_ptr<iTunesMediaQuery> songs)
    : BaseMediaItem(std::any(std::move(collection)), songs ? std::any(std::move(songs)) : std::any()),
      library_(std::move(library)) {}

const iTunesLibrarySource* iTunesItem::library() const {
  if (library_) return library_.get();
  // An item read back from an archive: its file is in the user's Music folder; without a
  // database its names not on the song row are the archived ones.
  if (!restoredLibrary_) {
    auto source = std::make_shared<iTunesLibrarySource>();
    // Without a known Music folder the path is empty, and assetURL() then returns an invalid URL
    // instead of one built from the row's path alone.
    source->musicFolder = MusicFolderLocation::musicFolder().value_or(std::filesystem::path());
    restoredLibrary_ = std::move(source);
  }
  return restoredLibrary_.get();
}

// Tries the two kinds of data in turn. A stored but null song archives as a null value, and data
// of another kind is left to the base class.
std::optional<platform::Value> iTunesItem::encodeData(platform::Error* error) const {
  if (const auto* song = std::any_cast<std::shared_ptr<SongItemData>>(&data())) {
    if (!*song) return platform::Value();
    return platform::KeyedArchive::object(SongItemData::kArchiveClassName, (*song)->encodeWithCoder());
  }
  if (const auto c = collection()) {
    platform::Array items;
    // Each row is dereferenced, so a collection must hold no null songs; decodeData() keeps to
    // this by skipping elements it cannot read.
    for (const auto& song : c->items)
      items.push_back(platform::KeyedArchive::object(SongItemData::kArchiveClassName, song->encodeWithCoder()));
    platform::Dictionary properties;
    properties["items"] = platform::Value(std::move(items));
    return platform::KeyedArchive::object(kCollectionArchiveClassName, std::move(properties));
  }
  return BaseMediaItem::encodeData(error);
}

// The reverse of encodeData(): the class name in the archive decides between a song and a
// collection. An unknown value gives empty data, so entry() is null and the text getters fall back
// to their labels. A restored collection has no group row, hence no playlist id.
std::any iTunesItem::decodeData(const platform::Value& archived) const {
  const auto songOf = [](const platform::Value& value) -> std::shared_ptr<SongItemData> {
    if (!platform::KeyedArchive::isObjectOf(value, SongItemData::kArchiveClassName)) return nullptr;
    auto song = std::make_shared<SongItemData>();
    song->initWithCoder(value.dictionaryValue());
    return song;
  };
  if (platform::KeyedArchive::isObjectOf(archived, SongItemData::kArchiveClassName)) return songOf(archived);
  if (!platform::KeyedArchive::isObjectOf(archived, kCollectionArchiveClassName)) return {};
  auto collection = std::make_shared<iTunesMediaCollection>();
  if (const auto& items = archived["items"]; items.isArray())
    for (const auto& value : items.arrayValue())
      if (auto song = songOf(value)) collection->items.push_back(std::move(song));
  return collection;
}

std::shared_ptr<iTunesMediaCollection> iTunesItem::collection() const {
  const auto* collection = std::any_cast<std::shared_ptr<iTunesMediaCollection>>(&data());
  return collection ? *collection : nullptr;
}

// The one place that decides which song speaks for the item. It returns null for an empty
// collection or for no data, so callers must check before reading a row.
std::shared_ptr<SongItemData> iTunesItem::entry() const {
  if (const auto* song = std::any_cast<std::shared_ptr<SongItemData>>(&data())) return *song;
  if (const auto c = collection()) return c->representativeItem();
  return nullptr;
}

// Unlike the other ids this one skips idOf(), so the row's id is passed on as it stands.
Number iTunesItem::songID() const {
  const auto e = entry();
  return e ? Number(e->itemID) : std::nullopt;
}

Text iTunesItem::title() const {
  const auto e = entry();
  return orUnknown(e ? &e->title : nullptr, "IDS_UNKNOWN_TITLE");
}

Text iTunesItem::albumTitle() const {
  const auto e = entry();
  return orUnknown(e ? &e->albumTitle : nullptr, "IDS_UNKNOWN_ALBUM");
}

Number iTunesItem::albumID() const {
  const auto e = entry();
  return e ? idOf(e->album_id) : std::nullopt;
}

Text iTunesItem::artist() const {
  const auto e = entry();
  return orUnknown(e ? &e->artist : nullptr, "IDS_UNKNOWN_ARTIST");
}

Number iTunesItem::artistID() const {
  const auto e = entry();
  return e ? idOf(e->artist_id) : std::nullopt;
}

Text iTunesItem::albumArtist() const {
  const auto e = entry();
  return orUnknown(e ? &e->albumAritst : nullptr, "IDS_UNKNOWN_ALBUMARTIST");
}

Number iTunesItem::albumArtistID() const {
  const auto e = entry();
  if (!e || !library()) return std::nullopt;
  // A restored item has no database to ask, so the base class answers instead; composer() does the
  // same.
  if (!library()->database) return BaseMediaItem::albumArtistID();
  // Albums carry their album artist; a song row reaches it through its album.
  const auto id = selectOne<int64_t>(library()->database, "SELECT album_artist_id FROM tblAlbum WHERE id = ?", e->album_id);
  return id ? idOf(*id) : std::nullopt;
}

Text iTunesItem::genre() const {
  const auto e = entry();
  return orUnknown(e ? &e->genre : nullptr, "IDS_UNKNOWN_GENRE");
}

Number iTunesItem::genreID() const {
  const auto e = entry();
  return e ? idOf(e->genre_id) : std::nullopt;
}

Text iTunesItem::composer() const {
  const auto e = entry();
  if (!e || !library()) return std::nullopt;
  if (!library()->database) return BaseMediaItem::composer();
  auto name = selectOne<std::string>(library()->database, "SELECT name FROM tblComposer WHERE id = ?", e->composer_id);
  // The index files a song without a composer under the unknown composer's display name; the
  // song itself has none.
  if (!name || name->empty() || *name == platform::localizedString("IDS_UNKNOWN_COMPOSER")) return std::nullopt;
  return name;
}

Number iTunesItem::composerID() const {
  const auto e = entry();
  return e ? idOf(e->composer_id) : std::nullopt;
}

// For a collection this is the first song's duration; the sum over its songs comes from
// totalPlaybackDuration().
double iTunesItem::playbackDuration() const {
  const auto e = entry();
  return e ? static_cast<double>(e->duration) : 0;
}

uint64_t iTunesItem::albumTrackNumber() const {
  const auto e = entry();
  // The check comes before the cast because a negative number would turn into a huge unsigned one.
  return e && e->track_no > 0 ? static_cast<uint64_t>(e->track_no) : 0;
}

// The Music folder stands in for the device's library, and its index holds what the tag reader
// reads of a file: the track number, but no track total, disc number or disc count.
uint64_t iTunesItem::albumTrackCount() const { return 0; }
uint64_t iTunesItem::discNumber() const { return 0; }
uint64_t iTunesItem::discCount() const { return 0; }

platform::Url iTunesItem::assetURL() const {
  const auto e = entry();
  if (!e || !library() || e->path.empty() || library()->musicFolder.empty()) return {};
  std::string full = library()->musicFolder.string();
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // Folder and row path are joined without a separator, so the row's path must begin with a slash:
  // "/home/u/Music/" loses its last slash and "/A/b.flac" is appended, giving
  // "/home/u/Music/A/b.flac".
  return platform::Url::fileUrl(full + std::string(e->path));
}

// Opens the song's file on each call and keeps nothing, so a caller that draws repeatedly should
// hold on to the result.
std::shared_ptr<const MediaItemArtwork> iTunesItem::artwork() const {
  const platform::Url url = assetURL();
  if (!url.isValid()) return nullptr;
  const auto metadata = OvMetaDataAlbum::initWithContentsOfURL(url, true);
  if (!metadata || !metadata->coverArt()) return nullptr;
  return std::make_shared<MediaItemArtwork>(metadata->coverArt());
}

std::optional<platform::Image> iTunesItem::artworkImageWithSize(double width, double height) const {
  const auto art = artwork();
  if (!art) return std::nullopt;
  // Asks for the picture at its own bounds, so the scaling happens once, in resizeArtworkImage().
  // The image belongs to `art`, hence the copy.
  const auto& image = art->imageWithSize(art->boundsWidth(), art->boundsHeight());
  if (!image) return std::nullopt;
  return resizeArtworkImage(copyOf(*image), width, height);
}

Number iTunesItem::playlistID() const {
  const auto c = collection();
  if (!c) return std::nullopt;
  // The cast gives null for a missing group as well as for an album or artist row, so one check
  // covers both.
  if (const auto* playlist = dynamic_cast<const PlaylistItemData*>(c->group.get())) return playlist->itemID;
  return std::nullopt;
}

// A collection that is not a playlist also gets the unknown-playlist label; only an item without a
// collection has no title here.
Text iTunesItem::playlistTitle() const {
  const auto c = collection();
  if (!c) return std::nullopt;
  const auto* playlist = dynamic_cast<const PlaylistItemData*>(c->group.get());
  if (playlist && !playlist->name.empty()) return playlist->name;
  return platform::localizedString("IDS_UNKNOWN_PLAYLIST");
}

double iTunesItem::totalPlaybackDuration() const {
  // 0 means not computed yet, so a sum of 0 is worked out again on the next call. It also lets the
  // loop below add straight into the cache, which starts from 0. Durations are rounded up one by
  // one, before adding.
  if (totalPlaybackDurationCache_ > 0) return totalPlaybackDurationCache_;
  // No song of the Music folder is a cloud item: every one counts.
  if (const auto c = collection()) {
    for (const auto& song : c->items) totalPlaybackDurationCache_ += std::ceil(static_cast<double>(song->duration));
  } else if (const auto e = entry()) {
    totalPlaybackDurationCache_ = std::ceil(static_cast<double>(e->duration));
  }
  return totalPlaybackDurationCache_;
}

uint64_t iTunesItem::subItemCount() const {
  // -1 marks a count not yet taken, which lets a real 0 be kept. A single song has no collection
  // and counts 0 sub-items.
  if (subItemCountCache_ >= 0) return static_cast<uint64_t>(subItemCountCache_);
  subItemCountCache_ = 0;
  if (const auto c = collection()) subItemCountCache_ = static_cast<int64_t>(c->items.size());
  return static_cast<uint64_t>(subItemCountCache_);
}

// Counts the rows of the attached song query, not the collection's own songs; that is
// subItemCount(). Without such a query the answer is 0.
uint64_t iTunesItem::songItemCount() const {
  const auto* songs = std::any_cast<std::shared_ptr<iTunesMediaQuery>>(&songData());
  return songs && *songs ? (*songs)->mediaItemCount() : 0;
}

std::shared_ptr<BaseMediaItem> iTunesItem::songItemAtIndex(uint64_t index) const {
  const auto* songs = std::any_cast<std::shared_ptr<iTunesMediaQuery>>(&songData());
  return songs && *songs ? (*songs)->mediaItemAtIndex(index) : nullptr;
}

// Looks in the cache, then in what the base item holds, then in the indexed row. Only the row's
// text is cached here, and it is used only if the item has a valid file URL.
Text iTunesItem::lyrics() const {
  if (lyricsCache_) return lyricsCache_;
  if (const auto stored = BaseMediaItem::lyrics()) return stored;
  // The lyrics of the song's file, as the index read them from its tags.
  const auto e = entry();
  if (!e || !assetURL().isValid() || e->lyrics.empty()) return std::nullopt;
  lyricsCache_ = std::string(e->lyrics);
  return lyricsCache_;
}
