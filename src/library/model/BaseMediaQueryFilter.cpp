/*
 * Keeps the typed items that describe a list, in an order that carries meaning. addQueryItem() and
 * setGroupingType() both take out what they replace and append the new item, so the latest
 * addition stands last, while asksForTrackArtists() reads from the front. A refused item or type
 * leaves the list as it was.
 */
#include "library/model/BaseMediaQueryFilter.h"

#include <algorithm>
#include <cstdio>

namespace {

// Types whose value is formatted into a statement as a number.
bool needsIntegerValue(int64_t type) {
  switch (type) {
    case QueryItemTypeSongID:
    case QueryItemTypeAlbumID:
    case QueryItemTypeArtistID:
    case QueryItemTypeAlbumArtistID:
    case QueryItemTypeGenreID:
    case QueryItemTypePlaylistID:
    case QueryItemTypeFormat:
    case QueryItemTypeSamplingrateGroup:
    case QueryItemTypeMediaType:
    case QueryItemTypeComposerID:
    case QueryItemTypeBitCount:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::shared_ptr<BaseMediaQueryFilter> BaseMediaQueryFilter::filterWithFilter(const BaseMediaQueryFilter& filter) {
  auto copy = std::make_shared<BaseMediaQueryFilter>();
  copy->mutableQueryArray_ = filter.mutableQueryArray_;
  return copy;
}

bool BaseMediaQueryFilter::addQueryItem(std::shared_ptr<QueryItem> item) {
  if (!item || isGroupingType(item->type())) return false;
  // Tested before anything is removed, so a refused album id leaves the former album id in place.
  if (needsIntegerValue(item->type()) && !item->value().isInteger()) {
    std::fprintf(stderr, "Query item refused: its value is not an integer%s\n", item->description().c_str());
    return false;
  }
  const auto same = std::find_if(mutableQueryArray_.begin(), mutableQueryArray_.end(),
                                 [&](const auto& existing) { return existing->type() == item->type(); });
  // Replacing moves a type to the end. With an artist id, then an album artist id, adding a new
  // artist id leaves the album artist id first, and asksForTrackArtists() turns from true to
  // false.
  if (same != mutableQueryArray_.end()) mutableQueryArray_.erase(same);
  mutableQueryArray_.push_back(std::move(item));
  return true;
}

bool BaseMediaQueryFilter::setGroupingType(int64_t type) {
  if (!isGroupingType(type)) return false;
  std::erase_if(mutableQueryArray_, [](const auto& item) {
    return item->type() >= QueryItemTypeGroupingTrackOrder && item->type() <= 22;
  });
  // A grouping item has an empty value: its type alone says how to group.
  mutableQueryArray_.push_back(QueryItem::queryItemWithType(QueryItemType(type), platform::Value()));
  return true;
}

std::shared_ptr<QueryItem> BaseMediaQueryFilter::queryItemOfQueryType(int64_t type) const {
  for (const auto& item : mutableQueryArray_) {
    if (item->type() == type) return item;
  }
  return nullptr;
}

bool BaseMediaQueryFilter::asksForTrackArtists() const {
  for (const auto& item : mutableQueryArray_) {
    const int64_t type = item->type();
    if (type == QueryItemTypeGroupingArtist || type == QueryItemTypeArtistID || type == QueryItemTypeArtistLike)
      return true;
    if (type == QueryItemTypeGroupingAlbumArtist || type == QueryItemTypeAlbumArtistID ||
        type == QueryItemTypeAlbumArtistLike)
      return false;
  }
  return false;
}
