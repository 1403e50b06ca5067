/*
 * Shows a store's purchases below a period row and drives their download, cancelling and deletion.
 * The store client holds the ids and records; reloadList copies the ids into shownIDs_ and builds
 * one cell per id in cells_, and these two must stay the same length and order. updateDataSource
 * asks the store, and the answers come back through the relay to didPurchaseHistory, progress,
 * didCancel and didFinish, so becomeDelegate has to run before fetch. The callbacks change the
 * record first and then the cell, so a later reload paints the same state. The store classes bind
 * this flow to one client each.
 */
#include "stores/ui/import/ImportListViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantMap>
#include <algorithm>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/util/OVUtility.h"
#include "platform/MainQueue.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"
#include "stores/ui/import/ImportPeriods.h"
#include "stores/ui/import/StoreRelays.h"
#include "stores/ui/import/StoreScreenEnvironment.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace storesui {
namespace {

QString listIds(const char* key) { return ui::Strings::ids(key); }

}  // namespace

ImportListBase::ImportListBase(QWidget* parent)
    : shell::OvTableViewController(parent), downloadButtons_([this] {
        // A cell is drawn by the table's renderer, so a change in it shows only once the viewport
        // is painted again. The check covers calls made while there is no table.
        if (tableView()) tableView()->view()->viewport()->update();
      }) {
  setHideSearchCell(true);
}

ImportListBase::~ImportListBase() = default;

QWidget* ImportListBase::requestIndicator() const { return indicator_; }
// isHidden asks for an explicit hide, so the answer stays right even while the whole screen is not
// on display.
bool ImportListBase::isRequestIndicatorShown() const { return indicator_ && !indicator_->isHidden(); }
bool ImportListBase::isEmptyNoteShown() const { return emptyNote_ && !emptyNote_->isHidden(); }

ImportSongCell* ImportListBase::purchaseCell(int row) const {
  return row >= 0 && size_t(row) < cells_.size() ? cells_[size_t(row)].get() : nullptr;
}

// Store callbacks name a purchase by id, and this finds its row. A purchase outside the current
// list gives nullopt, on which the callbacks do nothing; of duplicate ids the first row wins.
std::optional<int> ImportListBase::indexOfPurchaseID(int64_t purchaseID) const {
  const std::vector<int64_t> ids = purchaseIDList();
  const auto it = std::find(ids.begin(), ids.end(), purchaseID);
  if (it == ids.end()) return std::nullopt;
  return int(it - ids.begin());
}

void ImportListBase::viewDidLoad() {
  registerImportCellRenderers(*tableView(), downloadButtons_.spinnerStep());
  // The viewport's events pass through eventFilter first, which places the overlays after a resize
  // and takes clicks on the download buttons.
  tableView()->view()->viewport()->installEventFilter(this);
  indicator_ = new ui::BusyIndicator(this);
  indicator_->setObjectName(QString::fromLatin1(indicatorName()));
  indicator_->hide();
  // This list words its own empty states under the filter row.
  emptyLabel()->setObjectName(QStringLiteral("oListEmptyLbl"));
  emptyNote_ = new QLabel(this);
  emptyNote_->setObjectName(QStringLiteral("oEmptyLbl"));
  emptyNote_->setAlignment(Qt::AlignCenter);
  emptyNote_->setWordWrap(true);
  emptyNote_->setStyleSheet(QStringLiteral("color: %1").arg(ui::Appearance::secondaryText().name()));
  emptyNote_->hide();
  // A window has no pull-down gesture to refresh a list: the desktop's counterpart is this
  // button on the period header, with the refresh key.
  refreshBtn_ = new QToolButton(this);
  refreshBtn_->setObjectName(QStringLiteral("oRefreshBtn"));
  styleUpdateButton(refreshBtn_);
  connect(refreshBtn_, &QToolButton::clicked, this, &ImportListBase::refresh);
  // The notes and the button are children of this screen and not of the scrolled area, so they
  // have to be moved by hand whenever the table scrolls.
  connect(tableView()->view()->verticalScrollBar(), &QScrollBar::valueChanged, this, &ImportListBase::placeOverlays);
  auto* refreshKey = new QAction(this);
  refreshKey->setShortcuts({QKeySequence::Refresh, QKeySequence(Qt::CTRL | Qt::Key_R)});
  // The key works only while the focus is inside this screen, so it does not refresh a list the
  // user is not in.
  refreshKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(refreshKey, &QAction::triggered, this, &ImportListBase::refresh);
  addAction(refreshKey);
  becomeDelegate();
  // Taking the stored year here means the next willAppear finds no change and repaints what the
  // client holds, without asking the store.
  selectedFileterYear_ = storedYear();
  isShowMessage_ = false;
  OvTableViewController::viewDidLoad();
  reloadList();
}

void ImportListBase::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  // Taken again at each appearance, since the role may have passed to another screen of the store
  // while this one was covered.
  becomeDelegate();
  // The filter screen writes the stored year and this list notices it here. If the list was loaded
  // for 2020 and 2021 is now stored, the copy becomes 2021 and the store is asked; if both are
  // 2020, only the rows are rebuilt.
  if (selectedFileterYear_ != storedYear()) {
    selectedFileterYear_ = storedYear();
    updateDataSource();
  } else {
    reloadList();
  }
}

// Without a session nothing changes, not even the indicator or the note. With a network, the rows
// the client already holds are shown first, then the delegate is taken and the request sent, in
// that order, so that the answer finds this list. Without one, the note says so and reloadList
// shows no rows.
void ImportListBase::updateDataSource() {
  if (!hasSession()) return;
  if (storeReachability() != 0) {
    showRequestIndicator(true);
    showEmptyNote(QString(), false);
    reloadList();
    becomeDelegate();
    fetch();
    return;
  }
  showRequestIndicator(false);
  showEmptyNote(listIds("IDS_LBL_NETWORK_ERROR_RECONFIRM"), true);
  reloadList();
}

void ImportListBase::refresh() {
  // Only a list that can load again forgets what it holds.
  if (!hasSession()) return;
  // Emptied before the update, because updateDataSource rebuilds the rows at once and would
  // otherwise show the old ones while the store is asked.
  clearListsForRefresh();
  updateDataSource();
}

void ImportListBase::reloadList() {
  if (!tableView()) return;
  // A reachability of 0 means no network: the list shows no rows then, though the client keeps its
  // ids.
  const std::vector<int64_t> ids = storeReachability() == 0 ? std::vector<int64_t>{} : purchaseIDList();
  // Cells are kept only if the ids are the same in the same order. Going from 7, 9 to 7, 9, 12
  // drops both cells and makes three new ones, so a cell never carries the state of another
  // purchase into its row.
  if (ids != shownIDs_) cells_.clear();
  // Taps and deletions look their id up in this copy, so they act on the purchase the user sees,
  // even if the client's list has changed since.
  shownIDs_ = ids;
  cells_.resize(ids.size());
  for (size_t row = 0; row < ids.size(); ++row) {
    if (!cells_[row]) cells_[row] = std::make_unique<ImportSongCell>();
    configureCell(*cells_[row], int(row), record(ids[row]));
  }
  updateSpinner();
  reloadData();
  placeOverlays();
}

void ImportListBase::configureCell(ImportSongCell& cell, int row, const std::shared_ptr<PurchaseRecord>& rec) {
  // An id without a record still takes up a row, which keeps the row numbers in step with
  // shownIDs_. It shows empty text with neither button nor arrow.
  if (!rec) {
    cell.setSongInfo(QString(), QString(), true);
    cell.setDownloadActionHide(true);
    cell.setArrowHide(true);
    return;
  }
  const bool track = isTrackPurchase(*rec);
  // Decides what the row offers. A track purchase whose track 1 is not yet downloaded gets the
  // download button; once downloaded it gets neither button nor arrow. Any other purchase gets the
  // arrow and no button, as its downloads are not started from this row.
  const auto first = rec->track(1);
  const bool complete = first && first->downloadComplete();
  cell.setSelectable(!track);
  cell.setArrowHide(track);
  cell.setDownloadActionHide(!track || complete);
  cell.setSongInfo(QString::fromStdString(rec->title()), QString::fromStdString(rec->artistName()), !(track && complete));
  cell.setMetaData(rec->mediaType(), rec->bitPerSample(), rec->samplingRate(), isHiresRecord(*rec));
  cell.setDownloadStatus(rec->downloadStatus());
  cell.setProgressValue(int64_t(rec->downloadProgressAllTrackValue()));
  setCellID(cell, rec->purchaseID());
  cell.setDelegate(this);
  cell.setRowIndex(row);
  // The image arrives later, when the cell may have been dropped or loaded with something else.
  // The bare pointer is therefore only compared with the cells still held and never followed
  // itself, and the token must still match, so a late image does not land on the wrong purchase.
  const uint64_t token = cell.loadToken();
  QPointer<ImportListBase> self(this);
  ImportSongCell* target = &cell;
  fetchStoreArtwork(rec->imageUrl(), self, [self, target, token](const QImage& image) {
    if (!self) return;
    for (const auto& c : self->cells_)
      if (c.get() == target && c->loadToken() == token) {
        c->updateArtworkImage(image);
        if (self->tableView()) self->tableView()->view()->viewport()->update();
      }
  });
}

// Section 0 is the single period row and section 1 the purchases; the other methods tell them
// apart by these numbers.
int ImportListBase::numberOfRows(int section) const {
  if (section == 0) return 1;
  if (section == 1) return int(cells_.size());
  return 0;
}

QString ImportListBase::cellKind(ui::IndexPath path) const {
  return path.section == 0 ? kImportSettingCellKind : kImportSongCellKind;
}

QVariant ImportListBase::cellData(ui::IndexPath path) const {
  if (path.section == 0) {
    QVariantMap cell;
    cell["title"] = listIds("IDS_LBL_IMPORT_FILTER");
    cell["fontSize"] = 15;
    cell["titleLeftMargin"] = 0;
    cell["checkHidden"] = false;
    if (filterTitleUsesLabelColor()) cell["titleColor"] = ui::Appearance::text();
    return cell;
  }
  // Only a bare pointer goes into the variant, and the cell stays owned by cells_. Clearing cells_
  // ends its life, so the table has to be reloaded afterwards, as reloadList does. A row out of
  // range gives null.
  return QVariant::fromValue<const ImportSongCell*>(purchaseCell(path.row));
}

QString ImportListBase::headerTitle(int section) const { return section == 1 ? importPeriodTitle(storedYear()) : QString(); }

QString ImportListBase::headerKind(int) const { return kImportPeriodHeaderKind; }

bool ImportListBase::isRowEnabled(ui::IndexPath path) const {
  if (path.section == 0) return true;
  const ImportSongCell* cell = purchaseCell(path.row);
  return cell != nullptr;
}

void ImportListBase::didSelectRow(ui::IndexPath path) {
  if (tableView()) tableView()->view()->clearSelection();
  auto pushed = [this](int64_t viewType, const QString& title) {
    pushListContainerVCWithFilter(std::make_shared<BaseMediaQueryFilter>(), title, viewType, -1, nullptr, false, false);
  };
  if (path.section == 0) {
    pushed(filterViewType(), listIds("IDS_LBL_IMPORT_FILTER"));
    return;
  }
  // The cast covers both ends: a row of -1 becomes the largest size_t and fails the same
  // comparison as a row past the end.
  if (path.section != 1 || size_t(path.row) >= shownIDs_.size()) return;
  const int64_t id = shownIDs_[size_t(path.row)];
  // The pushed screen is given a view type and a title but no id, so the selected purchase is
  // handed over through the client and must be set before the push.
  setSelectedAlbum(id);
  const auto rec = record(id);
  if (!rec) return;
  // A view type of 0 means the purchase has no detail screen, and the tap ends here.
  if (const int64_t viewType = albumViewType(*rec)) pushed(viewType, QString::fromStdString(rec->title()));
}

// Delete is offered only where the purchase counts as a single track and that track's file is
// complete; other rows get no action.
std::vector<ui::EditAction> ImportListBase::editActions(ui::IndexPath path) const {
  if (path.section != 1 || size_t(path.row) >= shownIDs_.size()) return {};
  const auto rec = record(shownIDs_[size_t(path.row)]);
  if (!rec || !deletesAsTrack(*rec)) return {};
  const auto first = rec->track(1);
  if (!first || !first->downloadComplete()) return {};
  return {ui::EditAction{listIds("IDS_BTN_DELETE"), true}};
}

void ImportListBase::commitEditAction(ui::IndexPath path, int actionIndex) {
  // The conditions are checked again at the moment of the action, since the download state may
  // have changed after the action was offered.
  if (path.section == 1 && actionIndex == 0 && !editActions(path).empty()) deleteTrackAtRow(path.row);
}

void ImportListBase::deleteTrackAtRow(int row) {
  if (row < 0 || size_t(row) >= shownIDs_.size()) return;
  const int64_t id = shownIDs_[size_t(row)];
  const auto rec = record(id);
  if (!rec || !deletesAsTrack(*rec)) return;
  const auto track = rec->track(1);
  if (!track) return;
  // The dialog is answered later, when the rows may have been rebuilt. The closure therefore holds
  // the id and the track and not the row number, which could stand for another purchase by then.
  QPointer<ImportListBase> self(this);
  auto* confirm = OKCancelDialogView::showWithTitle(listIds("IDS_LBL_DIALOG_DELETEDOWNLOAD_TITLE"), QString(), listIds("IDS_BTN_DELETE"),
                                    listIds("IDS_BTN_CANCEL"), [self, id, track](DialogBaseView& dialog, int64_t index) {
                                      if (!self || index == dialog.cancelButtonIndex()) return;
                                      self->deleteDownload(*track, id, track->trackNo());
                                      // updateDataSource returns at once without a session, so the
                                      // reload after it makes sure the row loses its downloaded
                                      // look in that case too.
                                      self->updateDataSource();
                                      self->reloadList();
                                    });
  // The file goes for good: the button says so.
  if (confirm) ui::Appearance::setButtonVariant(confirm->oDeleteBtn(), QStringLiteral("destructive"));
}

void ImportListBase::downloadViewDidTap(ImportSongCell&, int64_t purchaseID, int64_t row) { handleDownloadTap(purchaseID, row); }

// Both kinds of tap take the same path, because record() looks the id up in this list's own store
// whichever field of the cell it came from.
void ImportListBase::eorvaloDownloadViewDidTap(ImportSongCell&, int64_t purchaseID, int64_t row) {
  handleDownloadTap(purchaseID, row);
}

void ImportListBase::handleDownloadTap(int64_t purchaseID, int64_t row) {
  const auto rec = record(purchaseID);
  if (!rec) return;
  if (!canStartDownload(*rec)) return;
  bool refreshRow = true;
  // The states as this class sets them: 0 is idle, 1 asked for, 2 running and 3 complete. A tap
  // asks for confirmation at 0 and cancels at 2. At 1 and 3 it starts nothing and only repaints
  // the row.
  switch (rec->downloadStatus()) {
    case 0: {
      QPointer<ImportListBase> self(this);
      // The answer may come after this method has returned, so the closure goes through the
      // QPointer. The returned value tells whether the row should be repainted right away.
      refreshRow = confirmStoreDownload(isHiresRecord(*rec), hasRunningDownload(), [self, purchaseID, row] {
        if (self) self->downloadItemAtPurchaseID(purchaseID, row);
      });
      break;
    }
    case 2: cancelDownload(purchaseID); break;
    default: break;
  }
  if (!refreshRow) return;
  // cells_ and shownIDs_ are equally long, so one range check serves both. A row that no longer
  // exists means the list has changed since the tap, and the whole list is asked for again.
  if (row >= 0 && row < int64_t(cells_.size()))
    configureCell(*cells_[size_t(row)], int(row), record(shownIDs_[size_t(row)]));
  else
    updateDataSource();
  if (tableView()) tableView()->view()->viewport()->update();
  updateSpinner();
}

void ImportListBase::downloadItemAtPurchaseID(int64_t purchaseID, int64_t row) {
  const auto rec = record(purchaseID);
  // Checked again because time may have passed in the confirmation: a download begun meanwhile has
  // left state 0 and must not be started twice.
  if (!rec || rec->downloadStatus() != 0) return;
  if (auto first = rec->track(1)) first->setDownloadStatus(1);
  // State 1 is set before the request goes out, so a second tap finds the row busy and does
  // nothing.
  rec->setDownloadStatus(1);
  setRowState(int(row), 1);
  startDownload(purchaseID);
}

// Changes one cell without a reload. If no percentage is given, the cell keeps its last progress
// value; a row without a cell is ignored.
void ImportListBase::setRowState(int row, int64_t state, std::optional<int64_t> percent) {
  ImportSongCell* cell = purchaseCell(row);
  if (!cell) return;
  cell->setDownloadStatus(state);
  if (percent) cell->setProgressValue(*percent);
  if (tableView()) tableView()->view()->viewport()->update();
  updateSpinner();
}

// The listing has ended: the rows are rebuilt, the indicator goes and the note appears only if the
// client lists no purchase for the period.
void ImportListBase::didPurchaseHistory() {
  reloadList();
  showRequestIndicator(false);
  showEmptyNote(listIds("IDS_LBL_NOTHING_SELECTED_PERIOD"), purchaseIDList().empty());
}

void ImportListBase::progress(int64_t purchaseID, int64_t track, int64_t size, int64_t total) {
  const auto row = indexOfPurchaseID(purchaseID);
  const auto rec = row ? record(purchaseID) : nullptr;
  if (!rec) return;
  rec->setDownloadStatus(2);
  rec->setTrackDownloadProgressValue(track, size, total);
  // The event speaks of one track, while the row shows the value the record works out over all its
  // tracks. That is why the record is updated first and then read back.
  setRowState(*row, 2, int64_t(rec->downloadProgressAllTrackValue()));
}

void ImportListBase::didCancel(int64_t purchaseID) {
  const auto row = indexOfPurchaseID(purchaseID);
  const auto rec = row ? record(purchaseID) : nullptr;
  if (!rec) return;
  rec->setDownloadStatus(0);
  // The track goes back to 0 together with its purchase, as both were set to 1 at the start; the
  // next tap can then start the download again.
  if (auto first = rec->track(1)) first->setDownloadStatus(0);
  setRowState(*row, 0);
}

void ImportListBase::didFinish(int64_t purchaseID, int64_t track) {
  const auto row = indexOfPurchaseID(purchaseID);
  const auto rec = row ? record(purchaseID) : nullptr;
  if (!rec) return;
  const auto finished = rec->track(track);
  // The end of a download is not taken as success: the state becomes 3 only if the track reports
  // its file complete. A failed one, or a track the record does not know, goes back to 0 and can
  // be tried again.
  const int64_t state = finished && finished->downloadComplete() ? 3 : 0;
  rec->setDownloadStatus(state);
  if (finished) finished->setDownloadStatus(state);
  // Setting the state alone would leave the download button on a finished track, so the cell is
  // configured afresh from the record.
  if (ImportSongCell* cell = purchaseCell(*row)) configureCell(*cell, *row, rec);
  setRowState(*row, state);
}

// Shows one notice at a time. Messages that arrive while it is open are dropped, not queued, and
// the flag falls when the notice is answered. An empty message shows nothing.
void ImportListBase::resultError(const std::string& message) {
  if (isShowMessage_ || message.empty()) return;
  isShowMessage_ = true;
  QPointer<ImportListBase> self(this);
  showStoreNotice(QString::fromStdString(message), [self] {
    if (self) self->isShowMessage_ = false;
  });
}

void ImportListBase::alreadyExists() { resultError(listIds("IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY").toStdString()); }

void ImportListBase::showRequestIndicator(bool shown) {
  if (!indicator_) return;
  indicator_->setVisible(shown);
  // The button is off while a request runs, so pressing it cannot ask the store a second time.
  if (refreshBtn_) refreshBtn_->setEnabled(!shown);
  placeOverlays();
}

void ImportListBase::showEmptyNote(const QString& text, bool shown) {
  if (!emptyNote_) return;
  // An empty text keeps the earlier wording, so a caller that only hides the note can pass an
  // empty string.
  if (!text.isEmpty()) emptyNote_->setText(text);
  emptyNote_->setVisible(shown);
  placeOverlays();
}

void ImportListBase::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeOverlays();
}

void ImportListBase::placeOverlays() {
  if (!tableView()) return;
  // In this screen's coordinates: the table may sit inside other frames (the wide layout's).
  QAbstractItemView* view = tableView()->view();
  QWidget* viewport = view->viewport();
  const QRect table(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
  // The period header follows the filter row and scrolls with it.
  const QModelIndex filterRow = tableView()->model()->indexFor({0, 0});
  // QRect::bottom() is the last pixel inside, hence the + 1. A filter row 44 high at the top ends
  // at 43 and gives 44; scrolled up by 10 it gives 34, and the overlays move along. Before the row
  // has a valid index its fixed height stands in.
  const int filterBottom = filterRow.isValid() ? view->visualRect(filterRow).bottom() + 1 : ImportSettingCellRenderer::kHeight;
  const int header = table.top() + filterBottom;
  const int top = header + kPurchaseHeaderHeight;
  const QRect below(table.left() + 16, top, table.width() - 32, std::max(40, table.bottom() - top));
  if (emptyNote_) {
    emptyNote_->setGeometry(below.left(), below.top() + 24, below.width(), 60);
    emptyNote_->raise();
  }
  if (indicator_) {
    indicator_->setGeometry(table.center().x() - ui::BusyIndicator::kSide / 2, below.top() + 24, ui::BusyIndicator::kSide,
                            ui::BusyIndicator::kSide);
    indicator_->raise();
  }
  if (refreshBtn_) {
    // On the period header's right, while that header is in sight.
    const QSize size = refreshBtn_->sizeHint();
    refreshBtn_->setGeometry(table.right() - size.width() - 8, header + (kPurchaseHeaderHeight - size.height()) / 2,
                             size.width(), size.height());
    // The header must lie fully inside the table. One pixel above the top edge already hides the
    // button, and the + 1 lets a header that ends exactly at the lower edge count as inside.
    refreshBtn_->setVisible(header >= table.top() && header + kPurchaseHeaderHeight <= table.bottom() + 1);
    refreshBtn_->raise();
  }
}

// The cells' states decide about the spinner, so this has to be called after a state has changed
// or the cells have been rebuilt.
void ImportListBase::updateSpinner() { downloadButtons_.updateSpinner(cells_); }

bool ImportListBase::eventFilter(QObject* watched, QEvent* event) {
  // The table's area settles after the screen's own size (a layout, a transition): the Update
  // button and the notes follow it.
  if (tableView() && watched == tableView()->view()->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
    placeOverlays();
  // A click taken by a download button stops here, so that it does not also select the row. The
  // period row has no cell to offer and its clicks go on to the table, as do resize and move
  // events after the overlays are placed.
  if (tableView() && watched == tableView()->view()->viewport() &&
      ImportDownloadButtons::takeClick(event, *tableView()->view(),
                                       [this](ui::IndexPath path) { return path.section == 1 ? purchaseCell(path.row) : nullptr; }))
    return true;
  return OvTableViewController::eventFilter(watched, event);
}

// ---- mora ---------------------------------------------------------------------------------------

ImportListViewController::ImportListViewController(QWidget* parent) : ImportListBase(parent) {}
// The delegate is given up here and not in the base destructor, where a virtual call would no
// longer reach this class. It goes first, so that the relay does not report to a screen being
// destroyed.
ImportListViewController::~ImportListViewController() {
  resignDelegate();
  // Nobody shows what the listing would still bring.
  moraClient().moraStopPurchaseHistory();
}
void ImportListViewController::becomeDelegate() { MoraRelay::of(moraClient()).become(this, this); }
void ImportListViewController::resignDelegate() { MoraRelay::of(moraClient()).resign(this); }
bool ImportListViewController::hasSession() const { return moraClient().isSignedIn(); }
void ImportListViewController::clearListsForRefresh() { moraClient().clearPurchases(); }
int64_t ImportListViewController::storedYear() const { return shell::listPlayManager().importFilterYear(); }
std::vector<int64_t> ImportListViewController::purchaseIDList() const { return moraClient().purchaseIDList(); }
std::shared_ptr<PurchaseRecord> ImportListViewController::record(int64_t id) const { return moraClient().purchase(id); }

void ImportListViewController::fetch() {
  // The history request itself names no period, so the dates for the stored year must be set on
  // the client before it.
  moraClient().setRequestPurchasePeriodList(filterDateList(storedYear(), storeToday()));
  moraClient().moraPurchaseHistory(1);
}

// The track count alone decides for mora: 1 is a track purchase, handled in the row, and 12 opens
// the album screen. A count of 0 is neither, so albumViewType gives 0 and a tap opens nothing.
bool ImportListViewController::isTrackPurchase(const PurchaseRecord& r) const { return r.trackCount() == 1; }
int64_t ImportListViewController::albumViewType(const PurchaseRecord& r) const {
  return r.trackCount() >= 2 ? int64_t{ViewTypeImportAlbumDetail} : 0;
}
int64_t ImportListViewController::filterViewType() const { return ViewTypeImportFilter; }
void ImportListViewController::setSelectedAlbum(int64_t id) { moraClient().setSelectedAlbumPurchaseID(id); }
bool ImportListViewController::hasRunningDownload() const { return moraClient().downloadManagerDataCount() > 0; }
void ImportListViewController::startDownload(int64_t id) { moraClient().moraRedownloadRequest(id, true); }
void ImportListViewController::cancelDownload(int64_t id) { moraClient().moraDownloadCancel(id, 1); }
void ImportListViewController::deleteDownload(const PurchaseTrackItem& track, int64_t id, int64_t trackNo) {
  moraClient().moraDeleteDownloadFile(track, id, trackNo);
}

// ---- e-orvalo -----------------------------------------------------------------------------------

ImportEOrvaloListViewController::ImportEOrvaloListViewController(QWidget* parent) : ImportListBase(parent) {}
ImportEOrvaloListViewController::~ImportEOrvaloListViewController() {
  resignDelegate();
  // Nobody shows what the listing would still bring.
  eOrvaloClient().eOrvaloStopListing();
}
void ImportEOrvaloListViewController::becomeDelegate() { EOrvaloRelay::of(eOrvaloClient()).become(this, this); }
void ImportEOrvaloListViewController::resignDelegate() { EOrvaloRelay::of(eOrvaloClient()).resign(this); }
bool ImportEOrvaloListViewController::hasSession() const { return eOrvaloClient().isRegistered(); }
// Empties only the purchases shown here and their ids. The album data stays, unlike in the filter
// screen, which empties both.
void ImportEOrvaloListViewController::clearListsForRefresh() {
  eOrvaloClient().setPurchasedData({});
  eOrvaloClient().setPurchaseIDList({});
}
int64_t ImportEOrvaloListViewController::storedYear() const { return shell::listPlayManager().eOrvaloImportFilterYear(); }
std::vector<int64_t> ImportEOrvaloListViewController::purchaseIDList() const { return eOrvaloClient().purchaseIDList(); }

std::shared_ptr<PurchaseRecord> ImportEOrvaloListViewController::record(int64_t id) const {
  const auto data = eOrvaloClient().purchasedData();
  const auto it = data.find(id);
  // An id the client does not know gives null, which callers take as a row without a record.
  return it == data.end() ? nullptr : it->second;
}

void ImportEOrvaloListViewController::willAppear(bool animated) {
  EOrvaloManager& client = eOrvaloClient();
  // Comes before the session check, so the mark is dropped even if this screen is about to leave.
  if (client.processCancelFlag()) client.setNowAlbumDownloading(false);
  // Signed out meanwhile (the store refused the device): nothing to list here any more.
  if (!hasSession()) {
    // With a screen below, the list leaves and skips the base class's work. As the root of its
    // stack it cannot be popped and appears as usual.
    if (ui::NavStack* stack = navStack(); stack && stack->count() > 1) {
      // After the transition that is showing this list has ended.
      QPointer<ui::NavStack> guard(stack);
      QPointer<ImportEOrvaloListViewController> self(this);
      platform::MainQueue::async([guard, self] {
        // By the time this runs the stack may have changed, so everything is asked again. The list
        // sits inside a container screen, hence isAncestorOf: the pop happens only if the top
        // screen is the one that holds this list, and not one pushed over it.
        if (!guard || !self || guard->count() < 2) return;
        ui::Screen* top = guard->topScreen();
        if (top && top->isAncestorOf(self)) guard->pop(true);
      });
      return;
    }
  }
  ImportListBase::willAppear(animated);
}

void ImportEOrvaloListViewController::fetch() {
  EOrvaloManager& client = eOrvaloClient();
  // A listing already runs; its end reports here too.
  if (client.nowDownloading()) return;
  // Unlike the other two stores, no period is handed over with this call.
  client.getDeviceStatus();
}

// Here the goods type decides and not the track count. A record that is not an EOrvaloPurchaseItem
// fails the cast and counts as no track.
bool ImportEOrvaloListViewController::isTrackPurchase(const PurchaseRecord& r) const {
  const auto* item = dynamic_cast<const EOrvaloPurchaseItem*>(&r);
  return item && item->goodsTypeInfo() == "Track";
}

// A type that is neither Track nor Album gives 0 here, so its row opens nothing when tapped.
int64_t ImportEOrvaloListViewController::albumViewType(const PurchaseRecord& r) const {
  const auto* item = dynamic_cast<const EOrvaloPurchaseItem*>(&r);
  return item && item->goodsTypeInfo() == "Album" ? int64_t{ViewTypeImportEOrvaloAlbumDetail} : 0;
}

int64_t ImportEOrvaloListViewController::filterViewType() const { return ViewTypeImportEOrvaloFilter; }
void ImportEOrvaloListViewController::setSelectedAlbum(int64_t id) { eOrvaloClient().setSelectedAlbumPurchaseID(id); }
void ImportEOrvaloListViewController::setCellID(ImportSongCell& cell, int64_t id) const {
  // A cell has two id fields, and just one may name the purchase; the other is set to 0 so that an
  // e-orvalo id is not taken for another store's.
  cell.setPurchaseID(0);
  cell.setEorvaloPurchaseID(id);
}
bool ImportEOrvaloListViewController::hasRunningDownload() const { return eOrvaloClient().downloadManagerDataCount() > 0; }

bool ImportEOrvaloListViewController::canStartDownload(const PurchaseRecord& r) {
  // A purchase without a download URL cannot be fetched: the client reports the limit and the tap
  // ends before any state is changed.
  if (r.downloadURL()) return true;
  eOrvaloClient().eOrvaloDownloadLimitOver();
  return false;
}

void ImportEOrvaloListViewController::startDownload(int64_t id) { eOrvaloClient().eOrvaloDownloadRequest(id, true); }
void ImportEOrvaloListViewController::cancelDownload(int64_t id) { eOrvaloClient().eOrvaloDownloadCancel(id, 1); }
void ImportEOrvaloListViewController::deleteDownload(const PurchaseTrackItem& track, int64_t id, int64_t trackNo) {
  eOrvaloClient().eOrvaloDeleteDownloadFile(track, id, trackNo);
}

void ImportEOrvaloListViewController::downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total,
                                                       bool isAlbum) {
  if (!isAlbum) {
    progress(id, track, size, total);
    return;
  }
  // A track of the album screen reporting while this list is in front: its record is the
  // album table's (filed under the event's own id); no row of this list changes.
  EOrvaloManager& client = eOrvaloClient();
  const auto albums = client.purchasedAlbumData();
  // The map holds pointers to the records, so the state set through them is the one other holders
  // of the same record see. An unknown id is skipped.
  if (const auto it = albums.find(id); it != albums.end() && it->second) {
    it->second->setDownloadStatus(2);
    it->second->setTrackDownloadProgressValue(track, size, total);
  }
  std::vector<int64_t> downloading = client.DownloadingPurchaseIDList();
  // Only an empty list is filled in: with album 5 selected it becomes 5 alone. If ids are already
  // there, they stay as they are.
  if (downloading.empty()) {
    downloading.push_back(client.selectedAlbumPurchaseID());
    client.setDownloadingPurchaseIDList(downloading);
  }
}

// ---- OTOTOY -------------------------------------------------------------------------------------

ImportOtotoyListViewController::ImportOtotoyListViewController(QWidget* parent) : ImportListBase(parent) {}
ImportOtotoyListViewController::~ImportOtotoyListViewController() { resignDelegate(); }
void ImportOtotoyListViewController::becomeDelegate() { OtotoyRelay::of(ototoyClient()).become(this, this); }
void ImportOtotoyListViewController::resignDelegate() { OtotoyRelay::of(ototoyClient()).resign(this); }
bool ImportOtotoyListViewController::hasSession() const { return ototoyClient().isSignedIn(); }
void ImportOtotoyListViewController::clearListsForRefresh() { ototoyClient().clearPurchases(); }
int64_t ImportOtotoyListViewController::storedYear() const { return shell::listPlayManager().ototoyImportFilterYear(); }
std::vector<int64_t> ImportOtotoyListViewController::purchaseIDList() const { return ototoyClient().purchaseIDList(); }
std::shared_ptr<PurchaseRecord> ImportOtotoyListViewController::record(int64_t id) const { return ototoyClient().purchase(id); }

void ImportOtotoyListViewController::fetch() {
  OtotoyManager& client = ototoyClient();
  // The artists first (the tracks name them), then the tracks of the year, off the main thread.
  const int64_t year = storedYear();
  // The year is read beforehand and passed by value, so a period chosen later does not alter a
  // request already under way.
  client.ototoyTrackPurchaseHistoryAfterArtists(year);
}

// Never 0 here, so even a purchase of one track opens the detail screen.
int64_t ImportOtotoyListViewController::albumViewType(const PurchaseRecord&) const { return ViewTypeImportOtotoyAlbumDetail; }
int64_t ImportOtotoyListViewController::filterViewType() const { return ViewTypeImportOtotoyFilter; }
// Deleting from the list removes track 1 only, which is the whole purchase just when there is a
// single track.
bool ImportOtotoyListViewController::deletesAsTrack(const PurchaseRecord& r) const { return r.trackCount() == 1; }
void ImportOtotoyListViewController::setSelectedAlbum(int64_t id) { ototoyClient().setSelectedAlbumPurchaseID(id); }
bool ImportOtotoyListViewController::hasRunningDownload() const { return ototoyClient().downloadManagerDataCount() > 0; }
void ImportOtotoyListViewController::startDownload(int64_t id) { ototoyClient().ototoyDownloadRequest(id, true); }
void ImportOtotoyListViewController::cancelDownload(int64_t id) { ototoyClient().ototoyDownloadCancel(id, 1); }
void ImportOtotoyListViewController::deleteDownload(const PurchaseTrackItem& track, int64_t id, int64_t trackNo) {
  ototoyClient().ototoyDeleteDownloadFile(track, id, trackNo);
}

// Null because the rows come from the store's client and not from a library query.
std::unique_ptr<BaseMediaQuery> ImportListBase::createMediaQuery() { return nullptr; }

}  // namespace storesui
