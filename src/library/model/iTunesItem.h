// A media item of the device music library, which on this desktop is the index of the user's
// Music folder (MusicFolderLibrary). Its source is one indexed song (an item) or a collection
// of songs (an album, artist, album artist, genre, composer, compilation or playlist group of
// a query); a collection answers with the values of its representative item, its first song.
// Getters read the rows at the time of the call; the texts of a missing or empty title, album,
// artist, album artist, genre and playlist name are the localised unknown texts. Persistent
// ids are the rows' ids, which stay while the file stays. The summed duration, the song count
// and the lyrics are kept once computed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/db/DatabaseObjectRoot.h"
#include "library/db/SongItemData.h"
#include "library/model/BaseMediaItem.h"

class DatabaseManager;
class iTunesMediaQuery;

// What the items of one library need besides their rows: the database, for the names a song
// row does not carry, and the folder the rows' paths lie in.
struct iTunesLibrarySource {
  DatabaseManager* database = nullptr;  // not owned; outlives the items
  std::filesystem::path musicFolder;
  // The folders the library's last build could not read (full paths; the Music folder alone
  // when it could not be read itself); none when not known.
  std::function<std::vector<std::string>()> unreadableFolders;
};

// A group of indexed songs: the group's row (an album, artist, album-artist, genre or composer
// row, or a playlist row; none for a one-song collection) and its songs, in collection order.
struct iTunesMediaCollection {
  std::shared_ptr<DatabaseObjectRoot> group;
  std::vector<std::shared_ptr<SongItemData>> items;
  std::shared_ptr<SongItemData> representativeItem() const { return items.empty() ? nullptr : items.front(); }
};

class iTunesItem : public BaseMediaItem {
 public:
  static constexpr const char* kArchiveClassName = "iTunesItem";
  static constexpr const char* kCollectionArchiveClassName = "iTunesMediaCollection";

  // An item of the user's Music-folder library with no source yet (what an archive is decoded
  // into).
  iTunesItem() = default;
  // An item over a song, or over a collection (with, for an album of the album-detail list,
  // the query loaded with its songs).
  iTunesItem(std::shared_ptr<const iTunesLibrarySource> library, std::shared_ptr<SongItemData> song);
  iTunesItem(std::shared_ptr<const iTunesLibrarySource> library,
             std::shared_ptr<iTunesMediaCollection> collection,
             std::shared_ptr<iTunesMediaQuery> songs = nullptr);

  const char* archiveClassName() const override { return kArchiveClassName; }
  // The song the getters read: the item itself or the collection's representative item.
  std::shared_ptr<SongItemData> entry() const;
  std::shared_ptr<iTunesMediaCollection> collection() const;

  Number songID() const override;
  Text title() const override;
  Text albumTitle() const override;
  Number albumID() const override;
  Text artist() const override;
  Number artistID() const override;
  Text albumArtist() const override;
  Number albumArtistID() const override;
  Text genre() const override;
  Number genreID() const override;
  Text composer() const override;
  Number composerID() const override;
  double playbackDuration() const override;
  uint64_t albumTrackNumber() const override;
  uint64_t albumTrackCount() const override;
  uint64_t discNumber() const override;
  uint64_t discCount() const override;
  platform::Url assetURL() const override;
  std::shared_ptr<const MediaItemArtwork> artwork() const override;
  Number playlistID() const override;
  Text playlistTitle() const override;
  bool isCloudItem() const override { return false; }

  double totalPlaybackDuration() const override;
  uint64_t subItemCount() const override;
  uint64_t songItemCount() const override;
  std::shared_ptr<BaseMediaItem> songItemAtIndex(uint64_t index) const override;
  Text lyrics() const override;
  std::optional<platform::Image> artworkImageWithSize(double width, double height) const override;
  bool isNeedMetadataForArtwork() const { return false; }

 protected:
  // A song archives as its row, a collection as its songs' rows (its group row is not kept).
  std::optional<platform::Value> encodeData(platform::Error* error) const override;
  std::any decodeData(const platform::Value& archived) const override;

 private:
  // The item's library: the one it was made with, else (an item read from an archive) the
  // user's Music folder without a database.
  const iTunesLibrarySource* library() const;

  std::shared_ptr<const iTunesLibrarySource> library_;
  mutable double totalPlaybackDurationCache_ = 0;
  mutable int64_t subItemCountCache_ = -1;
  mutable std::optional<std::string> lyricsCache_;
  mutable std::shared_ptr<const iTunesLibrarySource> restoredLibrary_;
};
