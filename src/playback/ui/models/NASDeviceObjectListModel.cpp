/*
 * Pages through one container of a media server and holds the rows found so far. viewWillAppear()
 * starts the first page, browse() sends a request, browseDidFinish() appends its rows and sets the
 * next start, and scrollViewDidScroll() asks again near the end. browsing_ lets one request run at
 * a time. An unset dataSource_ means that nothing has been settled yet, whereas an empty one is a
 * finished list without rows.
 */
#include "playback/ui/models/NASDeviceObjectListModel.h"

#include "library/model/NASObjectItem.h"
#include "playback/upnp/UPnPDevice.h"

NASRowKind nasRowKindOfObjectType(UPnPObjectType type) {
  switch (type) {
    case UPnPObjectType::MusicTrack:
    case UPnPObjectType::AudioItem: return NASRowKind::Song;
    case UPnPObjectType::Container:
    case UPnPObjectType::MusicAlbum:
    case UPnPObjectType::MusicArtist:
    case UPnPObjectType::MusicGenre: return NASRowKind::Folder;
    default: return NASRowKind::Hidden;
  }
}

NASDeviceObjectListModel::NASDeviceObjectListModel(Environment environment, std::string udn, std::string objectId)
    : environment_(std::move(environment)), udn_(std::move(udn)), objectId_(std::move(objectId)) {}

NASDeviceObjectListModel::~NASDeviceObjectListModel() { *alive_ = false; }

std::shared_ptr<UPnPDevice> NASDeviceObjectListModel::device() const {
  if (udn_.empty() || !environment_.deviceOfUdn) return nullptr;
  return environment_.deviceOfUdn(udn_);
}

void NASDeviceObjectListModel::viewWillAppear() {
  tellProgress(false);
  if (std::shared_ptr<UPnPDevice> server = device()) {
    tellReload();
    // Returning to a loaded list only redraws it; a first page still under way just gets its
    // progress bar back, not a second request.
    if (!dataSource_) {
      tellProgress(true);
      if (!browsing_) {
        startingIndex_ = 0;
        browse(server);
      }
    }
  } else {
    scrollOffsetY_ = 0;
    dataSource_.emplace();
    tellReload();
  }
}

void NASDeviceObjectListModel::browse(const std::shared_ptr<UPnPDevice>& device) {
  if (!device) return;
  // Set before the call, so that an answer arriving inside it is not overwritten.
  browsing_ = true;
  // The weak pointer expires with the model, whose members the answer would otherwise touch after
  // their end.
  std::weak_ptr<bool> alive = alive_;
  device->browseAtObjectId(objectId_, kRetryCount, startingIndex_, kRequestedCount,
                           [this, alive](bool success, std::shared_ptr<UPnPBrowseResult> result,
                                         std::optional<platform::Error> error) {
                             if (alive.expired()) return;
                             browseDidFinish(success, result, error);
                           });
}

void NASDeviceObjectListModel::browseDidFinish(bool success, const std::shared_ptr<UPnPBrowseResult>& result,
                                               const std::optional<platform::Error>& error) {
  browsing_ = false;
  if (success && result) {
    // A first page never appends to an older list.
    if (result->startingIndex() == 0 || !dataSource_) dataSource_.emplace();
    if (result->result()) {
      for (const UPnPObject& object : *result->result()) {
        // Hidden objects get no row, so the row count can fall behind the server's index; the next
        // start therefore comes from the result.
        if (nasRowKindOfObjectType(object.objectType()) == NASRowKind::Hidden) continue;
        dataSource_->push_back(std::make_shared<const UPnPObject>(object));
      }
    }
    // Paging follows the objects that came: a page that brings none while the totals say more
    // would otherwise be asked for again and again, and a total of 0 means "not known".
    if (std::optional<uint32_t> next = result->nextStartingIndex(result->startingIndex())) {
      startingIndex_ = *next;
      isEndDataSource_ = false;
    } else {
      isEndDataSource_ = true;
    }
  } else {
    const bool toRenderer = environment_.playOutputMode && environment_.playOutputMode() == 1;
    // A new search follows only an error outside UPnPFailedActionPostErrorDomain, and not in
    // output mode 1.
    if (error && !toRenderer && error->domain != UPnPFailedActionPostErrorDomain && environment_.research)
      environment_.research();
    dataSource_.emplace();
  }
  tellProgress(false);
  tellReload();
}

void NASDeviceObjectListModel::scrollViewDidScroll(double offsetY, std::optional<size_t> lastVisibleRow) {
  scrollOffsetY_ = offsetY;
  if (browsing_ || isEndDataSource_ || !lastVisibleRow) return;
  const size_t count = numberOfRows();
  // Guards the unsigned subtraction. If kPrefetchRows were 10, 100 rows would ask from index 90
  // on, and 8 rows from index 0.
  const size_t threshold = count > kPrefetchRows ? count - kPrefetchRows : 0;
  if (*lastVisibleRow >= threshold) browse(device());
}

NASDeviceObjectListModel::Object NASDeviceObjectListModel::UPnPObjectAtIndex(size_t index) const {
  if (!dataSource_ || index >= dataSource_->size()) return nullptr;
  return (*dataSource_)[index];
}

NASDeviceObjectListModel::ItemList NASDeviceObjectListModel::allItems() const {
  ItemList items;
  if (!dataSource_) return items;
  for (const Object& object : *dataSource_) {
    // Songs alone, each wrapped around the same object the row holds, so callers can match by
    // pointer.
    if (nasRowKindOfObjectType(object->objectType()) == NASRowKind::Song)
      items.push_back(std::make_shared<NASObjectItem>(object));
  }
  return items;
}

void NASDeviceObjectListModel::tellReload() {
  if (reloadData) reloadData();
}

void NASDeviceObjectListModel::tellProgress(bool shown) {
  if (setProgressShown) setProgressShown(shown);
}
