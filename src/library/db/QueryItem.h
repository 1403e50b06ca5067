// One typed condition of a media query filter (which album, which artist, what search text ...).
// A filter is an ordered list of these; each table reads the types it understands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.h"

enum QueryItemType : int64_t {
  QueryItemTypeSongID = 0,
  QueryItemTypeAlbumID = 1,
  QueryItemTypeArtistID = 2,
  QueryItemTypeAlbumArtistID = 3,
  QueryItemTypeGenreID = 4,
  QueryItemTypePlaylistID = 5,
  QueryItemTypeFormat = 6,
  QueryItemTypeSamplingrateGroup = 7,
  QueryItemTypeMediaType = 8,
  QueryItemTypeComposerID = 9,
  QueryItemTypeBitCount = 10,
  QueryItemTypeFavorite = 11,
  QueryItemTypeGroupingTrackOrder = 13,
  QueryItemTypeGroupingTitle = 14,
  QueryItemTypeGroupingAlbum = 15,
  QueryItemTypeGroupingArtist = 16,
  QueryItemTypeGroupingAlbumArtist = 17,
  QueryItemTypeGroupingComposer = 18,
  QueryItemTypeGroupingGenre = 19,
  QueryItemTypeGroupingPlaylist = 20,
  QueryItemTypeGroupingPodcastTitle = 21,
  QueryItemTypeAlbumLike = 23,
  QueryItemTypeArtistLike = 24,
  QueryItemTypeAlbumArtistLike = 25,
  QueryItemTypeTitleLike = 26,
  QueryItemTypeDirectory = 27,
  QueryItemTypeHighResolution = 28,
  QueryItemTypeCompilation = 29,
  QueryItemTypeAlarm = 30,
  QueryItemTypeOffTimer = 31,
  QueryItemTypeParameter = 32,
};

class QueryItem {
 public:
  QueryItem(QueryItemType type, platform::Value value) : type_(type), value_(std::move(value)) {}
  static std::shared_ptr<QueryItem> queryItemWithType(QueryItemType type, platform::Value value) {
    return std::make_shared<QueryItem>(type, std::move(value));
  }

  QueryItemType type() const { return type_; }
  const platform::Value& value() const { return value_; }
  // For diagnostics: the type as a number and the value, each on a line of its own.
  std::string description() const {
    return "\ntype: " + std::to_string(static_cast<int64_t>(type_)) + " \nvalue: " + value_.toString("(null)");
  }

 private:
  QueryItemType type_;
  platform::Value value_;
};

// The items of a filter, in order, as the table managers read them.
using QueryItemArray = std::vector<std::shared_ptr<QueryItem>>;
