// The watch companion's answers from the libraries: one responder per kind of list (albums,
// album artists, sampling-rate groups, formats, playlists) builds that list's records, its detail
// record and the songs to play for one of its rows, through new media queries of the device's
// music library (source 0) or the imported-file library (source 1). Stateless; made per request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "extras/watch/WatchPayloadItems.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"

enum WatchQueryType : int32_t {
  WatchQueryTypePlaylist = 0,
  WatchQueryTypeAlbum = 1,
  WatchQueryTypeArtist = 2,
  WatchQueryTypeSamplingrate = 3,
  WatchQueryTypeFormat = 4,
};

class BaseWatchResponder {
 public:
  using MediaItems = std::vector<std::shared_ptr<BaseMediaItem>>;
  // A new query of the library a source type names; null for any other value.
  using QueryFactory = std::function<std::unique_ptr<BaseMediaQuery>(int32_t sourceType)>;

  explicit BaseWatchResponder(QueryFactory factory);
  virtual ~BaseWatchResponder() = default;

  // iTunesMediaQuery for 0, DocumentMediaQuery for 1.
  static std::unique_ptr<BaseMediaQuery> createLibraryQuery(int32_t sourceType);
  // The responder of a WatchQueryType; null out of range.
  static std::unique_ptr<BaseWatchResponder> responderForQueryType(int32_t queryType, QueryFactory factory);

  std::unique_ptr<BaseMediaQuery> createMediaQueryWithSourceType(int32_t sourceType) const;
  // Each kind also answers makeItemList (its list records, in query order) and makeDetail (its
  // detail record; nullopt for an id without albums), typed by kind.
  virtual MediaItems makeMediaItemListWithSourceType(int32_t sourceType) = 0;
  // The albums that belong to the id, each with its songs.
  virtual MediaItems makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType, int64_t itemId);
  // Every song of those albums, album by album, each in track order.
  virtual MediaItems makeSongMediaItemListWithSourceType(int32_t sourceType, int64_t itemId);
  std::vector<SongItem> makeSongListWithQuery(BaseMediaQuery& query) const;

 protected:
  // A query of the source loaded through `load` with a filter of (type = value, grouping); null
  // when the source has no library or the load fails.
  std::unique_ptr<BaseMediaQuery> loadQuery(int32_t sourceType, bool (BaseMediaQuery::*load)(const BaseMediaQueryFilter&),
                                            int64_t type = -1, int64_t value = 0, int64_t grouping = -1) const;
  MediaItems albumGrouping(int32_t sourceType, int64_t type, int64_t itemId) const;
  static std::vector<AlbumItem> albumItems(int32_t sourceType, const MediaItems& albums);
  // Every item of the source's query loaded through `load`; none without a library.
  MediaItems allItems(int32_t sourceType, bool (BaseMediaQuery::*load)(const BaseMediaQueryFilter&)) const;
  // The detail that lists the albums of `itemId` under its id field `id`; nothing without albums.
  template <class Detail>
  std::optional<Detail> albumListDetail(int32_t sourceType, int64_t itemId, int64_t Detail::*id) {
    const auto albums = makeAlbumGroupingMediaItemListWithSourceType(sourceType, itemId);
    if (albums.empty()) return std::nullopt;
    Detail detail;
    detail.*id = itemId;
    detail.albumList = albumItems(sourceType, albums);
    return detail;
  }

 private:
  QueryFactory factory_;
};

class AlbumResponder final : public BaseWatchResponder {
 public:
  using BaseWatchResponder::BaseWatchResponder;
  MediaItems makeMediaItemListWithSourceType(int32_t sourceType) override;
  std::vector<AlbumItem> makeItemList(int32_t sourceType);
  std::optional<AlbumDetailItem> makeDetail(int32_t sourceType, int64_t itemId);
  MediaItems makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType, int64_t itemId) override;
};

class ArtistResponder final : public BaseWatchResponder {
 public:
  using BaseWatchResponder::BaseWatchResponder;
  MediaItems makeMediaItemListWithSourceType(int32_t sourceType) override;
  std::vector<ArtistItem> makeItemList(int32_t sourceType);
  std::optional<ArtistDetailItem> makeDetail(int32_t sourceType, int64_t itemId);
  MediaItems makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType, int64_t itemId) override;
};

class SamplingrateResponder final : public BaseWatchResponder {
 public:
  using BaseWatchResponder::BaseWatchResponder;
  MediaItems makeMediaItemListWithSourceType(int32_t sourceType) override;
  std::vector<SamplingrateItem> makeItemList(int32_t sourceType);
  std::optional<SamplingrateDetailItem> makeDetail(int32_t sourceType, int64_t itemId);
  MediaItems makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType, int64_t itemId) override;
};

class FormatResponder final : public BaseWatchResponder {
 public:
  using BaseWatchResponder::BaseWatchResponder;
  MediaItems makeMediaItemListWithSourceType(int32_t sourceType) override;
  std::vector<FormatItem> makeItemList(int32_t sourceType);
  std::optional<FormatDetailItem> makeDetail(int32_t sourceType, int64_t itemId);
  MediaItems makeAlbumGroupingMediaItemListWithSourceType(int32_t sourceType, int64_t itemId) override;
};

class PlaylistResponder final : public BaseWatchResponder {
 public:
  using BaseWatchResponder::BaseWatchResponder;
  MediaItems makeMediaItemListWithSourceType(int32_t sourceType) override;
  std::vector<PlaylistItem> makeItemList(int32_t sourceType);
  std::optional<PlaylistDetailItem> makeDetail(int32_t sourceType, int64_t itemId);
  MediaItems makeSongMediaItemListWithSourceType(int32_t sourceType, int64_t itemId) override;
};
