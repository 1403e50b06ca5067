/*
 * Gives the base's empty answer to a load: the former result is dropped first and the request kept
 * afterwards, because initialize() also clears the filter.
 */
#include "library/model/BaseMediaQuery.h"

void BaseMediaQuery::initialize() {
  filter_.reset();
  collections.reset();
  cacheMediaItems.clear();
  cutShort_ = false;
}

bool BaseMediaQuery::loadNothing(const BaseMediaQueryFilter& filter) {
  initialize();
  filter_ = BaseMediaQueryFilter::filterWithFilter(filter);
  return false;
}

std::shared_ptr<BaseMediaItem> BaseMediaQuery::loadSongWithID(int64_t songID) {
  initialize();
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeSongID, songID));
  filter_ = std::move(filter);
  return nullptr;
}
