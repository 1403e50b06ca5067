// One container of a media server as its list screen shows it: the objects loaded page by page
// with the ContentDirectory Browse action (50 at a time, each page tried up to four times), at
// most one page under way, the next page asked for when the last row in sight comes within 25
// rows of the end, and a failed page emptying the list (and searching the network again when
// nothing plays on a renderer). Sub-containers are folder rows, music tracks and audio items are
// song rows; other objects are not listed. Main thread only; Browse answers reach it there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "didl/UPnPBrowseResult.h"
#include "didl/UPnPObject.h"
#include "platform/Error.h"

class BaseMediaItem;
class UPnPDevice;

enum class NASRowKind { Hidden, Folder, Song };

// Types 6 and 7 are songs, 1 to 4 folders, 0 and 5 never listed.
NASRowKind nasRowKindOfObjectType(UPnPObjectType type);

class NASDeviceObjectListModel {
 public:
  using Item = std::shared_ptr<BaseMediaItem>;
  using ItemList = std::vector<Item>;
  using Object = std::shared_ptr<const UPnPObject>;

  static constexpr uint32_t kRequestedCount = 50;
  static constexpr int kRetryCount = 3;
  // The next page is asked for once the last row in sight is this close to the end.
  static constexpr size_t kPrefetchRows = 25;

  struct Environment {
    // The kept media server of a UDN; none when it is gone.
    std::function<std::shared_ptr<UPnPDevice>(const std::string& udn)> deviceOfUdn;
    // Searches the media servers again.
    std::function<void()> research;
    // The play controller's output mode (1: a network renderer).
    std::function<int64_t()> playOutputMode;
  };

  // `objectId` empty means the server's root "0".
  NASDeviceObjectListModel(Environment environment, std::string udn, std::string objectId);
  ~NASDeviceObjectListModel();
  NASDeviceObjectListModel(const NASDeviceObjectListModel&) = delete;
  NASDeviceObjectListModel& operator=(const NASDeviceObjectListModel&) = delete;

  // What the screen is told: the rows changed (reload the table), the progress indicator
  // shows or hides.
  std::function<void()> reloadData;
  std::function<void(bool shown)> setProgressShown;

  const std::string& udn() const { return udn_; }
  const std::string& objectId() const { return objectId_; }
  std::shared_ptr<UPnPDevice> device() const;

  // The screen appears: a server still kept shows what is loaded, and its first page is asked
  // for when nothing is loaded yet; a server gone leaves an empty list.
  void viewWillAppear();
  // Asks for the page at startingIndex(); nothing without a device.
  void browse(const std::shared_ptr<UPnPDevice>& device);
  // A Browse answer (main thread).
  void browseDidFinish(bool success, const std::shared_ptr<UPnPBrowseResult>& result,
                       const std::optional<platform::Error>& error);
  // The list scrolled to `offsetY` with `lastVisibleRow` the last row in sight (none: no row).
  void scrollViewDidScroll(double offsetY, std::optional<size_t> lastVisibleRow);

  // The objects listed, in the order received; none until the first page arrived.
  const std::optional<std::vector<Object>>& dataSource() const { return dataSource_; }
  // Loaded and empty (no while nothing has arrived yet).
  bool isEmptyDataSource() const { return dataSource_ && dataSource_->empty(); }
  size_t numberOfRows() const { return dataSource_ ? dataSource_->size() : 0; }
  // The object of a row; none beyond the end.
  Object UPnPObjectAtIndex(size_t index) const;
  // A new media item for every song row, in list order.
  ItemList allItems() const;

  uint32_t startingIndex() const { return startingIndex_; }
  bool isBrowsing() const { return browsing_; }
  bool isEndDataSource() const { return isEndDataSource_; }
  double scrollOffsetY() const { return scrollOffsetY_; }

 private:
  void tellReload();
  void tellProgress(bool shown);

  Environment environment_;
  std::string udn_;
  std::string objectId_;
  std::optional<std::vector<Object>> dataSource_;
  uint32_t startingIndex_ = 0;
  bool browsing_ = false;
  bool isEndDataSource_ = false;
  double scrollOffsetY_ = 0;
  // Answers arriving after the screen went are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
