/*
 * Runs the home table from a fixed list of row kinds that viewDidLoad fills. For each row cellKind
 * names the renderer, and the last played state decides whether the first two rows are hidden and
 * which renderer draws the song. The other rows have a renderer that paints nothing and a card
 * widget that placeCards lays over them after a model reset. Notifications, appearing and resizing
 * bring changes in; where the song may be new, getItem runs before the rows are reloaded or
 * refreshed. Presses on the cards come back through the delegate methods, which open other
 * screens.
 */
#include "screens/home/OvHomeViewController.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>

#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/home/HomeServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "stores/account/StoreAccounts.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace screens {

// A row the card widget over it fills; its height may change between reloads (the quick
// functions' card).
class HomeRowRenderer final : public ui::CellRenderer {
 public:
  explicit HomeRowRenderer(int height) : height_(height) {}
  int height() const override { return height_; }
  void setHeight(int height) { height_ = height; }
  void paint(QPainter&, const QRect&, const QVariant&, const ui::CellState&) const override {}

 private:
  int height_;
};

namespace {

// Drawn by a renderer of height 0. A hidden row thus stays in the table, and row numbers keep
// matching the positions in listItems_.
constexpr const char* kHiddenKind = "home.hidden";
constexpr const char* kHeaderKind = "home.header";
constexpr const char* kSongKind = "home.song";
constexpr const char* kStreamingSongKind = "home.streamingSong";
constexpr const char* kQuickKind = "home.quick";
constexpr const char* kHiResKind = "home.hires";
constexpr const char* kStreamingKind = "home.streaming";
constexpr const char* kStoresKind = "home.stores";
constexpr const char* kSpecialKind = "home.special";

constexpr const char* MoraSigninDidCloseNotification = "MoraSigninDidCloseNotification";
constexpr const char* EOrvaloSigninDidCloseNotification = "EOrvaloSigninDidCloseNotification";
constexpr const char* EOrvaloSigninNotification = "EOrvaloSigninNotification";
constexpr const char* OtotoySigninDidCloseNotification = "OtotoySigninDidCloseNotification";

QString title(int64_t kind) { return QString::fromStdString(ListViewDefine::titleOfPlayerHomeListSection(kind)); }

}  // namespace

OvHomeViewController::OvHomeViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

OvHomeViewController::~OvHomeViewController() = default;

std::string OvHomeViewController::getMediaPath() { return MusicPlayManager::saveMediaFile(); }

// The home screen has fixed rows, no library query.
std::unique_ptr<BaseMediaQuery> OvHomeViewController::createMediaQuery() { return nullptr; }

// The order matters here: renderers are registered, the model's reset signals connected and
// listItems_ filled before the reload at the end. That first reload then already sets the quick
// functions' height and places the cards.
void OvHomeViewController::viewDidLoad() {
  shell::OvTableViewController::viewDidLoad();
  auto& center = platform::NotificationCenter::defaultCenter();
  // The action is queued on the main queue instead of running inside the post. The QPointer is
  // taken when the notification arrives and tested when the queued call runs, so a controller
  // destroyed in between is skipped.
  auto onMain = [this, &center](const char* name, void (OvHomeViewController::*action)()) {
    homeObservers_.push_back(center.addObserver(name, nullptr, [this, action](const platform::Notification&) {
      QPointer<OvHomeViewController> self(this);
      platform::MainQueue::async([self, action] {
        if (self) (self.data()->*action)();
      });
    }));
  };
  onMain(MoraSigninDidCloseNotification, &OvHomeViewController::showMoraImportListView);
  onMain(EOrvaloSigninDidCloseNotification, &OvHomeViewController::showEOrvaloImportListView);
  onMain(EOrvaloSigninNotification, &OvHomeViewController::showEOrvaloImportListView);
  onMain(OtotoySigninDidCloseNotification, &OvHomeViewController::showOtotoyImportListView);
  // The header's height follows the song row's, so the whole table reloads (not the song row
  // alone, which left the header at its old height until the next full reload).
  homeObservers_.push_back(
      center.addObserver(UpdateHomeLastPlayedSongCellNotification, nullptr, [this](const platform::Notification&) {
        // The item is read first because cellKind looks at lastPlayed_; the other way round,
        // refreshRows would compare the kinds of the previous song and could miss a change of row.
        getItem();
        refreshRows();
      }));

  ui::TableView* table = tableView();
  table->registerRenderer(kHiddenKind, std::make_shared<HomeRowRenderer>(0));
  table->registerRenderer(kHeaderKind, std::make_shared<HomeRowRenderer>(kHeaderRowHeight));
  table->registerRenderer(kSongKind,
                          std::make_shared<LastPlayedRowRenderer>(std::make_shared<mediacell::SongCellRenderer>(&loader_)));
  // There may be no streaming row at this point. The kind then has no renderer, and cellKind tests
  // for that before it uses it.
  if (const auto* streamingRow = HomeServices::streamingSongRow())
    table->registerRenderer(kStreamingSongKind,
                            std::make_shared<LastPlayedRowRenderer>(streamingRow->makeRenderer(&loader_)));
  // Kept as a member because its height changes later; 172 holds until the first model reset or
  // refresh replaces it.
  quickRenderer_ = std::make_shared<HomeRowRenderer>(172);
  table->registerRenderer(kQuickKind, quickRenderer_);
  table->registerRenderer(kHiResKind, std::make_shared<HomeRowRenderer>(kHiResRowHeight));
  table->registerRenderer(kStreamingKind, std::make_shared<HomeRowRenderer>(kStreamingRowHeight));
  table->registerRenderer(kStoresKind, std::make_shared<HomeRowRenderer>(kStoresRowHeight));
  table->registerRenderer(kSpecialKind, std::make_shared<HomeRowRenderer>(kSpecialContentRowHeight));
  table->view()->setSelectionMode(QAbstractItemView::NoSelection);
  table->view()->setDragEnabled(false);
  // A change in the loader only repaints the viewport, so the cards stay in place and nothing is
  // reloaded.
  connect(&loader_, &mediacell::MediaCellLoader::changed, this, [table] { table->view()->viewport()->update(); });
  // The quick functions' height is fixed before the view lays the rows out again.
  connect(table->model(), &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { quickRenderer_->setHeight(quickFunctionHeight()); });
  // The view drops its row widgets at every reset: the cards are made again.
  connect(table->model(), &QAbstractItemModel::modelReset, this, &OvHomeViewController::placeCards);

  // The position in this list is the row number that cellKind, placeCards and didSelectRow work
  // with, so the order here is also the order on screen.
  listItems_ = {RowLastPlayedHeader, RowLastPlayedSong, RowQuickFunction, RowHiRes,
                RowStreaming,        RowStores,         RowSpecialContent};
  getItem();
  reloadData();
}

// Another song may have been played while a different screen was in front, so the item is read
// again before the table asks for its rows. This is a full reload, which also makes the cards
// anew.
void OvHomeViewController::willAppear(bool animated) {
  shell::OvTableViewController::willAppear(animated);
  getItem();
  reloadData();
}

void OvHomeViewController::resizeEvent(QResizeEvent* event) {
  shell::OvTableViewController::resizeEvent(event);
  // A change of height alone is ignored, as the card heights depend on width only. Before the view
  // is loaded the width isn't recorded, and laidOutWidth_ starts at -1, so the first resize after
  // loading gets through.
  if (isViewLoaded() && width() != laidOutWidth_) {
    laidOutWidth_ = width();
    refreshRows();
  }
}

void OvHomeViewController::getItem() { lastPlayed_.getItem(); }

void OvHomeViewController::scrollToTop() {
  if (!isViewLoaded() || numberOfRows(0) == 0) return;
  tableView()->scrollToRow({0, 0});
}

LastPlayedRowRenderer::LastPlayedRowRenderer(std::shared_ptr<const ui::CellRenderer> row) : row_(std::move(row)) {}

// The wrapped row draws straight into the given rect, with no scaling; of the renderer's answers,
// only the height is given here instead of by the row.
void LastPlayedRowRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                  const ui::CellState& state) const {
  row_->paint(painter, rect, data, state);
}

QWidget* LastPlayedRowRenderer::makePlayingMark(QWidget* parent) const { return row_->makePlayingMark(parent); }

// Called before each model reset and on each refresh without one, so the result follows both the
// number of functions and the current width. Before loading there is no viewport, and the
// controller's own width stands in.
int OvHomeViewController::quickFunctionHeight() const {
  auto& services = HomeServices::current();
  // The width the card itself gets: the rows' viewport, without the scroll bar's room.
  return services.quickFunctionCardHeight(services.quickFunctionCount(),
                                          isViewLoaded() ? tableView()->view()->viewport()->width() : width());
}

int OvHomeViewController::rowHeight(int row) const { return isViewLoaded() ? tableView()->heightOf({0, row}) : 0; }

// The entries are QPointers, so a card the view has deleted reads as null here instead of as a
// dangling pointer.
QWidget* OvHomeViewController::cardAt(int row) const {
  return row >= 0 && size_t(row) < cards_.size() ? cards_[size_t(row)].data() : nullptr;
}

// ---- Table ---------------------------------------------------------------------------------------

int OvHomeViewController::numberOfRows(int section) const { return section == 0 ? int(listItems_.size()) : 0; }

// Answers from listItems_ and lastPlayed_ as they are at the moment of the call. The kind of a row
// can therefore change without a table reset, which is why refreshRows compares it with the kinds
// recorded at the last placing. A path out of range gets the hidden kind.
QString OvHomeViewController::cellKind(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= listItems_.size()) return QString::fromLatin1(kHiddenKind);
  switch (listItems_[size_t(path.row)]) {
    case RowLastPlayedHeader: return QString::fromLatin1(lastPlayed_.isShown() ? kHeaderKind : kHiddenKind);
    case RowLastPlayedSong:
      if (!lastPlayed_.isShown()) return QString::fromLatin1(kHiddenKind);
      // A streaming service's song in its own row, once the streaming screens gave it.
      if ((lastPlayed_.source() == 5 || lastPlayed_.source() == 6) && HomeServices::streamingSongRow() && tableView() &&
          tableView()->hasRenderer(QString::fromLatin1(kStreamingSongKind)))
        return QString::fromLatin1(kStreamingSongKind);
      // The common row serves the other sources, and also a streaming song that has no row of its
      // own: source 5 with no streaming renderer registered ends up here as "home.song".
      return QString::fromLatin1(kSongKind);
    case RowQuickFunction: return QString::fromLatin1(kQuickKind);
    case RowHiRes: return QString::fromLatin1(kHiResKind);
    case RowStreaming: return QString::fromLatin1(kStreamingKind);
    case RowStores: return QString::fromLatin1(kStoresKind);
    case RowSpecialContent: return QString::fromLatin1(kSpecialKind);
    default: return QString::fromLatin1(kHiddenKind);
  }
}

// Only the two song kinds carry data; the remaining rows get an invalid QVariant, as their
// renderer paints nothing. The streaming row is used without a null test because cellKind gives
// that kind only after finding the row present.
QVariant OvHomeViewController::cellData(ui::IndexPath path) const {
  const QString kind = cellKind(path);
  if (kind == QLatin1String(kStreamingSongKind)) return HomeServices::streamingSongRow()->fill(lastPlayed_.item());
  if (kind != QLatin1String(kSongKind)) return {};
  mediacell::SongCellData cell;
  cell.item = lastPlayed_.item();
  cell.showArtwork = true;
  cell.arrowHidden = true;
  cell.indexTitlesHidden = false;
  return QVariant::fromValue(cell);
}

std::vector<QString> OvHomeViewController::rowKinds() const {
  std::vector<QString> kinds;
  for (size_t row = 0; row < listItems_.size(); ++row) kinds.push_back(cellKind({0, int(row)}));
  return kinds;
}

void OvHomeViewController::refreshRows() {
  // A card the view dropped since (a reset from elsewhere) is made again by a reload.
  const auto alive = size_t(std::count_if(cards_.begin(), cards_.end(), [](const auto& card) { return !card.isNull(); }));
  // A full reload is needed when nothing has been placed yet, when a card has been deleted since,
  // or when a row changed its kind. Going from a source 5 song to a source 6 song keeps the kinds
  // equal and takes the cheap path; going from no song to a first one turns two hidden rows into
  // shown ones and reloads.
  if (placedKinds_.empty() || alive != placedCards_ || rowKinds() != placedKinds_) {
    reloadData();
    return;
  }
  // Otherwise the height is set just before a model reset. This path does without the reload, so
  // it must set the height itself before the rows are laid out.
  quickRenderer_->setHeight(quickFunctionHeight());
  tableView()->relayoutRows();
}

// Runs after each model reset. The kinds and the card count recorded here are what refreshRows
// later measures the table against, so they have to be taken from the same state as the cards.
void OvHomeViewController::placeCards() {
  placedKinds_ = rowKinds();
  placedCards_ = 0;
  auto* view = tableView()->view();
  // The old entries are overwritten without deleting the widgets, which belong to the view.
  cards_.assign(listItems_.size(), nullptr);
  for (size_t row = 0; row < listItems_.size(); ++row) {
    const ui::IndexPath path{0, int(row)};
    const QString kind = cellKind(path);
    QWidget* card = nullptr;
    const int64_t rowKind = listItems_[row];
    if (kind == QLatin1String(kHeaderKind)) {
      auto* header = new OvHomeHeaderTableViewCell;
      header->setCellinformation(title(rowKind));
      card = header;
    } else if (kind == QLatin1String(kQuickKind)) {
      // The handler is stored outside the controller, so it holds a QPointer instead of a bare
      // this and does nothing once the controller is gone.
      QPointer<OvHomeViewController> self(this);
      auto showQuickSetting = [self] {
        if (self) self->showQuickSetting();
      };
      card = HomeServices::current().makeQuickFunctionCard(showQuickSetting);
      // With no card from the services a placeholder takes the row, and it is given the same
      // handler.
      if (!card) card = new QuickFunctionPlaceholderCard(showQuickSetting);
    } else if (kind == QLatin1String(kHiResKind)) {
      auto* hiRes = new CommonTableViewCell;
      hiRes->setCellFormation(title(rowKind), QStringLiteral("hiResAudio"), int(row));
      hiRes->setCellDelegate(this);
      card = hiRes;
    } else if (kind == QLatin1String(kStreamingKind)) {
      auto* streaming = new AppleMusicTableViewCell;
      streaming->headerLabel()->setText(title(rowKind));
      streaming->setCellDelegate(this);
      card = streaming;
    } else if (kind == QLatin1String(kStoresKind)) {
      auto* stores = new OtherSoundServiceTableViewCell;
      stores->setCellInformation(title(rowKind));
      stores->setCellDelegate(this);
      card = stores;
    } else if (kind == QLatin1String(kSpecialKind)) {
      auto* special = new SpecialContentTableViewCell;
      special->setCellinformation(title(rowKind));
      special->setCellDelegate(this);
      card = special;
    }
    // These rows keep a null entry in cards_ and are left out of placedCards_, so refreshRows
    // doesn't mistake them for dropped cards. With a last played song there are 6 cards for the 7
    // rows, without one there are 5.
    if (!card) continue;
    // From here on the view owns the card; cards_ merely watches it.
    view->setIndexWidget(tableView()->model()->indexFor(path), card);
    cards_[row] = card;
    ++placedCards_;
  }
}

// Only the song row reacts here, since the card rows report their presses through the delegate
// methods or their handler. If lastPlayed_ has no list to start, nothing is played.
void OvHomeViewController::didSelectRow(ui::IndexPath path) {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= listItems_.size()) return;
  if (listItems_[size_t(path.row)] != RowLastPlayedSong) return;
  auto start = lastPlayed_.startList();
  if (!start) return;
  // Without its start item (gone from the list) the list plays from the controller's own start.
  playMusicWithMediaItems(start->items, start->startItem, shell::listPlayManager().prefPlayMode());
}

// ---- Cards ---------------------------------------------------------------------------------------

void OvHomeViewController::onClickHiResSongsButton() {
  // Device type 1 goes into the notification, the defaults and the pushed list, and the three must
  // agree. The defaults are written after the post, so an observer running during the post has to
  // take the type from the user info.
  platform::NotificationCenter::defaultCenter().post(upperTabChanged, this,
                                                     {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(1)}});
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(0, kSelectedTabTypeKey);
  defaults.setInteger(1, kHomeSelectedDeviceTypeKey);
  pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_TABTITLE_LIBRARY"), ViewTypeLibraryView, 1, nullptr,
                                false, false);
}

void OvHomeViewController::didPressedOnSpotifyButtonAction(QObject*) {
  auto spotify = OvSpotifyRemoteManager::sharedManager();
  // Logged in, the press opens the streaming list. Otherwise it starts the login, and the callback
  // only reloads this screen; the list opens at a further press.
  if (spotify && spotify->isLoggedIn()) {
    pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_SPOTIFY"), ViewTypeStreamingDetailView, 5, nullptr,
                                  false, false);
    return;
  }
  if (!spotify) return;
  QPointer<OvHomeViewController> self(this);
  HomeServices::current().loginSpotify(this, [self] {
    if (self) self->reloadData();
  });
}

// An empty stored user token counts as not logged in. No callback is passed to this login, unlike
// the Spotify one, so this method does nothing more when it ends.
void OvHomeViewController::didPressedOnAppleMusicButtonAction(QObject*) {
  if (platform::UserDefaults::standard().stringForKey(MusicPlayManager::kAppleMusicUserTokenKey).empty()) {
    HomeServices::current().loginAppleMusic(this);
    return;
  }
  pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_APPLE_MUSIC"), ViewTypeStreamingDetailView, 6, nullptr,
                                false, false);
}

void OvHomeViewController::didPressedOnImportMediaAction() { HomeServices::current().showImportSettingDialog(); }

void OvHomeViewController::onClickSpecialContentButton() {
  pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_LBL_SPECIAL_SECTION"), ViewTypeDemo, deviceType(),
                                nullptr, false, false);
}

void OvHomeViewController::showMoraImportListView() {
  openStore(ViewTypeImportList, ViewTypeMoraSignin, shell::listPlayManager().moraSessionInfo().has_value());
}

void OvHomeViewController::showEOrvaloImportListView() {
  openStore(ViewTypeImportEOrvaloList, ViewTypeEOrvaloSignin, StoreAccounts::eOrvaloToken().has_value());
}

void OvHomeViewController::showOtotoyImportListView() {
  openStore(ViewTypeImportOtotoyList, ViewTypeOtotoySignin, shell::listPlayManager().ototoySessionInfo().has_value());
}

// The sign-in notifications reach this through the same methods as the store buttons. The caller
// tests the session at that moment, so once a sign-in has stored one, the purchase list opens.
void OvHomeViewController::openStore(int64_t purchaseViewType, int64_t signinViewType, bool signedIn) {
  const QString storeTitle = ui::Strings::ids("IDS_LBL_PURCHASE_SECTION");
  if (signedIn) {
    pushListContainerVCWithFilter(nullptr, storeTitle, purchaseViewType, deviceType(), nullptr, false, false);
    return;
  }
  presentContainer(signinViewType, storeTitle);
}

void OvHomeViewController::showQuickSetting() {
  presentContainer(ViewTypeQuickList, ui::Strings::ids("IDS_LBL_TITLE_QUICK_SETTING"));
}

void OvHomeViewController::presentContainer(int64_t viewType, const QString& containerTitle) {
  ui::PresentationHost* host = nullptr;
  // Climbs the QObject parents to the nearest presentation host. The search comes before the
  // container is created, so giving up without a host leaves no unowned object behind.
  for (QObject* p = parent(); p && !host; p = p->parent()) host = qobject_cast<ui::PresentationHost*>(p);
  if (!host) return;
  auto* container = new shell::ListContainerViewController(viewType);
  container->setHeaderTitle(containerTitle);
  container->setDeviceType(deviceType());
  host->present(new shell::RotateNavigationController(container), true);
}

// A maker is registered, not an instance: each call of it creates a new controller without a
// parent.
void registerHomeScreens() {
  shell::registerContentScreenMaker(ViewTypeHomeView, [] { return new OvHomeViewController; });
}

}  // namespace screens
