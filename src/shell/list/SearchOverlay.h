// The search overlay a list screen shows over its table while the search row is being edited:
// it searches the screen's library source for the text and shows the results. The overlay
// itself is built with the library screens above the frame; they register its maker here,
// so the base list screen creates one without depending on them.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BaseMediaItem;

namespace shell {

class ListContainerViewController;
class SearchOverlay;

// What the overlay asks of its list screen.
class SearchReultViewDelegate {
 public:
  virtual ~SearchReultViewDelegate() = default;
  // An album or artist was tapped: the overlay made the container to show (owned by the caller).
  virtual void searchResultViewDidSelectWithViewController(SearchOverlay& view, ListContainerViewController* container) = 0;
  virtual void searchResultViewDidSelectPlayWithMediaItems(SearchOverlay& view,
                                                          const std::vector<std::shared_ptr<BaseMediaItem>>& items,
                                                          const std::shared_ptr<BaseMediaItem>& startMediaItem,
                                                          int64_t playMode) = 0;
  virtual void searchResultViewDidSelectAddPlaylistToMediaItem(SearchOverlay& view,
                                                              const std::shared_ptr<BaseMediaItem>& item) = 0;
};

class SearchOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit SearchOverlay(QWidget* parent = nullptr) : QWidget(parent) {}

  virtual void setText(const QString& text) = 0;
  virtual void setDeviceType(int64_t deviceType) = 0;
  virtual void setVcMode(int64_t vcMode) = 0;
  virtual void setViewType(int64_t viewType) = 0;
  // Reloads the shown results (not the queries).
  virtual void reloadData() = 0;
  virtual void allCloseSections() = 0;
  void setDelegate(SearchReultViewDelegate* delegate) { delegate_ = delegate; }
  SearchReultViewDelegate* delegate() const { return delegate_; }

 private:
  SearchReultViewDelegate* delegate_ = nullptr;
};

using SearchOverlayMaker = std::function<SearchOverlay*(QWidget* parent)>;
// Registers the overlay's maker (an empty one: lists have no overlay).
void registerSearchOverlayMaker(SearchOverlayMaker maker);
// A new overlay, or nullptr when none is registered.
SearchOverlay* makeSearchOverlay(QWidget* parent);

}  // namespace shell
