// The description of a list: an ordered list of typed query items (which album, which
// artist, which folder, what search text, one grouping) that a media query reads and that
// list screens hand on as the place the user is. At most one item per type and at most one
// grouping item. Two subclasses carry a place inside a storage accessory or a media server
// instead of query items.
#pragma once

#include <memory>
#include <string>

#include "library/db/QueryItem.h"
#include "platform/Url.h"
#include "storage/facade/OvEditStorageFileCheckStatus.h"

class BaseMediaQueryFilter {
 public:
  virtual ~BaseMediaQueryFilter() = default;

  static std::shared_ptr<BaseMediaQueryFilter> filter() { return std::make_shared<BaseMediaQueryFilter>(); }
  // A new filter over the same item objects, in the same order (the items are shared).
  static std::shared_ptr<BaseMediaQueryFilter> filterWithFilter(const BaseMediaQueryFilter& filter);

  static bool isGroupingType(int64_t type) { return type >= QueryItemTypeGroupingTrackOrder && type <= QueryItemTypeGroupingPodcastTitle; }

  // Appends the item after removing the first one of its type. Refuses no item, an item of a
  // grouping type (setGroupingType is for those) and, for the id, format, group and bit
  // types, a value that is not an integer (those values reach SQL).
  bool addQueryItem(std::shared_ptr<QueryItem> item);
  // For a grouping type: removes every grouping item (and type 22) and appends one of the
  // type; any other type changes nothing and answers false.
  bool setGroupingType(int64_t type);
  // The first item of the type, or null.
  std::shared_ptr<QueryItem> queryItemOfQueryType(int64_t type) const;
  const QueryItemArray& queryArray() const { return mutableQueryArray_; }
  // Whether an artist list of this filter lists track artists rather than album artists: the
  // first artist item (grouping, id or name) decides, album artists when there is none.
  bool asksForTrackArtists() const;

 private:
  QueryItemArray mutableQueryArray_;
};

// The place of a list inside a folder of the external or Wi-Fi storage.
class StorageContentDirectoryFilter : public BaseMediaQueryFilter {
 public:
  explicit StorageContentDirectoryFilter(platform::Url directoryURL,
                                         std::shared_ptr<OvEditStorageFileCheckStatus> checkStatus =
                                             std::make_shared<OvEditStorageFileCheckStatus>())
      : directoryURL_(std::move(directoryURL)), checkStatus_(std::move(checkStatus)) {}

  const platform::Url& directoryURL() const { return directoryURL_; }
  void setDirectoryURL(platform::Url url) { directoryURL_ = std::move(url); }
  const std::shared_ptr<OvEditStorageFileCheckStatus>& checkStatus() const { return checkStatus_; }
  void setCheckStatus(std::shared_ptr<OvEditStorageFileCheckStatus> status) { checkStatus_ = std::move(status); }

 private:
  platform::Url directoryURL_;
  std::shared_ptr<OvEditStorageFileCheckStatus> checkStatus_;
};

// The place of a list inside a container of a media server; no object id for its top.
class NASDeviceContentDirectoryFilter : public BaseMediaQueryFilter {
 public:
  NASDeviceContentDirectoryFilter(std::string udn, std::string objectId)
      : udn_(std::move(udn)), objectId_(std::move(objectId)) {}

  const std::string& udn() const { return udn_; }
  const std::string& objectId() const { return objectId_; }

 private:
  std::string udn_;
  std::string objectId_;
};
