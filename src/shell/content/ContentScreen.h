// The content screen a list container embeds for its screen type. The container forwards the
// library source, filter, media item, selection mode and repeat/shuffle row to it; the list
// screens of later work derive from it and fill in their rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/Screen.h"

class BaseMediaItem;
class BaseMediaQueryFilter;

namespace shell {

class ContentScreen;
class ListContainerViewController;

// What a content screen tells its container.
class ContentScreenDelegate {
 public:
  virtual ~ContentScreenDelegate() = default;
  // The screen started or stopped showing search results.
  virtual void ovTableViewControllerDidChangeSearchResltShow(ContentScreen& screen, bool showing) {}
  // The screen's search started or stopped.
  virtual void ovTableViewControllerDidChangeSearch(ContentScreen& screen, bool searching) {}
};

class ContentScreen : public ui::Screen {
  Q_OBJECT
 public:
  explicit ContentScreen(QWidget* parent = nullptr) : ui::Screen(parent) {}

  ViewType viewType() const { return viewType_; }
  virtual void setViewType(ViewType viewType) { viewType_ = viewType; }
  ContentScreenDelegate* delegate() const { return delegate_; }
  void setDelegate(ContentScreenDelegate* delegate) { delegate_ = delegate; }

  int64_t deviceType() const { return deviceType_; }
  virtual void setDeviceType(int64_t deviceType) { deviceType_ = deviceType; }
  const std::shared_ptr<BaseMediaQueryFilter>& filter() const { return filter_; }
  virtual void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) { filter_ = std::move(filter); }
  const std::shared_ptr<BaseMediaItem>& mediaItem() const { return mediaItem_; }
  virtual void setMediaItem(std::shared_ptr<BaseMediaItem> item) { mediaItem_ = std::move(item); }
  int64_t vcMode() const { return vcMode_; }
  virtual void setVcMode(int64_t mode) { vcMode_ = mode; }
  bool showShuffleCell() const { return showShuffleCell_; }
  virtual void setShowShuffleCell(bool show) { showShuffleCell_ = show; }
  // The library screen's bottom tab, and the Others screen's tab types.
  int64_t tabType() const { return tabType_; }
  virtual void setTabType(int64_t tabType) { tabType_ = tabType; }
  const std::vector<int64_t>& tabTypes() const { return tabTypes_; }
  virtual void setTabTypes(std::vector<int64_t> tabTypes) { tabTypes_ = std::move(tabTypes); }

  // Whether the screen shows search results (the container then titles it "search").
  virtual bool isSearchResultShowing() const { return false; }
  // Scrolls the list to its top (the home screen when its tab is tapped again).
  virtual void scrollToTop() {}
  // The screen closes without its Complete (the window was minimised): what the user made on it
  // is kept as Complete keeps it.
  virtual void keepEdit() {}
  // Its container is about to show it (it is being polished): what the screen reads off the
  // main thread can start.
  virtual void willShowSoon() {}
  // The container a row of this list opens for the screen type and item, as the list would
  // push it; none when the list opens nothing (the quick-function replay walks these).
  virtual ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType,
                                                                       std::shared_ptr<BaseMediaItem> mediaItem) {
    return nullptr;
  }

 private:
  ViewType viewType_ = ViewTypeNone;
  ContentScreenDelegate* delegate_ = nullptr;
  int64_t deviceType_ = 0;
  std::shared_ptr<BaseMediaQueryFilter> filter_;
  std::shared_ptr<BaseMediaItem> mediaItem_;
  int64_t vcMode_ = VCModeNormal;
  bool showShuffleCell_ = false;
  int64_t tabType_ = 0;
  std::vector<int64_t> tabTypes_;
};

}  // namespace shell
