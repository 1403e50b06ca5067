// The contract through which every list screen asks for its rows: load operations per kind
// of row (songs, albums, artists ...) taking a filter, then the rows as media items by index
// and the sections over them. A load replaces the previous result and forgets its items;
// items are made lazily, once per row and load. The base answers empty results; the library
// query and the device-library query fill them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "library/db/DatabaseManager.h"
#include "library/db/MediaQuerySection.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"

class BaseMediaQuery {
 public:
  BaseMediaQuery() = default;
  virtual ~BaseMediaQuery() = default;
  BaseMediaQuery(const BaseMediaQuery&) = delete;
  BaseMediaQuery& operator=(const BaseMediaQuery&) = delete;

  // Drops the result, the filter and the collections and empties the item cache; the query
  // type stays. Every load starts with it.
  virtual void initialize();

  virtual bool loadSongsWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadAlbumsWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadArtistsWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadGenresWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadComposersWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadPlaylistsWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadSamplingratesWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadFormatsWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadCompilationWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadFavoriteWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  virtual bool loadRecentAddedWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  // Albums with their songs.
  virtual bool loadAlbumsDeitalWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }
  // The songs and sub-folders of a Documents folder.
  virtual bool loadSongsByDirectoryWithFilter(const BaseMediaQueryFilter& filter) { return loadNothing(filter); }

  // The base empties the query and keeps a filter of one song-id item; the kinds then load.
  virtual std::shared_ptr<BaseMediaItem> loadSongWithID(int64_t songID);

  virtual uint64_t mediaItemCount() const { return mediaItemCount_; }
  virtual std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) { return nullptr; }
  // The number of songs inside the group row at the index.
  virtual uint64_t mediaItemInnerCountAtIndex(uint64_t index) const { return 0; }
  // The name of the group row at the index (an artist's, an album artist's ...) read where the
  // row keeps it (valid until the next load), without making its item, which may cost a query.
  // None where the row is no named group row or the query keeps no rows of its own.
  virtual std::optional<std::string_view> groupNameAtIndex(uint64_t index) const { return std::nullopt; }
  virtual uint64_t mediaQuerySectionCount() const { return mediaQuerySectionCount_; }
  virtual std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const { return nullptr; }
  virtual std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() { return {}; }
  virtual void removeMediaItemAtIndex(uint64_t index) {}
  virtual void moveMediaItemAtIndex(uint64_t from, uint64_t to) {}

  // At most this many rows from the loads that can stop early (the song and album lists of the
  // library, its favourites, recently added and folders; albums with their songs count albums;
  // 0: every row). Kept across loads. A load
  // that stopped there says so with isCutShort, and its rows and sections are the first of the
  // whole list's, in its order.
  void setRowLimit(uint64_t limit) { rowLimit_ = limit; }
  uint64_t rowLimit() const { return rowLimit_; }
  bool isCutShort() const { return cutShort_; }

  // A whole load may lay its list out (order, sections, each row's title) before it reads the
  // rows themselves: the library's whole song list and recently added, which read every song.
  // A row not read yet is read on the spot by mediaItemAtIndex and allMediaItems; a list that
  // only shows rows takes shownItemAtIndex, which never reads.
  virtual bool hasUnreadRows() const { return false; }
  // The row's item once read; else a stand-in with the row's title alone (no address, so no
  // artwork either), made anew each time and never handed out by mediaItemAtIndex.
  virtual std::shared_ptr<BaseMediaItem> shownItemAtIndex(uint64_t index) { return mediaItemAtIndex(index); }
  // Reads the rows of [begin, end) not read yet, on the calling thread.
  virtual void readRows(uint64_t begin, uint64_t end) {}
  // What reads every row not read yet on another thread while the query is in use: it touches
  // nothing of the query's, and adoptReadRows takes its rows on the query's own thread.
  // Empty when every row is read.
  virtual std::function<DatabaseRows()> unreadRowsReader() const { return {}; }
  virtual void adoptReadRows(DatabaseRows rows) {}
  // Takes the rows `other` has read where it lists the same song at the same place (a first
  // page of this very load shown before the whole list).
  virtual void takeReadRows(const BaseMediaQuery& other) {}

  // 0 a plain list; 1 after an album-detail load (album items carry their songs).
  int64_t queryType() const { return queryType_; }
  void setQueryType(int64_t type) { queryType_ = type; }
  const std::shared_ptr<BaseMediaQueryFilter>& filter() const { return filter_; }

 protected:
  bool loadNothing(const BaseMediaQueryFilter& filter);
  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) { filter_ = std::move(filter); }
  void setCutShort(bool cut) { cutShort_ = cut; }

  std::map<uint64_t, std::shared_ptr<BaseMediaItem>> cacheMediaItems;
  // Group rows of lists whose rows can be removed (the artist lists).
  std::optional<DatabaseRows> collections;

 private:
  int64_t queryType_ = 0;
  std::shared_ptr<BaseMediaQueryFilter> filter_;
  uint64_t mediaItemCount_ = 0;
  uint64_t mediaQuerySectionCount_ = 0;
  uint64_t rowLimit_ = 0;
  bool cutShort_ = false;
};
