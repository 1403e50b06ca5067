// The media query of the imported-file library: each load runs one table manager's select
// over the library database and keeps its rows and sections; rows are handed out as
// DocumentItems on demand. The album-detail load also loads every album's songs; the folder
// load merges a Documents folder's sub-folders into its songs, each section listing its
// folders first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/AudioManagerRoot.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/FormatItemDataManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/SamplingrateItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/DocumentItem.h"

struct iTunesLibrarySource;

class DocumentMediaQuery : public BaseMediaQuery {
 public:
  // Over the library database; a playlist's songs of the Music folder come from the user's
  // Music-folder library.
  DocumentMediaQuery();
  // Over `database`; a playlist's songs of the Music folder come from `musicFolder` (none
  // are listed without it).
  explicit DocumentMediaQuery(DatabaseManager& database,
                              std::shared_ptr<const iTunesLibrarySource> musicFolder = nullptr);

  void initialize() override;

  // A filter that names a playlist and nothing more lists the playlist's members in member
  // order, imported files and songs of the Music folder alike, whole (no first page).
  bool loadSongsWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadAlbumsWithFilter(const BaseMediaQueryFilter& filter) override;
  // From the album-artist table unless the filter first names a track artist (grouping,
  // id or name search) before naming an album artist.
  bool loadArtistsWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadGenresWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadComposersWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadPlaylistsWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadSamplingratesWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadFormatsWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadCompilationWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadFavoriteWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadRecentAddedWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadAlbumsDeitalWithFilter(const BaseMediaQueryFilter& filter) override;
  // False, with nothing loaded, when the filter has no folder text.
  bool loadSongsByDirectoryWithFilter(const BaseMediaQueryFilter& filter) override;
  std::shared_ptr<BaseMediaItem> loadSongWithID(int64_t songID) override;

  uint64_t mediaItemCount() const override { return rows().size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override;
  uint64_t mediaItemInnerCountAtIndex(uint64_t index) const override;
  std::optional<std::string_view> groupNameAtIndex(uint64_t index) const override;
  // The sections of a sectioned result; one section over all rows for a plain list.
  uint64_t mediaQuerySectionCount() const override;
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const override;
  // Every row's item in order, folder entries left out.
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override;
  // The whole library's song list and recently added are laid out from their order and read
  // by blocks of rows as they are needed (see BaseMediaQuery).
  bool hasUnreadRows() const override { return unread_.has_value(); }
  std::shared_ptr<BaseMediaItem> shownItemAtIndex(uint64_t index) override;
  void readRows(uint64_t begin, uint64_t end) override;
  std::function<DatabaseRows()> unreadRowsReader() const override;
  void adoptReadRows(DatabaseRows rows) override;
  void takeReadRows(const BaseMediaQuery& other) override;
  // Artist lists only: drops the row (sections are left as they are).
  void removeMediaItemAtIndex(uint64_t index) override;
  // Sectioned results only, both indexes inside the list: moves the row (sections are left).
  void moveMediaItemAtIndex(uint64_t from, uint64_t to) override;

  // Whether the library holds any song.
  bool songFileExists() const;

  const std::vector<DocumentItem::SongList>& songsOfAlbums() const { return songsOfAlbums_; }
  void setSongsOfAlbums(std::vector<DocumentItem::SongList> songs) { songsOfAlbums_ = std::move(songs); }

 private:
  const DatabaseRows& rows() const;
  void keepSectioned(AudioManagerResult result);
  template <class Rows>
  void keepPlain(const Rows& rows);
  // The playlist a filter names when it names nothing else (groupings aside).
  static std::optional<int64_t> playlistOnlyFilter(const BaseMediaQueryFilter& filter);
  const iTunesLibrarySource* musicFolder();

  // A table manager over the query's database, made on first use and kept: making one
  // checks its table, which costs more than a small list.
  template <class Manager>
  Manager& manager(std::unique_ptr<Manager>& slot) const {
    if (!slot) slot = std::make_unique<Manager>(database_);
    return *slot;
  }

  DatabaseManager& database_;
  std::shared_ptr<const iTunesLibrarySource> musicFolder_;
  bool usesSharedMusicFolder_ = false;
  mutable std::unique_ptr<SongItemDataManager> songs_;
  mutable std::unique_ptr<AlbumItemDataManager> albums_;
  mutable std::unique_ptr<ArtistItemDataManager> artists_;
  mutable std::unique_ptr<AlbumArtistItemDataManager> albumArtists_;
  mutable std::unique_ptr<GenreItemDataManager> genres_;
  mutable std::unique_ptr<ComposerItemDataManager> composers_;
  mutable std::unique_ptr<PlaylistItemDataManager> playlists_;
  mutable std::unique_ptr<SamplingrateItemDataManager> rates_;
  mutable std::unique_ptr<FormatItemDataManager> formats_;
  // Keeps a list laid out from its order, its rows left to read.
  void keepOrder(SongItemDataManager::SongOrder order, bool recent);

  // The order of a list whose rows are not all read (shared with readers on other threads,
  // never changed), and which blocks of rows are read.
  struct Unread {
    std::shared_ptr<const SongItemDataManager::SongOrder> order;
    bool recent = false;
    std::vector<bool> blockRead;
  };
  static constexpr uint64_t kReadBlockRows = 256;
  std::optional<Unread> unread_;
  std::optional<AudioManagerResult> data_;
  bool sectioned_ = false;
  std::vector<DocumentItem::SongList> songsOfAlbums_;
};
