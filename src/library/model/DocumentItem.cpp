/*
 * Presents one database row as a media item: a song, a folder entry or a group row such as an
 * album, artist, genre or playlist. The getters fetch row() and test its concrete type, then
 * return the matching field or a fixed default for the other kinds. Those defaults differ (0, 1,
 * -1, empty text, none), so check the one at hand before relying on it. Artwork goes through
 * assetURL(), which picks one file to stand for a group. An item's inner songs travel apart from
 * the row, in songData(), and encodeData() and decodeData() carry song rows to and from an
 * archive.
 */
#include "library/model/DocumentItem.h"

#include <cstdlib>

#include "library/db/AlbumArtistItemData.h"
#include "library/db/AlbumItemData.h"
#include "library/db/ArtistItemData.h"
#include "library/db/BaseDBItem.h"
#include "library/db/ComposerItemData.h"
#include "library/db/FormatItemData.h"
#include "library/db/GenreItemData.h"
#include "library/db/PlaylistItemData.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SamplingrateItemData.h"
#include "library/db/SongItemData.h"
#include "library/metadata/OvMetaDataAlbum.h"
#include "library/model/DirectoryItemData.h"
#include "library/util/OVUtility.h"
#include "platform/KeyedArchive.h"
#include "platform/Paths.h"

namespace {

// Null for a missing row as well as for another kind, so callers need no check of their own. A
// subclass matches too: a folder entry passes as a SongItemData. The pointer owns nothing; after
// as<Row>(row()) the temporary reference is gone, and the row lives on through the one in data().
template <class Row>
const Row* as(const std::shared_ptr<DatabaseObjectRoot>& row) {
  return dynamic_cast<const Row*>(row.get());
}

std::string text(const SongItemData::Text& t) { return std::string(t); }

// A copy of a decoded cover that the scaler may consume.
std::optional<platform::Image> copyOf(const platform::Image& image) {
  const auto pixels = image.pixels();
  return platform::Image::fromPixels(image.width(), image.height(), platform::Data(pixels.begin(), pixels.end()));
}

}  // namespace

// any_cast matches the stored type exactly: data() has to hold a pointer to DatabaseObjectRoot
// itself. A pointer to a derived row type would read as no row at all.
std::shared_ptr<DatabaseObjectRoot> DocumentItem::row() const {
  const auto* row = std::any_cast<std::shared_ptr<DatabaseObjectRoot>>(&data());
  return row ? *row : nullptr;
}

namespace {

// Paths::documents() reads the environment and creates the folder on every call, too slow for
// each painted row. It depends only on these variables, so it is asked again when one changes.
const std::string& documentsFolder() {
  struct Cached {
    std::string environment;
    std::string folder;
    bool valid = false;
  };
  // One cache per thread, so no lock is needed. The returned reference is for use on the calling
  // thread, and a later call may change the string behind it.
  thread_local Cached cached;
  std::string environment;
  for (const char* name : {"ORVALO_HOME", "XDG_DATA_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    environment += value ? value : "";
    // The terminator keeps neighbouring values apart: "/a" followed by an empty value must not
    // give the same key as an empty value followed by "/a".
    environment += '\0';
  }
  if (!cached.valid || environment != cached.environment) {
    // The folder is asked for before the new key is stored. Should that call throw, the old key
    // stays and the next call asks again.
    cached.folder = platform::Paths::documents().string();
    cached.environment = std::move(environment);
    cached.valid = true;
  }
  return cached.folder;
}

}  // namespace

platform::Url DocumentItem::documentsFileURL(std::string_view relativePath) {
  // An empty path gives an empty URL, not the Documents folder itself, which would otherwise pass
  // for the item's file.
  if (relativePath.empty()) return {};
  std::string path = documentsFolder();
  // "Jazz/a.flac" and "/Jazz/a.flac" both lead to the same file.
  if (relativePath.front() != '/') path += '/';
  path += relativePath;
  return platform::Url::fileUrl(path);
}

// None for a row that is no song, where most of the other ids answer 0.
BaseMediaItem::Number DocumentItem::songID() const {
  if (const auto* song = as<SongItemData>(row())) return song->itemID;
  return std::nullopt;
}

BaseMediaItem::Text DocumentItem::title() const {
  const auto r = row();
  // The folder has to be tested before the song, since it is a SongItemData too. The song branch
  // would return the title field, which the folder's constructor does not fill, instead of the
  // name taken from its path.
  if (const auto* folder = as<DirectoryItemData>(r)) return folder->titleText();
  if (const auto* song = as<SongItemData>(r)) return text(song->title);
  if (const auto* named = as<BaseDBItem>(r)) return named->name;
  return std::string();
}

BaseMediaItem::Text DocumentItem::albumTitle() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return text(song->albumTitle);
  if (const auto* album = as<AlbumItemData>(r)) return album->name;
  return std::string();
}

BaseMediaItem::Number DocumentItem::albumID() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return song->album_id;
  if (const auto* album = as<AlbumItemData>(r)) return album->itemID;
  return 0;
}

BaseMediaItem::Text DocumentItem::artist() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return text(song->artist);
  if (const auto* artist = as<ArtistItemData>(r)) return artist->name;
  return std::string();
}

BaseMediaItem::Number DocumentItem::artistID() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return song->artist_id;
  if (const auto* artist = as<ArtistItemData>(r)) return artist->itemID;
  return 0;
}

BaseMediaItem::Text DocumentItem::albumArtist() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return text(song->albumAritst);
  if (const auto* album = as<AlbumItemData>(r)) return album->album_artist;
  // An artist row gives its name here as well as in artist().
  if (const auto* artist = as<ArtistItemData>(r)) return artist->name;
  return std::string();
}

BaseMediaItem::Number DocumentItem::albumArtistID() const {
  const auto r = row();
  // A song answers 0 even when albumArtist() has a name for it, so 0 does not mean that there is
  // no album artist.
  if (as<SongItemData>(r)) return 0;
  if (const auto* album = as<AlbumItemData>(r)) return album->album_artist_id;
  if (const auto* albumArtist = as<AlbumArtistItemData>(r)) return albumArtist->itemID;
  return 0;
}

BaseMediaItem::Text DocumentItem::genre() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return text(song->genre);
  if (const auto* genre = as<GenreItemData>(r)) return genre->name;
  return std::string();
}

BaseMediaItem::Number DocumentItem::genreID() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return song->genre_id;
  if (const auto* genre = as<GenreItemData>(r)) return genre->itemID;
  return 0;
}

BaseMediaItem::Text DocumentItem::format() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return OvMetaData::getFormatFromTypeID(int32_t(song->format_type));
  if (const auto* format = as<FormatItemData>(r)) return format->name;
  return std::string();
}

// None instead of 0 for other rows, because 0 is one of the format values that bitCount() handles.
BaseMediaItem::Number DocumentItem::formatID() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return song->format_type;
  if (const auto* format = as<FormatItemData>(r)) return format->format_type;
  return std::nullopt;
}

BaseMediaItem::Text DocumentItem::samplingrate() const {
  if (const auto* song = as<SongItemData>(row())) {
    return OvMetaData::samplingrateTitleFromBit(int32_t(song->bit), uint32_t(song->samplingrate));
  }
  return std::string();
}

// Only a group row knows its group; a song answers 0 here, though samplingRate() gives its rate.
BaseMediaItem::Number DocumentItem::samplingrateID() const {
  const auto r = row();
  if (const auto* group = as<SamplingrateItemData>(r)) return group->samplingrate_group;
  return 0;
}

// Songs answer none as well: just composer rows carry the name here.
BaseMediaItem::Text DocumentItem::composer() const {
  if (const auto* composer = as<ComposerItemData>(row())) return composer->name;
  return std::nullopt;
}

BaseMediaItem::Number DocumentItem::composerID() const {
  if (const auto* composer = as<ComposerItemData>(row())) return composer->itemID;
  return 0;
}

double DocumentItem::playbackDuration() const {
  if (const auto* song = as<SongItemData>(row())) return double(song->duration);
  return 0;
}

// Only album and playlist rows hold a sum. A song answers 0; its length comes from
// playbackDuration().
double DocumentItem::totalPlaybackDuration() const {
  const auto r = row();
  if (const auto* album = as<AlbumItemData>(r)) return double(album->song_duration_summery);
  if (const auto* playlist = as<PlaylistItemData>(r)) return double(playlist->song_duration_summery);
  return 0;
}

uint64_t DocumentItem::subItemCount() const {
  const auto r = row();
  if (const auto* album = as<AlbumItemData>(r)) return uint64_t(album->song_count);
  if (const auto* artist = as<ArtistItemData>(r)) return uint64_t(artist->song_count);
  if (const auto* genre = as<GenreItemData>(r)) return uint64_t(genre->song_count);
  if (const auto* composer = as<ComposerItemData>(r)) return uint64_t(composer->song_count);
  if (const auto* group = as<SamplingrateItemData>(r)) return uint64_t(group->song_count);
  if (const auto* format = as<FormatItemData>(r)) return uint64_t(format->song_count);
  if (const auto* playlist = as<PlaylistItemData>(r)) return uint64_t(playlist->song_count);
  return 0;
}

// -1 means that this kind of row keeps no such count, which 0 could not tell from an empty artist.
int64_t DocumentItem::albumCount() const {
  const auto r = row();
  if (const auto* artist = as<ArtistItemData>(r)) return artist->album_count;
  if (const auto* composer = as<ComposerItemData>(r)) return composer->album_count;
  return -1;
}

// Narrower than subItemCount(): a genre row with 12 songs answers 12 there and -1 here.
int64_t DocumentItem::songCount() const {
  const auto r = row();
  if (const auto* artist = as<ArtistItemData>(r)) return artist->song_count;
  if (const auto* composer = as<ComposerItemData>(r)) return composer->song_count;
  if (const auto* album = as<AlbumItemData>(r)) return album->song_count;
  return -1;
}

BaseMediaItem::Number DocumentItem::playlistID() const {
  if (const auto* playlist = as<PlaylistItemData>(row())) return playlist->itemID;
  return 0;
}

BaseMediaItem::Text DocumentItem::playlistTitle() const {
  if (const auto* playlist = as<PlaylistItemData>(row())) return playlist->name;
  return std::string();
}

// Changes the row object in place, so whoever shares the row sees the new name; nothing is written
// to the database here. No title clears the name, and rows other than playlists are left alone.
// The cast is spelled out because as() gives const access.
void DocumentItem::setPlaylistTitle(Text title) {
  const auto r = row();
  if (auto* playlist = dynamic_cast<PlaylistItemData*>(r.get())) playlist->name = title.value_or("");
}

// A song is judged by its own rate and bit depth, while group rows bring a flag of their own.
bool DocumentItem::isHighReso() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) {
    return OVUtility::isHighResoWithSamplingRate(uint32_t(song->samplingrate), int32_t(song->bit));
  }
  if (const auto* group = as<SamplingrateItemData>(r)) return group->isHighresolution;
  if (const auto* format = as<FormatItemData>(r)) return format->isHighresolution;
  return false;
}

// One file stands for the whole row: a song's own, a playlist's first member or the top song of
// another group. Both artwork methods read their cover from it, so a change here changes the
// pictures too.
platform::Url DocumentItem::assetURL() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return documentsFileURL(song->path);
  if (const auto* playlist = as<PlaylistItemData>(r)) {
    // This asks the manager on every call, so a playlist's URL costs more than that of the other
    // rows.
    const auto members = PlaylistMemberItemDataManager::sharedManager().selectPlaylistDataWithPlaylistID(playlist->itemID);
    if (members.empty() || !members.front()) return {};
    const std::string& path = members.front()->path;
    // Imported files are kept relative to Documents; songs of other sources as URL text.
    if (!path.empty() && path.front() != '/') {
      // "/Jazz/a.flac" skips this test. Other text is tried as a URL first and, if it is not a
      // valid one, still ends up as a path below Documents.
      if (auto url = platform::Url::parse(path); url.isValid()) return url;
    }
    return documentsFileURL(path);
  }
  if (const auto* album = as<AlbumItemData>(r)) return documentsFileURL(album->topSongPath);
  if (const auto* artist = as<ArtistItemData>(r)) return documentsFileURL(artist->topSongPath);
  if (const auto* genre = as<GenreItemData>(r)) return documentsFileURL(genre->topSongPath);
  if (const auto* composer = as<ComposerItemData>(r)) return documentsFileURL(composer->topSongPath);
  return {};
}

// A song without a track number answers 0, which the DIDL-Lite description leaves out; rows that
// are no songs answer 1.
uint64_t DocumentItem::albumTrackNumber() const {
  if (const auto* song = as<SongItemData>(row())) return uint64_t(song->track_no);
  return 1;
}

uint64_t DocumentItem::discCount() const {
  if (const auto* artist = as<ArtistItemData>(row())) return uint64_t(artist->album_count);
  return 1;
}

uint64_t DocumentItem::fileSize() const {
  if (const auto* song = as<SongItemData>(row())) return uint64_t(song->filesize);
  return 0;
}

uint32_t DocumentItem::samplingRate() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) return uint32_t(song->samplingrate);
  if (const auto* group = as<SamplingrateItemData>(r)) return uint32_t(group->samplingrate);
  return 0;
}

int32_t DocumentItem::bitCount() const {
  const auto r = row();
  if (const auto* song = as<SongItemData>(r)) {
    // The format decides whether the stored depth counts. A song of format 4 answers 16 whatever
    // its bit field says, one of format 1 with 24 bits answers 24, and an unlisted format such as
    // 7 answers 0.
    switch (song->format_type) {
      case 0: case 1: case 2: case 5: case 6: return int32_t(song->bit);
      case 3: case 4: return 16;  // AAC and MP3 decode to 16 bits
      default: return 0;
    }
  }
  if (const auto* group = as<SamplingrateItemData>(r)) return int32_t(group->bit);
  return 0;
}

BaseMediaItem::Number DocumentItem::bitCountID() const {
  if (const auto* group = as<SamplingrateItemData>(row())) return group->bit;
  return 0;
}

// For a row that is no song, 0 finds an empty entry in protocolInfoForAudioFormat(), whose table
// is filled from 1 on.
int32_t DocumentItem::audioFormat() const {
  if (const auto* song = as<SongItemData>(row())) return int32_t(song->format_type);
  return 0;
}

// None says that the row is no song; a song without lyrics gives empty text.
BaseMediaItem::Text DocumentItem::lyrics() const {
  if (const auto* song = as<SongItemData>(row())) return text(song->lyrics);
  return std::nullopt;
}

int32_t DocumentItem::favorite() const {
  if (const auto* song = as<SongItemData>(row())) return song->favorite;
  return 0;
}

// The same test by which encodeData() picks the rows it archives itself, so a change to one
// condition belongs in the other too.
bool DocumentItem::encodesOnAnyThread() const {
  const auto r = row();
  return as<SongItemData>(r) && !as<DirectoryItemData>(r);
}

bool DocumentItem::isDirectoryItem() const { return as<DirectoryItemData>(row()) != nullptr; }

uint64_t DocumentItem::songItemCount() const {
  // The cast gives null when the item carries no songs or something other than a SongList, and the
  // count is then 0.
  const auto* songs = std::any_cast<SongList>(&songData());
  return songs ? songs->size() : 0;
}

std::shared_ptr<BaseMediaItem> DocumentItem::songItemAtIndex(uint64_t index) const {
  const auto* songs = std::any_cast<SongList>(&songData());
  // With three songs, index 3 is already past the end and gives null, as does an item without
  // songs.
  if (!songs || index >= songs->size()) return nullptr;
  return (*songs)[index];
}

std::optional<platform::Image> DocumentItem::artworkImageWithSize(double width, double height) const {
  const platform::Url url = assetURL();
  if (!url.isValid()) return std::nullopt;
  // The file's metadata is asked for on each call and nothing is kept here, so a caller that
  // paints often should hold on to the result.
  const auto metadata = OvMetaDataAlbum::initWithContentsOfURL(url, true);
  if (!metadata || !metadata->coverArt()) return std::nullopt;
  // Scaling works on a copy, which leaves the cover held by the metadata whole.
  return resizeArtworkImage(copyOf(*metadata->coverArt()), width, height);
}

std::shared_ptr<const MediaItemArtwork> DocumentItem::artwork() const {
  const platform::Url url = assetURL();
  if (!url.isValid()) return nullptr;
  const auto metadata = OvMetaDataAlbum::initWithContentsOfURL(url, true);
  if (!metadata || !metadata->coverArt()) return nullptr;
  // Hands the cover on unscaled, unlike artworkImageWithSize().
  return std::make_shared<MediaItemArtwork>(metadata->coverArt());
}

std::optional<platform::Value> DocumentItem::encodeData(platform::Error* error) const {
  const auto r = row();
  // An item without a row is no failure: the result holds an empty value, and the error is not
  // touched.
  if (!r) return platform::Value();
  // Song rows archive; folder entries and group rows have no archived form.
  if (const auto* song = as<SongItemData>(r); song && !as<DirectoryItemData>(r)) {
    return platform::KeyedArchive::object(SongItemData::kArchiveClassName, song->encodeWithCoder());
  }
  return BaseMediaItem::encodeData(error);
}

std::any DocumentItem::decodeData(const platform::Value& archived) const {
  // An archive of another class gives an empty any, which row() reads as no row.
  if (!platform::KeyedArchive::isObjectOf(archived, SongItemData::kArchiveClassName)) return {};
  auto song = std::make_shared<SongItemData>();
  song->initWithCoder(archived.dictionaryValue());
  // The conversion to the base pointer is needed: row() looks for exactly this type and would not
  // find a pointer to SongItemData.
  return std::shared_ptr<DatabaseObjectRoot>(std::move(song));
}
