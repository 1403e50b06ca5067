// OvTableViewController: the next lists pushed from this one, the search row and the search overlay.
#include "shell/list/OvTableViewController.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <utility>

#include "library/playlist/PlaylistEditManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/analytics/OVUtilityAnalytics.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace shell {

// ---- Navigation ----------------------------------------------------------------------------------

ListContainerViewController* OvTableViewController::buildListContainer(std::shared_ptr<BaseMediaQueryFilter> filter,
                                                                       const QString& title, int64_t viewType,
                                                                       int64_t deviceType, Item mediaItem,
                                                                       bool showSuffle, bool forIPad) {
  // The container is made without a parent, so whoever receives it must hand it to a stack or
  // delete it.
  ListContainerViewController* container =
      forIPad ? new IPadListContainerViewController(viewType) : new ListContainerViewController(viewType);
  container->setHeaderTitle(title);
  container->setFilter(std::move(filter));
  container->setDeviceType(deviceType);
  // Copied rather than moved, because the quick location branch below still reads mediaItem.
  container->setMediaItem(mediaItem);
  // The selection mode carries down the hierarchy.
  container->setVcMode(vcMode());
  container->setShowSuffleCell(showSuffle);
  // While a quick function's location is being chosen, building a container also records the step
  // into it: the title joins the displayed path, and the location gets this list's view and device
  // types with the next list's view type and item. Build a container only when it will really be
  // shown, or the recorded path gains a step that was never taken.
  if (vcMode() == VCModeQuickLocation) {
    if (auto editing = QuickFunctionStore::sharedManager().editingItem()) {
      editing->addDisplayPath(title.toStdString());
      // The view type parameter hides the method of the same name, so this-> is what makes the
      // first argument the list being left and the second the list being entered.
      editing->addLocation(this->viewType(), viewType, mediaItem, this->deviceType());
    }
  }
  return container;
}

void OvTableViewController::pushListContainerVCWithFilter(std::shared_ptr<BaseMediaQueryFilter> filter,
                                                          const QString& title, int64_t viewType, int64_t deviceType,
                                                          Item mediaItem, bool showSuffle, bool forIPad) {
  ui::NavStack* stack = navStack();
  // Checked before the container is built: without a stack nothing would own the container, and
  // quick location mode would already have recorded the step.
  if (!stack) return;
  stack->push(buildListContainer(std::move(filter), title, viewType, deviceType, std::move(mediaItem), showSuffle,
                                 forIPad),
              true);
}

// Shows the next list in the split view's second column instead of on this list's own stack. It
// does nothing when no split view is showing two columns around this list.
void OvTableViewController::switchDetailVCWithFilter(std::shared_ptr<BaseMediaQueryFilter> filter,
                                                     const QString& title, int64_t viewType, int64_t deviceType,
                                                     Item mediaItem, bool showSuffle, bool forIPad) {
  SplitViewController* split = SplitViewController::showingTwoColumnsAround(this);
  if (!split) return;
  auto* container =
      buildListContainer(std::move(filter), title, viewType, deviceType, std::move(mediaItem), showSuffle, forIPad);
  // The container becomes the root of a new navigation controller, so the second column starts a
  // fresh stack with each switch and keeps nothing of the list it showed before.
  split->setSecondary(new RotateNavigationController(container));
}

// The short form derives the rest from this list: the next view type follows from the current one,
// and the device type is passed on unchanged. Only ViewTypeEditHDMusicList gets the plain
// container.
void OvTableViewController::pushListContainerVCWithFilter(std::shared_ptr<BaseMediaQueryFilter> filter,
                                                          const QString& title, Item mediaItem, bool showSuffle) {
  const int64_t next = ListViewDefine::nextViewType(viewType());
  // The wide container whatever the window's shape, which changes as the window is resized: it
  // docks its panel once the window widens.
  pushListContainerVCWithFilter(std::move(filter), title, next, deviceType(), std::move(mediaItem), showSuffle,
                                next != ViewTypeEditHDMusicList);
}

// Unlike buildListContainer, this sets no title, filter or shuffle row and records no quick
// location step. The container is returned without a parent and not pushed, so the caller has to
// place it.
ListContainerViewController* OvTableViewController::nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) {
  // The wide container whatever the window's shape, as above.
  auto* container = new IPadListContainerViewController(viewType);
  // The mode first: a chooser's source is its own and must not be stored as the tab's.
  container->setVcMode(vcMode());
  container->setDeviceType(deviceType());
  container->setMediaItem(std::move(mediaItem));
  return container;
}

// ---- Search --------------------------------------------------------------------------------------

void OvTableViewController::searchCellDidCancel(SearchCell&) { stopSearch(); }

// Starts a search without a click. Setting the focus works despite the field's click-only policy,
// and the shortcut reason passes the cell's event filter, which then calls
// searchCellDidBeginEditing to do the real work.
bool OvTableViewController::beginSearchByKey() {
  if (!searchCell_ || !searchCell_->field() || !table_) return false;
  table_->view()->verticalScrollBar()->setValue(0);
  searchCell_->field()->setFocus(Qt::ShortcutFocusReason);
  // In a window that is not active the field does not get the focus at once, so the result is
  // false unless a search is already under way.
  return searchCell_->field()->hasFocus() || searching_;
}

void OvTableViewController::searchCellDidBeginEditing(SearchCell&) {
  // Every time the user picks the field, also back from the results of a search under way.
  OVUtility::fbSendScreenName("GA_SCREEN_SEARCH");
  // The rest runs once per search. Clicking back into the field from the results logs the screen
  // again but neither scrolls the list nor tells the delegate a second time.
  if (searching_) return;
  QScrollBar* bar = table_->view()->verticalScrollBar();
  bar->setValue(0);
  searching_ = true;
  table_->view()->verticalScrollBar()->setEnabled(false);
  table_->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The index leads nowhere while the overlay covers the list.
  table_->indexBar()->setVisible(false);
  if (searchingView_) {
    placeOverlays();
    searchingView_->show();
    // stopSearch hides the overlay without passing it the emptied text, so the current text is
    // handed over here when the next search begins.
    searchingView_->setText(searchText_);
  }
  if (delegate()) delegate()->ovTableViewControllerDidChangeSearch(*this, true);
}

void OvTableViewController::searchCellDidChangeText(SearchCell&, const QString& text) {
  if (!searching_) return;
  searchText_ = text;
  if (searchingView_) searchingView_->setText(searchText_);
  // Asked after the overlay has the new text, so the delegate hears the state that follows the
  // change.
  if (delegate()) delegate()->ovTableViewControllerDidChangeSearchResltShow(*this, isSearchResultShowing());
}

// Ends the search and puts the list back as it was; Escape in the field leads here through
// searchCellDidCancel. It may be called with no search under way: the view is still restored, but
// the delegate hears nothing.
void OvTableViewController::stopSearch() {
  if (!viewLoaded_) return;
  // Read before the text and the flag are cleared below, since it decides whether the delegate is
  // told at the end.
  const bool wasSearching = searching_ || !searchText_.isEmpty();
  searchText_.clear();
  table_->view()->verticalScrollBar()->setEnabled(true);
  table_->indexBar()->setVisible(true);
  if (searchingView_) {
    searchingView_->hide();
    searchingView_->allCloseSections();
  }
  // Cleared before the scroll bar policy is updated and the rows are reloaded, so both run with
  // the search already over.
  searching_ = false;
  updateScrollBarPolicy();
  // The cell empties its field without reporting a text change, so this does not come back through
  // searchCellDidChangeText. It comes before the reload, which makes the cell anew.
  if (searchCell_) searchCell_->stopSearch();
  if (visible_) reloadData();
  if (wasSearching && delegate()) {
    delegate()->ovTableViewControllerDidChangeSearch(*this, false);
    delegate()->ovTableViewControllerDidChangeSearchResltShow(*this, false);
  }
}

// ---- Search overlay ------------------------------------------------------------------------------

void OvTableViewController::searchResultViewDidSelectWithViewController(SearchOverlay&,
                                                                         ListContainerViewController* container) {
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  ui::NavStack* stack = navStack();
  if (!stack) {
    // The container arrives without an owner here, so it is deleted when there is no stack to take
    // it.
    delete container;
    return;
  }
  // Search mode stays on underneath; the pushed screen's appearance ends it.
  stack->push(container, true);
}

void OvTableViewController::searchResultViewDidSelectPlayWithMediaItems(SearchOverlay&, const ItemList& items,
                                                                       const Item& startMediaItem, int64_t playMode) {
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  // The form without a repeat mode takes the player's preferred one.
  playMusicWithMediaItems(items, startMediaItem, playMode);
}

void OvTableViewController::searchResultViewDidSelectAddPlaylistToMediaItem(SearchOverlay&, const Item& item) {
  if (!item) return;
  // The song is registered before the chooser is presented, by its path, its length and this
  // list's device type.
  PlaylistEditManager::sharedManager().startAddingSongWithPath(item->assetURL().string(), item->playbackDuration(),
                                                               deviceType());
  presentAddPlaylistVC();
}

void OvTableViewController::presentAddPlaylistVC() {
  ui::PresentationHost* host = nullptr;
  // The search starts at the parent and stops at the nearest ancestor that is a presentation host.
  // The chooser is presented over that host, not pushed on this list's stack, and nothing is
  // created when no host is found.
  for (QObject* p = parent(); p && !host; p = p->parent()) host = qobject_cast<ui::PresentationHost*>(p);
  if (!host) return;
  auto* container = new ListContainerViewController(ViewTypeAddPlaylist);
  container->setHeaderTitle(ui::Strings::ids("IDS_TABTITLE_PLAYLIST"));
  container->setDeviceType(deviceType());
  // The bar stays: it carries the chooser's Cancel and Complete.
  auto* stack = new RotateNavigationController(container);
  host->present(stack, true);
}

}  // namespace shell
