// The base of every list screen a list container hosts. It owns the table and its data-source
// glue, the screen's library query, an optional first option section (search row and
// repeat/shuffle row), section headers and a thinned section index, the empty-list label, the
// mini player at the bottom, and the screen's observers. Subclasses fill in a fixed set of
// hooks; everything else follows from the query or from the hooks. A row's tap can start
// playback through the play controller, with the saved repeat mode and the controller's
// refusals told by alerts.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/NotificationCenter.h"
#include "shell/content/ContentScreen.h"
#include "shell/list/ListLayout.h"
#include "shell/list/RepeatShuffleCell.h"
#include "shell/list/SearchCell.h"
#include "shell/list/SearchOverlay.h"
#include "ui/kit/Scheduler.h"
#include "ui/table/TableDataSource.h"

class BaseMediaItem;
class BaseMediaQuery;
class MusicPlayManager;
class QLabel;
class QPushButton;
class TickerLabel;

namespace ui {
class TableView;
}

namespace shell {

class ListContainerViewController;
class QuickFunction;

// The play controller the list screens use: the process's own unless a test installed one.
MusicPlayManager& listPlayManager();
void installListPlayManager(MusicPlayManager* manager);
// The song the lists mark as playing: the player's current one, none once playback stopped (the
// queue played out, or it was stopped) until it plays again.
std::shared_ptr<BaseMediaItem> listPlayingItem();

// Runs the list screens' background query loads: the shared worker pool unless a test installed
// its own (empty: the pool again).
using ListLoadExecutor = std::function<void(std::function<void()>)>;
void installListLoadExecutor(ListLoadExecutor executor);

class OvTableViewController : public ContentScreen,
                              public ui::TableDataSource,
                              public RepeatShuffleCellDelegate,
                              public SearchCellDelegate,
                              public SearchReultViewDelegate {
  Q_OBJECT
 public:
  using Item = std::shared_ptr<BaseMediaItem>;
  using ItemList = std::vector<Item>;

  static constexpr double kHeaderHeight = 28;
  static constexpr double kRowHeight = 44;
  // The mini player's height; the list ends above it while it shows.
  static constexpr int kBottomViewHeight = 80;
  // The leading space of the mini player's texts on a phone (no artwork beside them).
  static constexpr int kBottomTextLeading = 10;
  static constexpr int kArtworkSide = 80;
  // The fewest rows a first page of a background load holds.
  static constexpr uint64_t kMinFirstPageRows = 64;
  // The rows a whole list adds per turn of the main queue after its first page.
  static constexpr uint64_t kAppendBatchRows = 4096;

  explicit OvTableViewController(QWidget* parent = nullptr);
  ~OvTableViewController() override;

  // ---- Screen parameters --------------------------------------------------------------------
  void setDeviceType(int64_t deviceType) override;
  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) override;
  bool isShowShuffleCell() const { return showShuffleCell(); }
  void setShowShuffleCell(bool show) override;
  bool isHideSearchCell() const { return hideSearchCell_; }
  void setHideSearchCell(bool hide);

  // ---- State --------------------------------------------------------------------------------
  // The list's isVisible: from its appearance starting until its disappearance ended.
  bool isListVisible() const { return visible_; }
  // A background load of the query is on its way (the rows shown are the previous load's).
  bool isLoadingDataSource() const { return loading_; }
  // The rows shown are the first page of a load whose whole query is still on its way.
  bool isShowingFirstPage() const { return showingFirstPage_; }
  // The whole query is in and its rows are being added to the table a batch at a time.
  bool isAppendingRows() const { return appending_; }
  bool isSearching() const { return searching_; }
  const QString& searchText() const { return searchText_; }
  bool isSearchResultShowing() const override { return !searchText_.isEmpty(); }
  BaseMediaQuery* query() const { return query_.get(); }
  double tableViewHeight() const { return tableViewHeight_; }
  const std::vector<std::string>& sectionIndexTitlesBuilt() const { return sectionIndexTitles_; }
  double repeatShuffleCellHeight() const { return repeatShuffleCellHeight_; }
  listlayout::OptionSection optionSection() const;

  // The view is built on first use; the hooks are virtual, so not in the constructor.
  void loadViewIfNeeded();
  // The first rows asked of the worker before the view is built (a list that reads there).
  void askForRowsAhead();
  bool isViewLoaded() const { return viewLoaded_; }
  ui::TableView* tableView() const { return table_; }
  // The label of an empty list, made on first use (null before the view is).
  QLabel* emptyLabel();
  // The mini player, made on first use (null before the view is).
  QWidget* bottomSongView();
  SearchCell* searchCell() const { return searchCell_; }
  // Ctrl+F: the list scrolled to its top and its search field focused; false without one.
  virtual bool beginSearchByKey();
  RepeatShuffleCell* repeatShuffleCell() const { return repeatShuffleCell_; }

  // The row kept highlighted through reloads (the one whose screen a split view shows beside the
  // list); none highlights nothing. The list does not scroll to it.
  void setHighlightedRow(std::optional<ui::IndexPath> path);
  std::optional<ui::IndexPath> highlightedRow() const { return highlightedRow_; }

  // Queues one reload of the table on the main queue; several calls reload once.
  void reloadData();
  // Every row of the list: the rows shown, and while they are a first page, the rest read here
  // and now by a whole load (what playing or shuffling the whole list needs). The shown rows
  // keep their items, so a tapped row is found among them.
  ItemList wholeListMediaItems();
  void setEmptyText(const QString& text);
  Item mediaItemAtIndexPath(ui::IndexPath path);
  bool isSettingViewType() const { return listlayout::isSettingViewType(viewType()); }

  // ---- Playback -----------------------------------------------------------------------------
  void playMusicWithMediaItems(const ItemList& items, const Item& startMediaItem, int64_t playMode);
  void playMusicWithMediaItems(const ItemList& items, const Item& startMediaItem, int64_t playMode,
                               int64_t repeatMode);

  // ---- Navigation ---------------------------------------------------------------------------
  void pushListContainerVCWithFilter(std::shared_ptr<BaseMediaQueryFilter> filter, const QString& title,
                                     int64_t viewType, int64_t deviceType, Item mediaItem, bool showSuffle,
                                     bool forIPad);
  // The next screen of the hierarchy below this one.
  void pushListContainerVCWithFilter(std::shared_ptr<BaseMediaQueryFilter> filter, const QString& title,
                                     Item mediaItem, bool showSuffle);
  ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) override;
  // Inside a split view, shows the new container as the second column; elsewhere nothing.
  void switchDetailVCWithFilter(std::shared_ptr<BaseMediaQueryFilter> filter, const QString& title, int64_t viewType,
                                int64_t deviceType, Item mediaItem, bool showSuffle, bool forIPad);

  // ---- Search row ---------------------------------------------------------------------------
  void searchCellDidBeginEditing(SearchCell& cell) override;
  void searchCellDidChangeText(SearchCell& cell, const QString& text) override;
  void searchCellDidCancel(SearchCell& cell) override;
  void stopSearch();
  // The overlay over the table while searching (none when no overlay is registered).
  SearchOverlay* searchingView() const { return searchingView_; }

  // ---- Search overlay -----------------------------------------------------------------------
  void searchResultViewDidSelectWithViewController(SearchOverlay& view, ListContainerViewController* container) override;
  void searchResultViewDidSelectPlayWithMediaItems(SearchOverlay& view, const ItemList& items,
                                                  const Item& startMediaItem, int64_t playMode) override;
  void searchResultViewDidSelectAddPlaylistToMediaItem(SearchOverlay& view, const Item& item) override;
  // Presents the playlist chooser over the window.
  void presentAddPlaylistVC();

  // ---- Repeat/shuffle row -------------------------------------------------------------------
  void repeatShuffleCellPlayShuffle(RepeatShuffleCell&) override { didSelectShuffle(); }
  void repeatShuffleCellPlayRepeat(RepeatShuffleCell&) override { didSelectRepeat(); }
  void repeatShuffleCellEdit(RepeatShuffleCell&) override { didSelectEdit(); }
  void repeatShuffleCellPlay(RepeatShuffleCell&) override { didSelectPlay(); }

  // ---- Mini player --------------------------------------------------------------------------
  void updateSongInfoBar();
  void showBottomView();
  void hideBottomView();
  void updateSongInfo();
  // The mini player's artwork from the cache; missing, it is loaded off the main thread and
  // shown when its report comes (afterLoad: that report, which asks no second load).
  void updateArtwork(bool afterLoad);
  void updatePlayPauseButtonImage();
  // Playback started, paused or stopped: the button, and the rows' playing mark.
  void playingDidChange();
  void playAndPause();
  void playNext();
  void transitionToPlayScreen();
  bool isBottomViewShown() const { return bottomShown_; }
  // The mini player's parts: null until it first shows.
  TickerLabel* playInfoSongTitleLabel() const { return titleTicker_; }
  TickerLabel* playInfoSongDeviceTypeLabel() const { return deviceTicker_; }
  QPushButton* bottomSongPlayButton() const { return playBtn_; }
  // The image name the play/pause button shows.
  const QString& playPauseImageName() const { return playPauseImage_; }

  // ---- Quick functions ----------------------------------------------------------------------
  // Runs the quick function a quick-function button posted, while this list is the one shown.
  void quickFunctionActionNotification(const platform::Notification& notification);
  // The bottom inset that lets a short list scroll its option rows out of sight.
  int contentBottomInset() const { return contentBottomInset_; }

  // ---- Table data source --------------------------------------------------------------------
  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int section) const override;
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override;
  int sectionForSectionIndexTitle(const QString& title, int index) const override;
  void didSelectRow(ui::IndexPath path) override;
  // Option rows are never editable; item rows take the subclass's actions.
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;
  // A row whose one edit action opens its menu shows that menu at the pointer directly.
  bool showRowMenu(ui::IndexPath path, QPoint globalPos) override;

 protected:
  // ---- Hooks --------------------------------------------------------------------------------
  virtual QString loadNibName() const;
  virtual std::unique_ptr<BaseMediaQuery> createMediaQuery();
  virtual void updateDataSource() {}
  // A load of the screen's query that touches nothing but the query it is handed (a new one from
  // createMediaQuery), so that it can run on a worker. A screen that gives one keeps showing its
  // previous rows until the new ones are in, and a newer load's result replaces an older one's
  // whichever finishes first. The load runs first on a query limited to a first page (see
  // BaseMediaQuery::setRowLimit); when that page was cut short, the whole query follows and
  // replaces it. Empty (the default): updateDataSource loads on the main thread.
  virtual std::function<void(BaseMediaQuery&)> backgroundQueryLoad() { return {}; }
  virtual bool isNeedUpdateDataSourceWhenDisplay() const { return true; }
  virtual bool isEmptyDataSource() const;
  virtual QString emptyString() const;
  virtual QString identifierForCellAtIndexPath(ui::IndexPath) const { return {}; }
  virtual double heightForRowAtIndexPath(ui::IndexPath) const { return kRowHeight; }
  // Fills what the row's renderer paints.
  virtual void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) {}
  virtual void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem, uint64_t innerItemCount) {
    updateCell(cell, path, mediaItem);
  }
  virtual void didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) {}
  virtual bool isShowSectionHeader() const { return false; }
  virtual double heightForHeaderInSection(int section) const;
  virtual QString identifierForHeaderInSection(int section) const;
  virtual void updateHeader(QString& title, int section) const;
  virtual bool isShowSectionIndexTitles() const { return false; }
  virtual void didSelectShuffle() {}
  virtual void didSelectRepeat() {}
  virtual void didSelectEdit() {}
  virtual void didSelectPlay() {}
  virtual void accessoryDidChangeConnect() {}
  virtual std::vector<ui::EditAction> editActionsForItem(ui::IndexPath path, const Item& mediaItem) const {
    return {};
  }
  virtual void commitEditActionForItem(ui::IndexPath path, int actionIndex, const Item& mediaItem) {}

  // Subclasses build their widgets here; the base has built the table and the bar.
  virtual void viewDidLoad();
  void willAppear(bool animated) override;
  void didAppear(bool animated) override;
  void willDisappear(bool animated) override;
  void didDisappear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void willShowSoon() override;

  // The layout pass: tracks the table's height (the index depends on it) and scrolls the
  // search row out of sight once.
  void viewDidLayoutSubviews();

 private:
  void buildView();
  void reloadNow();
  // The container the push and switch operations show, with the location step recorded.
  ListContainerViewController* buildListContainer(std::shared_ptr<BaseMediaQueryFilter> filter, const QString& title,
                                                   int64_t viewType, int64_t deviceType, Item mediaItem,
                                                   bool showSuffle, bool forIPad);
  void updateContentInset();
  void updateScrollBarPolicy();
  void showQuickFunctionDialog(const char* titleKey);
  void placeOptionRows();
  void placeOverlays();
  void setEmptyLabelText(const QString& text);
  std::vector<std::optional<std::string>> querySectionTitles() const;
  void observe(const char* name, void (OvTableViewController::*handler)());
  // updateDataSource, or the background load when the screen gives one.
  void loadDataSource();
  // The same with the screen's background load already asked for (null: loaded here).
  void loadDataSource(std::function<void(BaseMediaQuery&)> load);
  uint64_t firstPageRowCount() const;
  // Items about the reader's place in the list as it stands: [begin, end).
  std::pair<uint64_t, uint64_t> readerPlaceItems() const;
  // Shows a background load's result: a first page (complete false) or the whole list.
  void publishLoad(const std::shared_ptr<BaseMediaQuery>& loaded, bool complete, uint64_t generation);
  // The whole list: added to its first page when that shows, else shown down to the reader's
  // place; the rest follows in batches.
  void publishWhole(const std::shared_ptr<BaseMediaQuery>& loaded, uint64_t generation);
  void appendLater(uint64_t generation);
  void appendBatch();
  void documentDataDidUpdate();
  void applicationWillEnterForeground();
  void iTunesMediaDidChange();
  bool bottomViewHiddenForCurrentItem(const Item& item) const;
  // The mini player's button with the stop (true) or the play image.
  void setPlayPauseImage(bool stop);
  void showPlayPauseImage();

  bool viewLoaded_ = false;
  // The view's load started the first load; the appearance it belongs to skips its own.
  bool loadedWithView_ = false;
  bool hideSearchCell_ = false;
  bool visible_ = false;
  bool searching_ = false;
  QString searchText_;
  double tableViewHeight_ = 0;
  std::optional<ui::IndexPath> highlightedRow_;
  mutable std::vector<std::string> sectionIndexTitles_;
  bool optionCellInitHide_ = false;
  double repeatShuffleCellHeight_ = RepeatShuffleCell::kHeight;
  // Shared with the worker that filled it until its result is shown.
  std::shared_ptr<BaseMediaQuery> query_;
  listlayout::QueryShape shape_;

  ui::TableView* table_ = nullptr;
  QLabel* emptyLbl_ = nullptr;
  QString emptyText_;
  SearchOverlay* searchingView_ = nullptr;
  QPointer<SearchCell> searchCell_;
  QPointer<RepeatShuffleCell> repeatShuffleCell_;
  QWidget* bottomSongView_ = nullptr;
  QPushButton* playBtn_ = nullptr;
  QPushButton* nextBtn_ = nullptr;
  QPushButton* artworkBtn_ = nullptr;
  QLabel* artworkView_ = nullptr;
  TickerLabel* titleTicker_ = nullptr;
  TickerLabel* deviceTicker_ = nullptr;
  QString playPauseImage_;
  bool bottomShown_ = false;
  // The mini player's artwork load on its way (0: none).
  uint64_t artworkIdentifier_ = 0;

  ui::DelayedCall reloadCall_;
  // Background loads: the newest one's number, and a token the late results check.
  uint64_t loadGeneration_ = 0;
  bool loading_ = false;
  bool showingFirstPage_ = false;
  // The load whose first page shows (0: none).
  uint64_t pageGeneration_ = 0;
  // A whole list arriving in batches: its shape, and how many of its items the table has.
  bool appending_ = false;
  listlayout::QueryShape fullShape_;
  uint64_t shownItems_ = 0;
  // The newest load's number, read by the worker to skip the whole query of a superseded load.
  std::shared_ptr<std::atomic<uint64_t>> latestLoad_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  ui::DelayedCall insetCall_;
  int contentBottomInset_ = 0;
  std::vector<platform::ObserverToken> observers_;
  // The location steps recorded when this list last showed, for the function under edit.
  std::weak_ptr<QuickFunction> recordingItem_;
  size_t recordedSteps_ = 0;
};

}  // namespace shell
