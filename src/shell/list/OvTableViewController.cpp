// OvTableViewController: the list screen's parameters, view and lifecycle, reload and table
// data source. Its loading is in OvTableViewControllerLoading.cpp, playing and the mini player
// in OvTableViewControllerPlayback.cpp, the next lists and searching in
// OvTableViewControllerNavigation.cpp.
#include "shell/list/OvTableViewController.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "extras/quick/QuickFunctionNotifications.h"
#include "library/db/MediaQuerySection.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/iTunesMediaQuery.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/quick/QuickFunctionStore.h"
#include "ui/controls/TickerLabel.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/SectionIndexBar.h"
#include "ui/table/TableView.h"

namespace shell {

namespace {

MusicPlayManager* installedPlayManager = nullptr;

// The lists that run quick functions, in the order they appeared. One observer for all: a press
// runs once, on the latest, even while two lists show (the two columns of the wide layout) and
// when running it makes that list disappear.
std::vector<OvTableViewController*>& quickFunctionRunners() {
  static std::vector<OvTableViewController*> runners;
  static platform::ObserverToken observer = platform::NotificationCenter::defaultCenter().addObserver(
      OvQuickFunctionActionNotification, nullptr, [](const platform::Notification& n) {
        if (!runners.empty()) runners.back()->quickFunctionActionNotification(n);
      });
  return runners;
}

constexpr const char* kSearchCellKind = "SearchCell";
constexpr const char* kRepeatShuffleCellKind = "RepeatShuffleCell";
constexpr const char* kDefaultCellKind = "UITableViewCell";
constexpr const char* kHeaderKind = "SectionIndexHeaderView";

// The option rows are widgets laid over rows of these heights; the renderer paints nothing.
class BlankRenderer final : public ui::CellRenderer {
 public:
  explicit BlankRenderer(int height) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter&, const QRect&, const QVariant&, const ui::CellState&) const override {}

 private:
  int height_;
};

}  // namespace

MusicPlayManager& listPlayManager() {
  return installedPlayManager ? *installedPlayManager : MusicPlayManager::sharedManager();
}

void installListPlayManager(MusicPlayManager* manager) { installedPlayManager = manager; }

std::shared_ptr<BaseMediaItem> listPlayingItem() {
  MusicPlayManager& player = listPlayManager();
  // A queue played out leaves its last song the current one: no row plays it.
  return player.isStopped() ? nullptr : player.selectedMediaItem();
}

OvTableViewController::OvTableViewController(QWidget* parent) : ContentScreen(parent) {}

OvTableViewController::~OvTableViewController() {
  std::erase(quickFunctionRunners(), this);
  observers_.clear();
  reloadCall_.cancelAll();
  insetCall_.cancelAll();
}

// ---- Parameters ------------------------------------------------------------------------------

listlayout::OptionSection OvTableViewController::optionSection() const {
  return listlayout::optionSection(showShuffleCell(), hideSearchCell_);
}

void OvTableViewController::setDeviceType(int64_t deviceType) {
  ContentScreen::setDeviceType(deviceType);
  stopSearch();
  // A list opened on a source without a library query (a streaming service) has none yet: it
  // needs one when it comes back to a local source.
  if (!viewLoaded_) return;
  appending_ = false;
  query_ = createMediaQuery();
  loadDataSource();
  reloadData();
  if (searchingView_) searchingView_->setDeviceType(deviceType);
}

void OvTableViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  ContentScreen::setFilter(std::move(filter));
  if (!query_) return;
  loadDataSource();
  reloadData();
}

void OvTableViewController::setShowShuffleCell(bool show) {
  ContentScreen::setShowShuffleCell(show);
  if (viewLoaded_) reloadData();
}

void OvTableViewController::setHideSearchCell(bool hide) {
  hideSearchCell_ = hide;
  if (viewLoaded_) reloadData();
}

// ---- Hooks' defaults -------------------------------------------------------------------------

QString OvTableViewController::loadNibName() const { return QString::fromLatin1(metaObject()->className()).section("::", -1); }

std::unique_ptr<BaseMediaQuery> OvTableViewController::createMediaQuery() {
  // Sources 0 and 1 have a library query; the others are browsed otherwise.
  if (deviceType() == 0 || deviceType() == 1) return mediaQueryForDeviceType(deviceType());
  return nullptr;
}

bool OvTableViewController::isEmptyDataSource() const { return !query_ || query_->mediaItemCount() == 0; }

QString OvTableViewController::emptyString() const {
  // An empty Music-folder list says which folder could not be read, rather than "No songs".
  if (const auto* music = dynamic_cast<const iTunesMediaQuery*>(query_.get()); music && music->source()) {
    const iTunesLibrarySource& source = *music->source();
    const std::vector<std::string> unreadable =
        source.unreadableFolders ? source.unreadableFolders() : std::vector<std::string>{};
    if (!unreadable.empty()) {
      const std::filesystem::path first(unreadable.front());
      const std::filesystem::path below = first.lexically_relative(source.musicFolder);
      if (below.empty() || below == ".")
        return ui::Strings::formatIds("IDS_LBL_MUSICFOLDER_UNREADABLE", {QString::fromStdString(first.string())});
      return ui::Strings::formatIds("IDS_LBL_MUSICFOLDER_PART_UNREADABLE", {QString::fromStdString(below.string())});
    }
  }
  return ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY");
}

double OvTableViewController::heightForHeaderInSection(int section) const {
  return listlayout::querySectionOf(shape_, optionSection(), section) ? kHeaderHeight : 0;
}

QString OvTableViewController::identifierForHeaderInSection(int section) const {
  return listlayout::querySectionOf(shape_, optionSection(), section) ? QString::fromLatin1(kHeaderKind) : QString();
}

void OvTableViewController::updateHeader(QString& title, int section) const {
  auto querySection = listlayout::querySectionOf(shape_, optionSection(), section);
  if (!querySection) return;
  const auto& s = shape_.sections[size_t(*querySection)];
  if (s.exists && s.title) title = QString::fromStdString(*s.title);
}

// ---- View ------------------------------------------------------------------------------------

void OvTableViewController::loadViewIfNeeded() {
  if (viewLoaded_) return;
  viewLoaded_ = true;
  askForRowsAhead();
  buildView();
  viewDidLoad();
}

void OvTableViewController::askForRowsAhead() {
  // A list read on the worker asks for its rows before it builds its view: the worker reads
  // the first page while the view is built and the window shown, so the first paint can have
  // them. The view takes them as it loads (a page that comes first waits in query_).
  if (query_) return;
  // Asked once: a screen's background load also resets what it counted of the last rows.
  auto load = backgroundQueryLoad();
  if (!load) return;
  if (auto query = createMediaQuery()) {
    query_ = std::move(query);
    loadDataSource(std::move(load));
    loadedWithView_ = true;
  }
}

void OvTableViewController::willShowSoon() {
  if (!viewLoaded_) askForRowsAhead();
}

void OvTableViewController::buildView() {
  setObjectName(loadNibName());
  table_ = new ui::TableView(this, this);
  table_->installEventFilter(this);
  table_->registerRenderer(kSearchCellKind, std::make_shared<BlankRenderer>(SearchCell::kCellHeight));
  table_->registerRenderer(kDefaultCellKind, std::make_shared<ui::TextCellRenderer>(int(heightForRowAtIndexPath({}))));

  searchingView_ = makeSearchOverlay(this);
  if (searchingView_) {
    searchingView_->setObjectName(QStringLiteral("oSearchingView"));
    searchingView_->setDelegate(this);
    searchingView_->hide();
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // An empty list hides the table but keeps its room: the empty label is laid over it and the
  // mini player stays at the bottom instead of floating to the middle.
  QSizePolicy tablePolicy = table_->sizePolicy();
  tablePolicy.setRetainSizeWhenHidden(true);
  table_->setSizePolicy(tablePolicy);
  layout->addWidget(table_, 1);
}

QWidget* OvTableViewController::bottomSongView() {
  if (bottomSongView_ || !viewLoaded_) return bottomSongView_;
  bottomSongView_ = new QWidget(this);
  bottomSongView_->setObjectName(QStringLiteral("oBottomSongView"));
  bottomSongView_->setFixedHeight(kBottomViewHeight);
  bottomSongView_->setAutoFillBackground(true);
  auto* bar = new QHBoxLayout(bottomSongView_);
  bar->setContentsMargins(0, 0, 8, 0);
  artworkView_ = new QLabel(bottomSongView_);
  artworkView_->setObjectName(QStringLiteral("oPlayInfoSongImageView"));
  artworkView_->setFixedSize(kBottomViewHeight - 16, kBottomViewHeight - 16);
  artworkView_->setScaledContents(true);
  artworkBtn_ = new QPushButton(artworkView_);
  artworkBtn_->setObjectName(QStringLiteral("oPlayInfoImgBtn"));
  artworkBtn_->setFlat(true);
  artworkBtn_->resize(artworkView_->size());
  connect(artworkBtn_, &QPushButton::clicked, this, &OvTableViewController::transitionToPlayScreen);
  auto* texts = new QPushButton(bottomSongView_);
  texts->setObjectName(QStringLiteral("oPlayInfoSongArea"));
  texts->setFlat(true);
  texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(texts, &QPushButton::clicked, this, &OvTableViewController::transitionToPlayScreen);
  auto* textColumn = new QVBoxLayout(texts);
  textColumn->setContentsMargins(kBottomTextLeading, 8, 0, 8);
  titleTicker_ = new TickerLabel(texts);
  titleTicker_->setObjectName(QStringLiteral("oPlayInfoSongTitleLbl"));
  deviceTicker_ = new TickerLabel(texts);
  deviceTicker_->setObjectName(QStringLiteral("oPlayInfoSongDeviceTypeLbl"));
  textColumn->addWidget(titleTicker_);
  textColumn->addWidget(deviceTicker_);
  playBtn_ = new QPushButton(bottomSongView_);
  playBtn_->setObjectName(QStringLiteral("oBottomSongPlayBtn"));
  playBtn_->setFlat(true);
  playBtn_->setIconSize({32, 32});
  nextBtn_ = new QPushButton(bottomSongView_);
  nextBtn_->setObjectName(QStringLiteral("oBottomSongNextBtn"));
  nextBtn_->setFlat(true);
  nextBtn_->setIconSize({32, 32});
  nextBtn_->setIcon(QIcon(ui::ImageStore::named(QStringLiteral("btn_playback_next_off"), {32, 32}, devicePixelRatioF())));
  connect(playBtn_, &QPushButton::clicked, this, &OvTableViewController::playAndPause);
  connect(playBtn_, &QPushButton::pressed, this, &OvTableViewController::showPlayPauseImage);
  connect(playBtn_, &QPushButton::released, this, &OvTableViewController::showPlayPauseImage);
  connect(nextBtn_, &QPushButton::clicked, this, &OvTableViewController::playNext);
  bar->addWidget(artworkView_);
  bar->addWidget(texts, 1);
  bar->addWidget(playBtn_);
  bar->addWidget(nextBtn_);
  bottomSongView_->hide();
  // Under the table: the last item of the screen's layout. Beneath what a screen lays over
  // itself (a sign-in form covers the whole list), as if made before it.
  static_cast<QVBoxLayout*>(layout())->addWidget(bottomSongView_);
  bottomSongView_->lower();
  showPlayPauseImage();
  return bottomSongView_;
}

void OvTableViewController::viewDidLoad() {
  optionCellInitHide_ = true;
  observe("ApplicationWillEnterForegroundNotification", &OvTableViewController::applicationWillEnterForeground);
  observe("DocumentDataDidUpdateNotification", &OvTableViewController::documentDataDidUpdate);
  observe("iTunesMediaDidChangeNotification", &OvTableViewController::iTunesMediaDidChange);
  observe(MusicPlayManagerWillChangeMusicNotification, &OvTableViewController::updateSongInfoBar);
  observe(MusicPlayManagerDidChangePlayingNotification, &OvTableViewController::playingDidChange);
  // The wide layout's mini player shows the artwork beside its texts.
  observe(FormFactorDidChangeNotification, &OvTableViewController::updateSongInfoBar);
  observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      ArtworkImageCacheManagerDidLoadedNotification, nullptr, [this](const platform::Notification& n) {
        auto id = n.userInfo.find(ArtworkImageCacheManagerIdentifierUserInfoKey);
        if (artworkIdentifier_ == 0 || id == n.userInfo.end() || uint64_t(id->second.toInt()) != artworkIdentifier_)
          return;
        // One report per load: whatever it brought, the next look is the cache's alone.
        artworkIdentifier_ = 0;
        if (bottomShown_ && isPad()) updateArtwork(true);
      }));
  for (const char* name : {"sessionUpdatedForSpotify", "sessionUpdatedForAppleMusic"}) {
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const auto&) {
      updateSongInfoBar();
      reloadData();
    }));
  }
  tableViewHeight_ = table_->height();
  // The row's height is the cell's constant: no cell is built to ask it.
  repeatShuffleCellHeight_ = RepeatShuffleCell::kHeight;
  table_->registerRenderer(kRepeatShuffleCellKind, std::make_shared<BlankRenderer>(int(repeatShuffleCellHeight_)));
  if (!query_) {
    query_ = createMediaQuery();
    loadDataSource();
    // The appearance that loaded the view has its rows on their way: it does not ask again.
    loadedWithView_ = true;
  }
  // After the query: a Music-folder list's words depend on it.
  setEmptyLabelText(emptyString());
  if (searchingView_) {
    searchingView_->setViewType(viewType());
    searchingView_->setDeviceType(deviceType());
    searchingView_->setText(searchText_);
    searchingView_->setVcMode(vcMode());
    searchingView_->setVisible(searching_);
  }
  if (isSettingViewType()) table_->view()->setStyleSheet(QStringLiteral("ui--SectionListView { background: palette(window); }"));
  connect(table_->view()->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    placeOverlays();
    // A change of rows or height changes the inset.
    if (!insetCall_.isPending()) insetCall_.schedule(std::chrono::milliseconds(0), [this] { updateContentInset(); });
  });
  reloadNow();
}

void OvTableViewController::observe(const char* name, void (OvTableViewController::*handler)()) {
  observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      name, nullptr, [this, handler](const platform::Notification&) { (this->*handler)(); }));
}

void OvTableViewController::documentDataDidUpdate() {
  if (deviceType() != 1) return;
  QScrollBar* bar = table_->view()->verticalScrollBar();
  const int y = bar->value();
  loadDataSource();
  // A background load reloads when it is in; the view keeps the offset, within the new rows.
  if (loading_) return;
  reloadNow();
  // Keeps the reader's place, or as near as the shorter list allows.
  if (y > 0) bar->setValue(std::min(y, bar->maximum()));
}

void OvTableViewController::applicationWillEnterForeground() {
  // A list out of sight reloads as it appears; one with a reload on its way gets that one.
  if (!visible_ || reloadCall_.isPending()) return;
  reloadNow();
  if (searching_ && searchingView_) searchingView_->reloadData();
}

void OvTableViewController::iTunesMediaDidChange() {
  if (deviceType() != 0) return;
  loadDataSource();
  // A folder that could not be read may have become readable, or the other way round.
  if (table_) setEmptyLabelText(emptyString());
  reloadData();
}

void OvTableViewController::willAppear(bool animated) {
  loadViewIfNeeded();
  visible_ = true;
  // The shown list runs the quick functions; the pickers never do.
  if (vcMode() != VCModeAddSong && vcMode() != VCModeQuickLocation) {
    std::erase(quickFunctionRunners(), this);
    quickFunctionRunners().push_back(this);
  }
  if (searchingView_) searchingView_->reloadData();
  if (isNeedUpdateDataSourceWhenDisplay() && !std::exchange(loadedWithView_, false)) loadDataSource();
  loadedWithView_ = false;
  updateSongInfoBar();
  reloadData();
}

void OvTableViewController::didAppear(bool animated) {
  if (vcMode() != VCModeQuickLocation) return;
  auto editing = QuickFunctionStore::sharedManager().editingItem();
  if (!editing) return;
  // Shown again: the steps of every screen that was above it are undone, also of those a jump
  // back over several screens took away without showing them.
  if (recordingItem_.lock() == editing)
    for (size_t steps = editing->locationItems().size(); steps > recordedSteps_; --steps) editing->removeLastLocation();
  recordingItem_ = editing;
  recordedSteps_ = editing->locationItems().size();
}

void OvTableViewController::willDisappear(bool animated) { std::erase(quickFunctionRunners(), this); }

void OvTableViewController::didDisappear(bool animated) {
  visible_ = false;
  stopSearch();
  if (vcMode() != VCModeQuickLocation) return;
  // Popped while a location was being recorded: the step that led here is undone.
  ui::NavStack* stack = navStack();
  bool stillShown = false;
  if (stack)
    for (ui::Screen* screen : stack->screens()) {
      auto* container = qobject_cast<ListContainerViewController*>(screen);
      stillShown = stillShown || screen == this || (container && container->contentVC() == this);
    }
  if (!stillShown)
    if (auto editing = QuickFunctionStore::sharedManager().editingItem()) editing->removeLastLocation();
}

void OvTableViewController::showEvent(QShowEvent* event) {
  loadViewIfNeeded();
  ContentScreen::showEvent(event);
  // The mini player asked for while the list was hidden.
  if (bottomShown_ && (!bottomSongView_ || bottomSongView_->isHidden())) showBottomView();
}

void OvTableViewController::resizeEvent(QResizeEvent* event) {
  ContentScreen::resizeEvent(event);
  if (viewLoaded_) viewDidLayoutSubviews();
}

bool OvTableViewController::eventFilter(QObject* watched, QEvent* event) {
  // The layout places the table after this screen's own resize: its height is read here.
  if (viewLoaded_ && watched == table_ && event->type() == QEvent::Resize) {
    viewDidLayoutSubviews();
    if (!insetCall_.isPending()) insetCall_.schedule(std::chrono::milliseconds(0), [this] { updateContentInset(); });
  }
  return ContentScreen::eventFilter(watched, event);
}

void OvTableViewController::viewDidLayoutSubviews() {
  placeOverlays();
  const double height = table_->height();
  if (height != tableViewHeight_) {
    tableViewHeight_ = height;
    reloadData();
  }
  const auto option = optionSection();
  if (option.offset() == 1 && !isEmptyDataSource() && numberOfSections() >= 2 && numberOfRows(1) >= 1) {
    const int h = option.searchRow ? SearchCell::kCellHeight : 0;
    QScrollBar* bar = table_->view()->verticalScrollBar();
    if (bar->value() < h) optionCellInitHide_ = true;
    if (!searching_ && optionCellInitHide_ && bar->maximum() >= h) {
      bar->setValue(h);
      optionCellInitHide_ = false;
    }
  }
}

QLabel* OvTableViewController::emptyLabel() {
  // Most lists are never empty: the label is made when one is.
  if (emptyLbl_ || !table_) return emptyLbl_;
  emptyLbl_ = new WrappingLabel(this);
  emptyLbl_->setObjectName(QStringLiteral("oEmptyLbl"));
  emptyLbl_->setAlignment(Qt::AlignCenter);
  emptyLbl_->setWordWrap(true);
  // It may lie over controls above the list: clicks go through to them.
  emptyLbl_->setAttribute(Qt::WA_TransparentForMouseEvents);
  emptyLbl_->setText(emptyText_);
  emptyLbl_->hide();
  placeOverlays();
  return emptyLbl_;
}

void OvTableViewController::setEmptyLabelText(const QString& text) {
  emptyText_ = text;
  if (emptyLbl_) emptyLbl_->setText(text);
}

void OvTableViewController::placeOverlays() {
  if (!table_) return;
  if (emptyLbl_) {
    // A hidden table keeps the size it last had, none at all when it never showed: the note
    // takes the room the table would have.
    const QRect area = table_->isHidden() ? rect() : table_->geometry();
    emptyLbl_->setGeometry(area.adjusted(16, 0, -16, 0));
    emptyLbl_->raise();
  }
  if (searchingView_) {
    // The overlay covers the list below the search row.
    QRect area = table_->geometry();
    area.setTop(area.top() + SearchCell::kCellHeight);
    searchingView_->setGeometry(area);
    searchingView_->raise();
  }
}

// ---- Reload ----------------------------------------------------------------------------------

void OvTableViewController::reloadData() {
  if (reloadCall_.isPending()) return;
  reloadCall_.schedule(std::chrono::milliseconds(0), [this] { reloadNow(); });
}

void OvTableViewController::setHighlightedRow(std::optional<ui::IndexPath> path) {
  highlightedRow_ = path;
  QItemSelectionModel* selection = table_ ? table_->view()->selectionModel() : nullptr;
  if (!selection) return;
  const QModelIndex index = path ? table_->model()->indexFor(*path) : QModelIndex();
  if (index.isValid())
    selection->select(index, QItemSelectionModel::ClearAndSelect);
  else
    selection->clearSelection();
}

void OvTableViewController::reloadNow() {
  if (!viewLoaded_) return;
  // The table answers from the query's shape as it is now, until the next reload; of a list
  // still arriving, the rows added so far.
  shape_ = appending_ ? listlayout::prefixOf(fullShape_, shownItems_) : listlayout::shapeOf(query_.get());
  const bool empty = isEmptyDataSource();
  // Until the first background load is in, the list is not known to be empty: the option rows
  // show, the empty label does not.
  const bool unknown = empty && loading_;
  table_->setVisible(!empty || unknown);
  const bool noLabel = deviceType() == 5 || deviceType() == 6 || viewType() == ViewTypeHomeView;
  if (!noLabel && empty && !unknown)
    emptyLabel()->setVisible(true);
  else if (emptyLbl_)
    emptyLbl_->setVisible(false);
  table_->reloadData();
  // A reload forgets the selection.
  if (highlightedRow_) setHighlightedRow(highlightedRow_);
  if (searching_) table_->indexBar()->setVisible(false);
  placeOptionRows();
  placeOverlays();
  viewDidLayoutSubviews();
  if (!insetCall_.isPending()) insetCall_.schedule(std::chrono::milliseconds(0), [this] { updateContentInset(); });
}

void OvTableViewController::updateContentInset() {
  if (!viewLoaded_) return;
  QAbstractItemView* view = table_->view();
  const auto option = optionSection();
  const int extra =
      (option.searchRow ? SearchCell::kCellHeight : 0) + (option.shuffleRow ? int(repeatShuffleCellHeight_) : 0);
  const int viewport = view->viewport()->height();
  // Only the rows up to one screenful and the option rows matter: a longer list needs no inset.
  const int limit = viewport + extra;
  int content = 0;
  for (int s = 0, sections = numberOfSections(); s < sections && content < limit; ++s) {
    content += table_->heightOf({s, -1});
    for (int r = 0, rows = numberOfRows(s); r < rows && content < limit; ++r) content += table_->heightOf({s, r});
  }
  contentBottomInset_ = std::max(0, limit - content);
  // The view keeps the inset in its own range: set here on top of it, every layout of the view
  // took it away again and the two went on resetting each other.
  if (table_->view()->bottomInset() != contentBottomInset_) {
    table_->view()->setBottomInset(contentBottomInset_);
    // The search row may now be scrolled out of sight.
    viewDidLayoutSubviews();
  }
  updateScrollBarPolicy();
}

void OvTableViewController::updateScrollBarPolicy() {
  if (searching_) return;
  // The range always holds the option rows hidden above the list: over a list that fits the
  // screen the bar would show only them, its thumb at the bottom while the rows sit at the top.
  const auto option = optionSection();
  const int extra =
      (option.searchRow ? SearchCell::kCellHeight : 0) + (option.shuffleRow ? int(repeatShuffleCellHeight_) : 0);
  const bool overflows = table_->view()->verticalScrollBar()->maximum() > extra;
  table_->view()->setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void OvTableViewController::placeOptionRows() {
  const auto option = optionSection();
  QAbstractItemView* view = table_->view();
  // The view owns its row widgets and lets them go with every reset: they are made again.
  const bool hideIndex = listlayout::optionRowHidesIndexTitles(viewType(), isShowSectionHeader());
  searchCell_ = nullptr;
  repeatShuffleCell_ = nullptr;
  // Only where the rows are the option rows: a screen that lists rows of its own there (a
  // streaming source's songs) or none at all would get a widget over its first row, or one that
  // the view, refusing a row that is not there, never takes.
  const auto placeAt = [&](int row, const char* kind) {
    const QModelIndex at = table_->model()->indexFor({0, row});
    return at.isValid() && cellKind({0, row}) == QLatin1String(kind) ? at : QModelIndex();
  };
  const QModelIndex searchAt = option.searchRow ? placeAt(option.searchRowIndex(), kSearchCellKind) : QModelIndex();
  if (searchAt.isValid() && vcMode() != VCModeQuickLocation) {
    searchCell_ = new SearchCell();
    searchCell_->setText(searchText_);
    searchCell_->setIndexTitlesHide(hideIndex);
    searchCell_->setDelegate(this);
    view->setIndexWidget(searchAt, searchCell_);
  }
  const QModelIndex shuffleAt = option.shuffleRow ? placeAt(option.shuffleRowIndex(), kRepeatShuffleCellKind) : QModelIndex();
  if (shuffleAt.isValid()) {
    repeatShuffleCell_ = new RepeatShuffleCell();
    repeatShuffleCell_->setIndexTitlesHide(hideIndex);
    if (auto mode = listlayout::repeatShuffleModeFor(viewType(), deviceType())) repeatShuffleCell_->setMode(*mode);
    repeatShuffleCell_->setDelegate(this);
    view->setIndexWidget(shuffleAt, repeatShuffleCell_);
  }
}

void OvTableViewController::setEmptyText(const QString& text) {
  loadViewIfNeeded();
  setEmptyLabelText(text);
}

OvTableViewController::Item OvTableViewController::mediaItemAtIndexPath(ui::IndexPath path) {
  auto index = listlayout::itemIndexAt(query_.get(), optionSection(), path);
  return index ? query_->mediaItemAtIndex(*index) : nullptr;
}

// ---- Table data source -------------------------------------------------------------------------

int OvTableViewController::numberOfSections() const { return listlayout::numberOfSections(shape_, optionSection()); }

int OvTableViewController::numberOfRows(int section) const {
  return listlayout::numberOfRows(shape_, optionSection(), section);
}

QString OvTableViewController::cellKind(ui::IndexPath path) const {
  const auto option = optionSection();
  if (option.isOptionRow(path))
    return QString::fromLatin1(path.row == option.shuffleRowIndex() ? kRepeatShuffleCellKind : kSearchCellKind);
  const QString kind = identifierForCellAtIndexPath(path);
  return kind.isEmpty() ? QString::fromLatin1(kDefaultCellKind) : kind;
}

QVariant OvTableViewController::cellData(ui::IndexPath path) const {
  if (optionSection().isOptionRow(path)) return {};
  // Screens whose rows are not the query's items fill them without one.
  auto index = query_ ? listlayout::itemIndexAt(shape_, optionSection(), path) : std::nullopt;
  QVariant cell;
  auto* self = const_cast<OvTableViewController*>(this);
  if (index)
    self->updateCell(cell, path, query_->shownItemAtIndex(*index), query_->mediaItemInnerCountAtIndex(*index));
  else
    self->updateCell(cell, path, nullptr, 0);
  return cell;
}

int OvTableViewController::headerHeight(int section) const {
  if (!isShowSectionHeader() || (optionSection().offset() == 1 && section == 0) || viewType() == ViewTypeFavorite) return 0;
  if (identifierForHeaderInSection(section).isEmpty()) return 0;
  return int(heightForHeaderInSection(section));
}

QString OvTableViewController::headerTitle(int section) const {
  QString title;
  if (isShowSectionHeader() && !(optionSection().offset() == 1 && section == 0)) updateHeader(title, section);
  return title;
}

std::vector<std::optional<std::string>> OvTableViewController::querySectionTitles() const {
  std::vector<std::optional<std::string>> titles;
  titles.reserve(shape_.sections.size());
  for (const auto& section : shape_.sections) titles.push_back(section.exists ? section.title : std::nullopt);
  return titles;
}

QStringList OvTableViewController::sectionIndexTitles() const {
  if (deviceType() == 5 || deviceType() == 6) return {};
  // These lists keep the index column's width but show nothing in it.
  if (viewType() == ViewTypeRecentlyAdded || viewType() == ViewTypeFavorite) return {QString()};
  sectionIndexTitles_.clear();
  if (!isShowSectionIndexTitles() || shape_.sections.empty()) return {};
  auto built = listlayout::buildSectionIndexTitles(querySectionTitles(), tableViewHeight_, optionSection().searchRow);
  if (!built) return {};
  sectionIndexTitles_ = *built;
  QStringList list;
  for (const auto& title : *built) list.push_back(QString::fromStdString(title));
  return list;
}

int OvTableViewController::sectionForSectionIndexTitle(const QString& title, int index) const {
  const int64_t section = listlayout::sectionForSectionIndexTitle(sectionIndexTitles_, querySectionTitles(),
                                                                  title.toStdString(), index, optionSection().offset());
  // An answer outside the table stays where it is.
  return section >= 0 && section < numberOfSections() ? int(section) : -1;
}

void OvTableViewController::didSelectRow(ui::IndexPath path) {
  table_->view()->clearSelection();
  if (optionSection().isOptionRow(path)) return;
  auto index = query_ ? listlayout::itemIndexAt(shape_, optionSection(), path) : std::nullopt;
  didSelectRowAtIndexPath(path, index ? query_->mediaItemAtIndex(*index) : nullptr);
}

std::vector<ui::EditAction> OvTableViewController::editActions(ui::IndexPath path) const {
  if (optionSection().isOptionRow(path)) return {};
  auto* self = const_cast<OvTableViewController*>(this);
  return editActionsForItem(path, self->mediaItemAtIndexPath(path));
}

void OvTableViewController::commitEditAction(ui::IndexPath path, int actionIndex) {
  if (optionSection().isOptionRow(path)) return;
  commitEditActionForItem(path, actionIndex, mediaItemAtIndexPath(path));
}

bool OvTableViewController::showRowMenu(ui::IndexPath path, QPoint globalPos) {
  if (canMoveRow(path) || editActions(path).size() != 1) return false;
  DialogBaseView::PopupScope popup(globalPos);
  commitEditAction(path, 0);
  return true;
}

}  // namespace shell
