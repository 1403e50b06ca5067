// The media query of the device music library, answered from the Music-folder index
// (MusicFolderLibrary). Each load makes one query over the index: a kind of row with its
// grouping (songs by title, albums, artists, album artists, genres, composers, compilations,
// playlists; the song lists, the album list and an album artist's albums stop at the row
// limit), the restrictions to what can play (no song of the folder is a cloud item, the
// index holds no protected ".m4p" file and every indexed song is music, so they take nothing
// away) and the filter's query items translated into predicates on the songs: song, album,
// artist, album-artist, genre, playlist and composer ids, media type, compilation, and "name
// contains" for album, artist, album artist and title; other item types are ignored. A
// grouping item of the filter replaces the kind's grouping. Rows are collections: a group row
// with its matching songs, or one song, sectioned by the initial of the row's name. A song
// load for one playlist answers the playlist's songs in playlist order, without sections.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "library/db/AudioManagerRoot.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/iTunesItem.h"

class MusicFolderLibrary;

class iTunesMediaQuery : public BaseMediaQuery {
 public:
  // The platform's grouping values.
  enum Grouping : int64_t {
    kGroupingTitle = 0,
    kGroupingAlbum = 1,
    kGroupingArtist = 2,
    kGroupingAlbumArtist = 3,
    kGroupingComposer = 4,
    kGroupingGenre = 5,
    kGroupingPlaylist = 6,
    kGroupingPodcastTitle = 7,
  };
  // The media type of music; every indexed song has it.
  static constexpr int64_t kMediaTypeMusic = 1;

  // A query over the user's Music-folder library.
  iTunesMediaQuery();
  explicit iTunesMediaQuery(MusicFolderLibrary& library);
  explicit iTunesMediaQuery(std::shared_ptr<const iTunesLibrarySource> source);

  void initialize() override;

  bool loadSongsWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadAlbumsWithFilter(const BaseMediaQueryFilter& filter) override;
  // Album artists, or track artists when the filter asks for them (asksForTrackArtists).
  bool loadArtistsWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadGenresWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadComposersWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadPlaylistsWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadCompilationWithFilter(const BaseMediaQueryFilter& filter) override;
  bool loadAlbumsDeitalWithFilter(const BaseMediaQueryFilter& filter) override;
  std::shared_ptr<BaseMediaItem> loadSongWithID(int64_t songID) override;

  uint64_t mediaItemCount() const override;
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override;
  uint64_t mediaItemInnerCountAtIndex(uint64_t index) const override;
  std::optional<std::string_view> groupNameAtIndex(uint64_t index) const override;
  uint64_t mediaQuerySectionCount() const override;
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const override;
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override;
  void removeMediaItemAtIndex(uint64_t index) override;

  using BaseMediaQuery::setFilter;
  // The filter translation applied to the current query, which is then read again.
  void setFilter(const BaseMediaQueryFilter& filter);

  // The grouping of the current query; none after a playlist song load or before any load.
  std::optional<int64_t> grouping() const;
  const std::shared_ptr<const iTunesLibrarySource>& source() const { return source_; }

 private:
  // One row of a query: a group row (or a song row for the title grouping) and, when known,
  // how many of the query's songs it holds (-1: its group row's own song count applies).
  struct Entry {
    std::shared_ptr<DatabaseObjectRoot> row;
    int64_t songCount = -1;
  };
  // The query a load makes: its grouping, its predicates (the translated filter) and the
  // collections and sections it gives.
  struct Query {
    int64_t grouping = kGroupingTitle;
    bool trackOrder = false;
    BaseMediaQueryFilter predicates;
    bool matchesNothing = false;
    std::vector<Entry> collections;
    std::vector<std::shared_ptr<MediaQuerySection>> sections;
    // A first page (the row limit) that stopped before the end.
    bool cutShort = false;
  };

  // Makes the query of a load: `grouping` unless the filter's grouping replaces it; `extra`
  // predicates are the kind's own (compilations).
  void makeQuery(int64_t grouping, const BaseMediaQueryFilter& filter,
                 const std::vector<std::shared_ptr<QueryItem>>& extra = {});
  // The filter translation: the predicates and the grouping of `query`.
  static void translateFilter(Query& query, const BaseMediaQueryFilter& filter);
  void run(Query& query) const;
  // The songs of one collection of the current query.
  std::vector<std::shared_ptr<SongItemData>> songsOf(const Entry& entry) const;
  std::shared_ptr<iTunesMediaCollection> collectionAt(uint64_t index) const;

  std::shared_ptr<const iTunesLibrarySource> source_;
  std::optional<Query> query_;
  std::optional<std::vector<std::shared_ptr<SongItemData>>> playlistItems_;
};
