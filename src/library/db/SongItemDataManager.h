// The song table tblSong: one row per audio file of the imported-file library, keyed by its
// path relative to Documents. Owns the build's insert and update, the sectioned song list
// under every filter (album, artist, genre, composer, format, sampling rate, favorites,
// compilations, a folder, name searches), the songs of a playlist, the track-order list, the
// recently-added list grouped by day, the lookups by path, the song count, and the two
// migrations that add the lyrics and favorite columns to an older database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/db/AudioManagerRoot.h"
#include "library/db/SongItemData.h"
#include "library/db/SongRecord.h"

class SongItemDataManager : public AudioManagerRoot {
 public:
  // The date format key of the recently-added sections (a date to the day).
  static constexpr const char* kRecentlyAddedDateKey = "IDS_LBL_RECENTLY_ADDED_DATE";

  static SongItemDataManager& sharedManager();
  explicit SongItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblSong"; }

  // Whether tblSong has the lyrics / favorite column.
  bool existLyricsColumn();
  bool existFavoriteColumn();
  // Adds the column when it is missing; true when it exists afterwards (running twice, or
  // beside another caller, changes nothing).
  bool addLyricsColumnIfNeeds();
  bool addFavoriteColumnIfNeeds();

  // The song list. Reads SongID, AlbumID, ArtistID, AlbumArtistID, GenreID, PlaylistID,
  // Format, SamplingrateGroup, ComposerID, Favorite, GroupingTrackOrder, AlbumLike,
  // ArtistLike, AlbumArtistLike, TitleLike, Directory and Compilation; every condition applies together. With
  // a PlaylistID the playlist's songs in member order, with GroupingTrackOrder the songs by
  // track number (both without sections); otherwise sectioned by title. An empty filter is
  // the whole library. A filter holding a non-integer id gives an empty list.
  AudioManagerResult selectSongDataWithFilter(const QueryItemArray& filter);
  // The first `limit` rows of the same list, in the same order, with the sections over them
  // (the last one cut where the rows end): what a screen shows before the whole list is in.
  AudioManagerResult selectSongDataWithFilter(const QueryItemArray& filter, size_t limit);

  // Every song, newest first, in one section per day added (titled by the day's text of
  // IDS_LBL_RECENTLY_ADDED_DATE). The filter is not read.
  AudioManagerResult selectRecentDataWithFilter(const QueryItemArray& filter);
  // Its first `limit` rows, read newest first down the date-added index, with their sections.
  AudioManagerResult selectRecentDataWithFilter(const QueryItemArray& filter, size_t limit);

  // A whole list's order without its rows: each song's id and title in list order, and the
  // list's sections. Read from the title index (or the date column) alone, it is what a list
  // needs to lay out every row; the rows themselves are read by id as they are needed.
  struct SongOrder {
    std::vector<int64_t> ids;
    std::vector<std::shared_ptr<MediaQuerySection>> sections;
    // The titles as they were read, and where each row's title stands among them.
    std::string titles;
    std::vector<uint32_t> titleEnds;
    std::vector<uint32_t> titleOfRow;
    std::string_view titleAt(size_t index) const;

    SongOrder() = default;
    SongOrder(SongOrder&&) = default;
    SongOrder& operator=(SongOrder&&) = default;
    // Its buffers go back to be used by the next order.
    ~SongOrder();
  };
  // The order of selectSongDataWithFilter(filter)'s list, or nothing where that list is not
  // the whole library's (a filter narrows it) or the read failed: read that list whole then.
  std::optional<SongOrder> selectSongOrderWithFilter(const QueryItemArray& filter);
  // The order of selectRecentDataWithFilter's list; nothing when the read failed.
  std::optional<SongOrder> selectRecentOrder();
  // The song rows of the ids, with their joined names, in the ids' order; null for an id
  // without a song. Empty when the read failed.
  DatabaseRows selectSongsWithIDs(std::span<const int64_t> ids) const;

  // The song with the path (the Documents folder's path removed wherever it occurs): only
  // its id / its id, title, path and duration; nothing when there is none.
  std::shared_ptr<SongItemData> selectSongDataFromPath(std::string_view path);
  std::shared_ptr<SongItemData> selectSongDataFromPathForImport(std::string_view path);
  // The whole song row of a relative path, with its joined names.
  std::shared_ptr<SongItemData> selectSongDataForPlayFromPath(std::string_view relativePath);

  // Number of songs, -1 on failure.
  int64_t getSelectSongcount();
  // Whether a song row exists (false on failure): one row looked at, where a count reads them all.
  bool songExists();

  // Inserts the file unless its path is present: the new row id, 0 when present, -1 on
  // failure. The name rows (album, artist, composer, genre) must exist; a missing one
  // leaves that id NULL.
  int64_t addDataFromDocumentData(const SongRecord& record);
  // Rewrites the row with the record's path (keeping date_added, setting the record's
  // favorite): 0 on success, -1 on failure.
  int64_t updateDataFromDocumentData(const SongRecord& record);

  // The columns every song select returns, and the name joins after "FROM tblSong".
  static const std::string& songColumns();
  // songColumns without the joined names: tblSong's own columns.
  static const std::string& songTableColumns();
  static const std::string& songNameJoins();

 private:
  // The conditions of a song filter, all joined by AND, with their bound values.
  struct SongCondition {
    std::string text;  // "" or "a AND b ..."
    SqlBindTypes types;
    SqlBindValues values;
    bool playlist = false;
    bool trackOrder = false;
    bool directory = false;

    void add(const std::string& condition) {
      if (!text.empty()) text += " AND ";
      text += condition;
    }
    void add(const std::string& condition, const std::string& type, platform::Value value) {
      add(condition);
      types.push_back(type);
      values.push_back(std::move(value));
    }
    // " WHERE <conditions>" / " WHERE <conditions> AND (<extra>)" / " WHERE <extra>" / "".
    std::string where(const std::string& extra = {}) const {
      if (text.empty()) return extra.empty() ? std::string() : " WHERE " + extra;
      return " WHERE " + text + (extra.empty() ? std::string() : " AND (" + extra + ")");
    }
  };
  // Reads the filter's conditions; false when an id item's value is not an integer.
  static bool readSongFilter(const QueryItemArray& filter, SongCondition& condition);
  AudioManagerResult selectSectionedSongs(const SongCondition& condition);
  // The recently-added list, or its first `limit` rows.
  AudioManagerResult selectRecentSongs(std::optional<size_t> limit);
  // The sectioned list's first `limit` rows: their ids picked by one ordered statement over the
  // song table alone, then only those rows read with their names.
  AudioManagerResult selectSectionedSongsPage(const SongCondition& condition, size_t limit);
  // The song rows of a statement, the column positions found once; `each` sees every row.
  DatabaseRows selectSongs(
      const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
      const std::function<void(sqlite3_stmt*, const SongItemData&)>& each = {}) const;
  // Rows of the title-ordered whole library that share a section clause and an initial.
  struct KeyRun {
    size_t clause = 0;
    std::string text;  // the initial, "" for NULL
    size_t count = 0;
  };
  struct WholeLibrary {
    DatabaseRows rows;
    std::vector<KeyRun> runs;    // in title order
    std::vector<int64_t> added;  // newest first: when each row was added
  };
  // Every song whose title initial falls in one of `clauses` (under the first it matches),
  // read side by side over ranges of ids with the joined names taken from the name tables
  // read once, then sorted in memory as the statements would: by clause, initial, title and
  // id, or newest first (date_added, then id, descending). Nothing when a read failed.
  std::optional<WholeLibrary> selectWholeLibrary(const std::vector<std::string>& clauses,
                                                 bool newestFirst) const;
  // About how many songs the table holds, found without reading them (room made at once).
  size_t likelySongRows() const;
  bool existColumn(std::string_view column);
  bool addColumnIfNeeds(std::string_view column, std::string_view type);
  std::string documentsPath() const;

  std::string albumIDSelect_;  // the id sub-selects of the insert and update
  std::string artistIDSelect_;
  std::string composerIDSelect_;
  std::string genreIDSelect_;
};
