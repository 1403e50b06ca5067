/*
 * Shows the tracks of one purchased album with a download button on each, in a shared base and
 * three store variants. The base copies the album's tracks, builds a painted cell for each row,
 * and handles taps, deletion and download events; the variants supply the record, the requests and
 * the mapping between rows and tracks. A request goes to the store's client, and its events come
 * back to change the record first and then the row's cell. Row lookups are virtual and must agree
 * with one another, since the base does its work through them.
 */
#include "stores/ui/import/ImportAlbumDetailViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "library/util/OVUtility.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"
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

QString albumIds(const char* key) { return ui::Strings::ids(key); }

bool isHiresTrack(const PurchaseTrackItem& track) {
  // A negative sampling rate becomes 0 before the unsigned cast, which would otherwise turn it
  // into a huge rate.
  return OVUtility::isHighResoWithSamplingRate(uint32_t(std::max<int64_t>(0, track.samplingRate())),
                                               int32_t(track.bitPerSample()));
}

}  // namespace

ImportAlbumBase::ImportAlbumBase(QWidget* parent)
    : shell::OvTableViewController(parent), downloadButtons_([this] {
        // Rows are painted, so a turn of the spinner needs a repaint of the viewport. The table is
        // checked because this can be called when there is none.
        if (tableView()) tableView()->view()->viewport()->update();
      }) {
  setHideSearchCell(true);
}

ImportAlbumBase::~ImportAlbumBase() = default;

// Asks for the widget's own hidden flag, so the answer holds even while the screen itself is not
// visible.
bool ImportAlbumBase::isRequestIndicatorShown() const { return indicator_ && !indicator_->isHidden(); }
bool ImportAlbumBase::isEmptyNoteShown() const { return emptyNote_ && !emptyNote_->isHidden(); }

// Returns null outside the cells built by reloadList. Offline there are no cells although tracks
// may be known, so callers have to check.
ImportSongCell* ImportAlbumBase::trackCell(int row) const {
  return row >= 0 && size_t(row) < cells_.size() ? cells_[size_t(row)].get() : nullptr;
}

// Counts through the copied table in its own order: if it holds tracks 2, 5 and 9 in that order,
// row 1 is track 5. Gaps in the numbering therefore leave no empty rows.
std::shared_ptr<PurchaseTrackItem> ImportAlbumBase::trackAtRow(int row) const {
  if (row < 0 || size_t(row) >= secureTrackDownloadProgressInfo_.size()) return nullptr;
  return std::next(secureTrackDownloadProgressInfo_.begin(), row)->second;
}

int ImportAlbumBase::trackRowCount() const { return int(secureTrackDownloadProgressInfo_.size()); }

// The inverse of trackAtRow; a variant that maps rows differently has to replace both. Track 5 in
// a table of 2, 5 and 9 gives row 1, and an unknown number gives none.
std::optional<int> ImportAlbumBase::rowOfTrack(int64_t trackNo) const {
  const auto it = secureTrackDownloadProgressInfo_.find(trackNo);
  if (it == secureTrackDownloadProgressInfo_.end()) return std::nullopt;
  return int(std::distance(secureTrackDownloadProgressInfo_.begin(), it));
}

void ImportAlbumBase::configureCellID(ImportSongCell& cell, int) const { cell.setPurchaseID(selectedAlbumID()); }

void ImportAlbumBase::viewDidLoad() {
  registerImportCellRenderers(*tableView(), downloadButtons_.spinnerStep());
  // The download buttons are painted, not widgets, so their clicks have to be picked out of the
  // viewport's events in eventFilter.
  tableView()->view()->viewport()->installEventFilter(this);
  headerView_ = new ImportAlbumHeaderView(this);
  headerView_->setDelegate(this);
  connect(headerView_->oRefreshBtn(), &QToolButton::clicked, this, &ImportAlbumBase::refresh);
  // The one section's header stays above its tracks, as a plain list's header does.
  if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(0, headerView_);
  indicator_ = new ui::BusyIndicator(this);
  indicator_->setObjectName(QString::fromLatin1(indicatorName()));
  indicator_->hide();
  emptyLabel()->setObjectName(QStringLiteral("oListEmptyLbl"));
  emptyNote_ = new QLabel(albumIds("IDS_LBL_NETWORK_ERROR_RECONFIRM"), this);
  emptyNote_->setObjectName(QStringLiteral("oEmptyLbl"));
  emptyNote_->setAlignment(Qt::AlignCenter);
  emptyNote_->setWordWrap(true);
  emptyNote_->setStyleSheet(QStringLiteral("color: %1").arg(ui::Appearance::secondaryText().name()));
  emptyNote_->hide();
  auto* refreshKey = new QAction(this);
  refreshKey->setShortcuts({QKeySequence::Refresh, QKeySequence(Qt::CTRL | Qt::Key_R)});
  // Lets the refresh keys work while a child such as the table has the focus.
  refreshKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(refreshKey, &QAction::triggered, this, &ImportAlbumBase::refresh);
  addAction(refreshKey);
  becomeDelegate();
  isRequestDownloadURL_ = false;
  albumDownloadEnable_ = true;
  isShowMessage_ = false;
  OvTableViewController::viewDidLoad();
}

void ImportAlbumBase::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  becomeDelegate();
  reloadList();
}

// Online, the request is only started here, and the indicator stays until the store's answer
// reaches didLoadAlbum. Offline, no answer will come, so the note is shown and the list is rebuilt
// at once.
void ImportAlbumBase::updateDataSource() {
  if (storeReachability() != 0) {
    showRequestIndicator(true);
    showEmptyNote(false);
    becomeDelegate();
    fetch();
    return;
  }
  showRequestIndicator(false);
  showEmptyNote(true);
  reloadList();
}

void ImportAlbumBase::refresh() { updateDataSource(); }

// Rebuilds everything shown from the client's current record. The copy of the tracks comes first,
// because the album button's state and the cells are worked out from it.
void ImportAlbumBase::reloadList() {
  if (!tableView()) return;
  const auto album = albumRecord();
  secureTrackDownloadProgressInfo_ = album ? album->tracksCopy() : PurchaseRecord::TrackTable{};
  checkValidAlbumDownload();
  // Offline the list is emptied even when the tracks are known, which leaves room for the network
  // note.
  const int rows = storeReachability() == 0 ? 0 : trackRowCount();
  cells_.resize(size_t(rows));
  for (int row = 0; row < rows; ++row) {
    // Cells left from the last build are reused and filled anew; surplus ones were destroyed by
    // the resize, so pointers to them must not be kept.
    if (!cells_[size_t(row)]) cells_[size_t(row)] = std::make_unique<ImportSongCell>();
    configureCell(row);
  }
  if (headerView_) {
    if (album) headerView_->setAlbumInfo(*album);
    headerView_->setAlbumDownloadEnable(albumDownloadEnable_);
  }
  updateSpinner();
  reloadData();
  placeOverlays();
}

void ImportAlbumBase::configureCell(int row) {
  ImportSongCell* cell = trackCell(row);
  if (!cell) return;
  const auto track = trackAtRow(row);
  cell->setSelectable(false);
  cell->setArrowHide(true);
  // The row stands without a track, for example where a variant finds a gap in the numbering; it
  // is left blank and without a button.
  if (!track) {
    cell->setSongInfo(QString(), QString(), true);
    cell->setDownloadActionHide(true);
    return;
  }
  cell->setSongInfo(QString::fromStdString(track->title()), QString::fromStdString(track->artistName()),
                    !track->downloadComplete());
  cell->setMetaData(track->mediaType(), track->bitPerSample(), track->samplingRate(), isHiresTrack(*track));
  cell->setDownloadStatus(track->downloadStatus());
  configureCellID(*cell, row);
  cell->setDelegate(this);
  cell->setRowIndex(row);
  cell->setDownloadActionHide(track->downloadComplete());
  const auto record = recordOfRow(row);
  const uint64_t token = cell->loadToken();
  QPointer<ImportAlbumBase> self(this);
  // The image may arrive after the cell was refilled or destroyed. The captured pointer is
  // therefore only compared with the living cells, never followed, and the token must still match
  // the one taken here.
  fetchStoreArtwork(record ? record->imageUrl() : std::string(), this, [self, cell, token](const QImage& image) {
    if (!self) return;
    for (const auto& c : self->cells_)
      if (c.get() == cell && c->loadToken() == token) {
        c->updateArtworkImage(image);
        if (self->tableView()) self->tableView()->view()->viewport()->update();
      }
  });
}

// The album button is enabled while at least one track is idle and not yet downloaded: a finished
// and a waiting track give false, and adding an idle one gives true. Rows are read through the
// virtual lookups, so this also holds for variants with their own rows.
void ImportAlbumBase::checkValidAlbumDownload() {
  bool any = false;
  for (int row = 0, rows = trackRowCount(); row < rows && !any; ++row)
    if (const auto track = trackAtRow(row)) any = track->downloadStatus() == 0 && !track->downloadComplete();
  albumDownloadEnable_ = any;
}

void ImportAlbumBase::updateAlbumDownloadBtn() {
  if (headerView_) headerView_->setAlbumDownloadEnable(albumDownloadEnable_);
}

// Counts the cells rather than the tracks, so the table does not ask for a row that has no cell.
int ImportAlbumBase::numberOfRows(int section) const { return section == 0 ? int(cells_.size()) : 0; }

QVariant ImportAlbumBase::cellData(ui::IndexPath path) const {
  // The table gets a bare pointer; the cell stays owned by cells_ and lives until reloadList drops
  // its row.
  return QVariant::fromValue<const ImportSongCell*>(trackCell(path.row));
}

void ImportAlbumBase::didSelectRow(ui::IndexPath) {
  if (tableView()) tableView()->view()->clearSelection();
}

std::vector<ui::EditAction> ImportAlbumBase::editActions(ui::IndexPath path) const {
  const auto track = trackAtRow(path.row);
  // Only a downloaded track has a file to delete, so other rows offer no action.
  if (!track || !track->downloadComplete()) return {};
  return {ui::EditAction{albumIds("IDS_BTN_DELETE"), true}};
}

void ImportAlbumBase::commitEditAction(ui::IndexPath path, int actionIndex) {
  // The offer is worked out again, since the track's state may have changed after the action was
  // shown.
  if (actionIndex == 0 && !editActions(path).empty()) deleteTrackAtRow(path.row);
}

// The dialog's answer comes later, so the callback holds the track itself: a rebuilt table cannot
// take it away before deleteRow uses it.
void ImportAlbumBase::deleteTrackAtRow(int row) {
  const auto track = trackAtRow(row);
  if (!track || !track->downloadComplete()) return;
  QPointer<ImportAlbumBase> self(this);
  auto* confirm = OKCancelDialogView::showWithTitle(albumIds("IDS_LBL_DIALOG_DELETEDOWNLOAD_TITLE"), QString(), albumIds("IDS_BTN_DELETE"),
                                    albumIds("IDS_BTN_CANCEL"), [self, track, row](DialogBaseView& dialog, int64_t index) {
                                      if (!self || index == dialog.cancelButtonIndex()) return;
                                      self->deleteRow(*track, row);
                                      self->updateDataSource();
                                      // The request started above answers later; this shows the
                                      // record as it stands now.
                                      self->reloadList();
                                    });
  // The file goes for good: the button says so.
  if (confirm) ui::Appearance::setButtonVariant(confirm->oDeleteBtn(), QStringLiteral("destructive"));
}

void ImportAlbumBase::albumHeaderViewAllDownload() {
  const auto album = albumRecord();
  if (!album) return;
  QPointer<ImportAlbumBase> self(this);
  confirmStoreDownload(isHiresRecord(*album), hasRunningDownload(), [self] {
    if (self) self->downloadAlbum();
  });
}

void ImportAlbumBase::downloadViewDidTap(ImportSongCell&, int64_t, int64_t row) { handleTrackTap(row, {}); }

// Acts on the track's status: downloading (2) is cancelled, idle (0) is started after a
// confirmation, and anything else, such as waiting, is merely redrawn. An empty startCheck counts
// as passed, and one that returns false stops the tap before anything changes.
void ImportAlbumBase::handleTrackTap(int64_t row, std::function<bool()> startCheck) {
  const auto track = trackAtRow(int(row));
  if (!track) return;
  if (startCheck && !startCheck()) return;
  switch (track->downloadStatus()) {
    case 2: cancelRow(int(row)); break;
    case 0: {
      QPointer<ImportAlbumBase> self(this);
      // Runs once the user agrees, possibly long after this method has returned. The track is
      // started first, because the cell, the album button and the spinner are then refreshed from
      // its new status.
      const bool shown = confirmStoreDownload(isHiresTrack(*track), hasRunningDownload(), [self, row] {
        if (!self) return;
        self->downloadItemAtRow(int(row));
        self->configureCell(int(row));
        self->checkValidAlbumDownload();
        self->updateAlbumDownloadBtn();
        self->updateSpinner();
        if (self->tableView()) self->tableView()->view()->viewport()->update();
      });
      if (!shown) return;
      break;
    }
    default: break;
  }
  // The call above may have changed the client's list. A row that is no longer there cannot be
  // redrawn, so the album is fetched again.
  if (row < trackRowCount())
    configureCell(int(row));
  else
    updateDataSource();
  updateSpinner();
  if (tableView()) tableView()->view()->viewport()->update();
}

// Moves the idle, unfinished tracks to waiting and tells whether there were any. Tracks already
// waiting, downloading or finished keep their status.
bool ImportAlbumBase::markWaitingTracks() {
  const auto album = albumRecord();
  if (!album) return false;
  bool any = false;
  for (const auto& [number, track] : album->tracksCopy())
    if (track && !track->downloadComplete() && track->downloadStatus() == 0) {
      track->setDownloadStatus(1);
      any = true;
    }
  return any;
}

// Changes the cell alone; callers update the track themselves, or the next reloadList would bring
// the old state back. Without a percentage the cell keeps its last one.
void ImportAlbumBase::setRowState(int row, int64_t state, std::optional<int64_t> percent) {
  ImportSongCell* cell = trackCell(row);
  if (!cell) return;
  cell->setDownloadStatus(state);
  if (percent) cell->setProgressValue(*percent);
  updateSpinner();
  if (tableView()) tableView()->view()->viewport()->update();
}

void ImportAlbumBase::didLoadAlbum() {
  reloadList();
  showRequestIndicator(false);
}

// Events of other albums are ignored. The record takes the sizes first, since the percentage for
// the row is read back from it, and it is updated even when the track has no row.
void ImportAlbumBase::progress(int64_t purchaseID, int64_t track, int64_t size, int64_t total) {
  if (purchaseID != selectedAlbumID()) return;
  const auto album = albumRecord();
  if (!album) return;
  album->setDownloadStatus(2);
  album->setTrackDownloadProgressValue(track, size, total);
  if (const auto row = rowOfTrack(track)) setRowState(*row, 2, int64_t(album->downloadProgressValueTrackNo(track)));
}

// Puts the track back to idle with nothing downloaded, so that it can be started again.
void ImportAlbumBase::didCancel(int64_t purchaseID, int64_t trackNo) {
  if (purchaseID != selectedAlbumID()) return;
  const auto album = albumRecord();
  if (!album) return;
  if (const auto track = album->track(trackNo)) {
    track->setDownloadStatus(0);
    track->setDownloadedSize(0);
  }
  const auto row = rowOfTrack(trackNo);
  if (!row) return;
  setRowState(*row, 0);
  // There is now an idle track, so the album button has work to do again; no full check is needed
  // for that.
  if (!albumDownloadEnable_) {
    albumDownloadEnable_ = true;
    updateAlbumDownloadBtn();
  }
}

void ImportAlbumBase::didFinish(int64_t purchaseID, int64_t trackNo) {
  if (purchaseID != selectedAlbumID()) return;
  const auto row = rowOfTrack(trackNo);
  const auto album = albumRecord();
  if (!row || !album) return;
  const auto track = album->track(trackNo);
  // The end of a transfer is not taken as success: the track must be marked complete for state 3,
  // and otherwise returns to 0 and can be tried again.
  const int64_t state = track && track->downloadComplete() ? 3 : 0;
  album->setDownloadStatus(state);
  // The track ends in the same state as its row, so that it can be fetched again once deleted.
  if (track) track->setDownloadStatus(state);
  // Has to follow the status change above, because the cell is filled from the track; it also
  // hides the button of a completed one.
  configureCell(*row);
  setRowState(*row, state);
}

// Cancels the waiting tracks only: with statuses 2, 1, 1 and 0, the two in the middle go back to
// idle. Their numbers are collected before didCancel changes any status.
void ImportAlbumBase::allCancel(int64_t purchaseID) {
  if (purchaseID != selectedAlbumID()) return;
  const auto album = albumRecord();
  if (!album) return;
  std::vector<int64_t> waiting;
  for (const auto& [number, track] : album->tracksCopy())
    if (track && track->downloadStatus() == 1) waiting.push_back(number);
  for (int64_t number : waiting) didCancel(purchaseID, number);
}

void ImportAlbumBase::alreadyExists(int64_t purchaseID, int64_t track) {
  didCancel(purchaseID, track);
  alreadyNotice();
}

void ImportAlbumBase::alreadyNotice() { resultError(albumIds("IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY").toStdString()); }

// One message at a time: others arriving while the notice is open are dropped, not queued. Closing
// it clears the flag.
void ImportAlbumBase::resultError(const std::string& message) {
  if (isShowMessage_ || message.empty()) return;
  isShowMessage_ = true;
  QPointer<ImportAlbumBase> self(this);
  showStoreNotice(QString::fromStdString(message), [self] {
    if (self) self->isShowMessage_ = false;
  });
}

void ImportAlbumBase::showRequestIndicator(bool shown) {
  if (!indicator_) return;
  indicator_->setVisible(shown);
  // Refreshing is barred while a request runs, so a second one cannot be started from the button.
  if (headerView_) headerView_->oRefreshBtn()->setEnabled(!shown);
  placeOverlays();
}

void ImportAlbumBase::showEmptyNote(bool shown) {
  if (!emptyNote_) return;
  emptyNote_->setVisible(shown);
  placeOverlays();
}

void ImportAlbumBase::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeOverlays();
}

// The note and the indicator are children of this screen, not of the table, so the viewport's
// place is translated into this screen's coordinates. A viewport 400 wide at x 0 gives a note at x
// 16, 368 wide. Both are raised, or the table could cover them.
void ImportAlbumBase::placeOverlays() {
  if (!tableView()) return;
  QWidget* viewport = tableView()->view()->viewport();
  const QRect table(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
  if (emptyNote_) {
    emptyNote_->setGeometry(table.left() + 16, table.top() + 24, table.width() - 32, 60);
    emptyNote_->raise();
  }
  if (indicator_) {
    indicator_->setGeometry(table.center().x() - ui::BusyIndicator::kSide / 2, table.top() + 24, ui::BusyIndicator::kSide,
                            ui::BusyIndicator::kSide);
    indicator_->raise();
  }
}

void ImportAlbumBase::updateSpinner() { downloadButtons_.updateSpinner(cells_); }

// A click taken by a download button ends here and does not reach the table, so it does not select
// the row as well.
bool ImportAlbumBase::eventFilter(QObject* watched, QEvent* event) {
  if (tableView() && watched == tableView()->view()->viewport() &&
      ImportDownloadButtons::takeClick(event, *tableView()->view(),
                                       [this](ui::IndexPath path) { return trackCell(path.row); }))
    return true;
  return OvTableViewController::eventFilter(watched, event);
}

// ---- mora ---------------------------------------------------------------------------------------

ImportAlbumDetailViewController::ImportAlbumDetailViewController(QWidget* parent) : ImportAlbumBase(parent) {}
// Done in each variant's destructor, since a virtual call from the base's destructor would no
// longer reach the variant's version.
ImportAlbumDetailViewController::~ImportAlbumDetailViewController() { resignDelegate(); }
void ImportAlbumDetailViewController::becomeDelegate() { MoraRelay::of(moraClient()).become(this, this); }
void ImportAlbumDetailViewController::resignDelegate() { MoraRelay::of(moraClient()).resign(this); }
int64_t ImportAlbumDetailViewController::selectedAlbumID() const { return moraClient().selectedAlbumPurchaseID(); }
std::shared_ptr<PurchaseRecord> ImportAlbumDetailViewController::albumRecord() const {
  return moraClient().purchase(selectedAlbumID());
}
void ImportAlbumDetailViewController::fetch() { moraClient().moraRedownloadRequest(selectedAlbumID(), false); }
bool ImportAlbumDetailViewController::hasRunningDownload() const { return moraClient().downloadManagerDataCount() > 0; }

void ImportAlbumDetailViewController::downloadItemAtRow(int row) {
  const auto album = albumRecord();
  const auto track = trackAtRow(row);
  if (!album || !track) return;
  // Marked before any request, because the address request starts the tracks that are waiting.
  track->setDownloadStatus(1);
  if (!track->fileUrl().empty()) {
    moraClient().moraDownloadTrackNo(album->purchaseID(), track->trackNo());
  } else if (!isRequestDownloadURL_) {
    // One address request for the album at a time; it starts every waiting track.
    isRequestDownloadURL_ = true;
    moraClient().moraGetDownloadURL(album->purchaseID(), album->downloadUrlID(), true);
  }
}

void ImportAlbumDetailViewController::downloadAlbum() {
  const auto album = albumRecord();
  const auto tracks = album ? album->tracksCopy() : PurchaseRecord::TrackTable{};
  if (tracks.empty()) return;
  const auto first = tracks.begin()->second;
  // The first track stands for the album: if it has an address, the downloads start directly, and
  // otherwise the addresses are asked for first.
  if (first && !first->fileUrl().empty()) {
    markWaitingTracks();
    moraClient().moraDownloadPurchaseID(album->purchaseID());
  } else {
    isRequestDownloadURL_ = true;
    markWaitingTracks();
    moraClient().moraGetDownloadURL(album->purchaseID(), album->downloadUrlID(), true);
  }
  reloadList();
}

void ImportAlbumDetailViewController::cancelRow(int row) {
  if (const auto track = trackAtRow(row)) moraClient().moraDownloadCancel(selectedAlbumID(), track->trackNo());
}

void ImportAlbumDetailViewController::deleteRow(const PurchaseTrackItem& track, int) {
  moraClient().moraDeleteDownloadFile(track, selectedAlbumID(), track.trackNo());
}

// ---- OTOTOY -------------------------------------------------------------------------------------

ImportOtotoyAlbumDetailViewController::ImportOtotoyAlbumDetailViewController(QWidget* parent) : ImportAlbumBase(parent) {}
ImportOtotoyAlbumDetailViewController::~ImportOtotoyAlbumDetailViewController() { resignDelegate(); }
void ImportOtotoyAlbumDetailViewController::becomeDelegate() { OtotoyRelay::of(ototoyClient()).become(this, this); }
void ImportOtotoyAlbumDetailViewController::resignDelegate() { OtotoyRelay::of(ototoyClient()).resign(this); }
int64_t ImportOtotoyAlbumDetailViewController::selectedAlbumID() const { return ototoyClient().selectedAlbumPurchaseID(); }
std::shared_ptr<PurchaseRecord> ImportOtotoyAlbumDetailViewController::albumRecord() const {
  return ototoyClient().purchase(selectedAlbumID());
}
void ImportOtotoyAlbumDetailViewController::fetch() { ototoyClient().ototoyShowAlbumContents(selectedAlbumID()); }
bool ImportOtotoyAlbumDetailViewController::hasRunningDownload() const {
  return ototoyClient().downloadManagerDataCount() > 0;
}

void ImportOtotoyAlbumDetailViewController::willAppear(bool animated) {
  showRequestIndicator(false);
  ImportAlbumBase::willAppear(animated);
}

// Here a row is tied to the track number itself: row 0 is track 1 and row 4 is track 5. A number
// missing from the table gives null, where the base version would move on to the next track.
std::shared_ptr<PurchaseTrackItem> ImportOtotoyAlbumDetailViewController::trackAtRow(int row) const {
  const auto it = secureTrackDownloadProgressInfo_.find(int64_t(row) + 1);
  return it == secureTrackDownloadProgressInfo_.end() ? nullptr : it->second;
}

// Matches trackAtRow above: with 8 tracks, numbers 1 to 8 give rows 0 to 7, and anything else
// gives none.
std::optional<int> ImportOtotoyAlbumDetailViewController::rowOfTrack(int64_t trackNo) const {
  if (trackNo < 1 || trackNo > trackRowCount()) return std::nullopt;
  return int(trackNo - 1);
}

void ImportOtotoyAlbumDetailViewController::downloadItemAtRow(int row) {
  const auto track = trackAtRow(row);
  if (!track) return;
  track->setDownloadStatus(1);
  if (!track->fileUrl().empty()) ototoyClient().ototoyDownloadTrackNo(selectedAlbumID(), int64_t(row) + 1);
}

void ImportOtotoyAlbumDetailViewController::downloadAlbum() {
  const auto album = albumRecord();
  if (!album || album->tracksCopy().empty()) return;
  const auto first = album->track(1);
  if (first && !first->fileUrl().empty()) {
    markWaitingTracks();
    ototoyClient().ototoyDownloadPurchaseID(album->purchaseID());
  } else {
    isRequestDownloadURL_ = true;
    markWaitingTracks();
  }
  reloadList();
}

void ImportOtotoyAlbumDetailViewController::cancelRow(int row) {
  ototoyClient().ototoyDownloadCancel(selectedAlbumID(), int64_t(row) + 1);
}

void ImportOtotoyAlbumDetailViewController::deleteRow(const PurchaseTrackItem& track, int) {
  ototoyClient().ototoyDeleteDownloadFile(track, selectedAlbumID(), track.trackNo());
}

void ImportOtotoyAlbumDetailViewController::downloadDidFinish(int64_t id, int64_t trackNo, bool reDownload) {
  if (!reDownload) {
    didFinish(id, trackNo);
    return;
  }
  // The store is still preparing the file: the track waits and is fetched again.
  if (const auto album = ototoyClient().purchase(id))
    if (const auto track = album->track(trackNo)) {
      track->setDownloadStatus(1);
      track->setDownloadedSize(0);
      track->setDownloadComplete(false);
    }
  // The record was reset whichever album it belongs to, but a row is touched only if that album is
  // the one on screen.
  if (id == selectedAlbumID())
    if (const auto row = rowOfTrack(trackNo)) setRowState(*row, 1);
  ototoyClient().ototoyDownloadTrackNo(id, trackNo);
}

// ---- e-orvalo -----------------------------------------------------------------------------------

ImportEOrvaloAlbumDetailViewController::ImportEOrvaloAlbumDetailViewController(QWidget* parent) : ImportAlbumBase(parent) {}
ImportEOrvaloAlbumDetailViewController::~ImportEOrvaloAlbumDetailViewController() { resignDelegate(); }
void ImportEOrvaloAlbumDetailViewController::becomeDelegate() { EOrvaloRelay::of(eOrvaloClient()).become(this, this); }
void ImportEOrvaloAlbumDetailViewController::resignDelegate() { EOrvaloRelay::of(eOrvaloClient()).resign(this); }
int64_t ImportEOrvaloAlbumDetailViewController::selectedAlbumID() const { return eOrvaloClient().selectedAlbumPurchaseID(); }

std::shared_ptr<PurchaseRecord> ImportEOrvaloAlbumDetailViewController::albumRecord() const {
  const auto data = eOrvaloClient().purchasedData();
  const auto it = data.find(selectedAlbumID());
  return it == data.end() ? nullptr : it->second;
}

bool ImportEOrvaloAlbumDetailViewController::hasRunningDownload() const {
  return eOrvaloClient().downloadManagerDataCount() > 0;
}

// In this variant a row is a purchase record of its own, listed by id in the client. The base's
// copied table is therefore not what counts the rows.
int ImportEOrvaloAlbumDetailViewController::trackRowCount() const { return int(eOrvaloClient().purchaseAlbumIDList().size()); }

// Events name the record by its id, so this is how they find their row. An id that is no longer
// listed gives none, and the event is then ignored.
std::optional<int> ImportEOrvaloAlbumDetailViewController::rowOfID(int64_t id) const {
  const auto ids = eOrvaloClient().purchaseAlbumIDList();
  const auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return std::nullopt;
  return int(it - ids.begin());
}

// Goes from the row to its id and from the id to the record. Either step may fail while the
// client's lists are being refilled, so callers must expect null.
std::shared_ptr<PurchaseRecord> ImportEOrvaloAlbumDetailViewController::recordOfRow(int row) const {
  const auto ids = eOrvaloClient().purchaseAlbumIDList();
  if (row < 0 || size_t(row) >= ids.size()) return nullptr;
  const auto data = eOrvaloClient().purchasedAlbumData();
  const auto it = data.find(ids[size_t(row)]);
  return it == data.end() ? nullptr : it->second;
}

std::shared_ptr<PurchaseTrackItem> ImportEOrvaloAlbumDetailViewController::trackAtRow(int row) const {
  const auto record = recordOfRow(row);
  // The record in row r holds its track under number r + 1: row 2 takes the third id's record and
  // asks it for track 3.
  return record ? record->track(int64_t(row) + 1) : nullptr;
}

std::optional<int> ImportEOrvaloAlbumDetailViewController::rowOfTrack(int64_t trackNo) const {
  if (trackNo < 1 || trackNo > trackRowCount()) return std::nullopt;
  return int(trackNo - 1);
}

// The row's own record id goes into the separate field, and it comes back as the purchaseID of
// eorvaloDownloadViewDidTap.
void ImportEOrvaloAlbumDetailViewController::configureCellID(ImportSongCell& cell, int row) const {
  const auto record = recordOfRow(row);
  cell.setPurchaseID(0);
  cell.setEorvaloPurchaseID(record ? record->purchaseID() : 0);
}

void ImportEOrvaloAlbumDetailViewController::fetch() {
  showRequestIndicator(true);
  showEmptyNote(false);
  reloadList();
  becomeDelegate();
  const auto album = std::dynamic_pointer_cast<EOrvaloPurchaseItem>(albumRecord());
  EOrvaloManager& client = eOrvaloClient();
  // Emptied after the reload above, so the cells just built stay in the table until the next one.
  // Until then lookups by row find no record, and taps do nothing.
  client.setPurchasedAlbumData({});
  client.setPurchaseAlbumIDList({});
  // Also the case for a record of another type. No request follows, so no answer would hide the
  // indicator later.
  if (!album) {
    showRequestIndicator(false);
    return;
  }
  client.getAlbumItemList(album->orderID(), album->goodsNo());
}

void ImportEOrvaloAlbumDetailViewController::eorvaloDownloadViewDidTap(ImportSongCell&, int64_t purchaseID, int64_t row) {
  const auto data = eOrvaloClient().purchasedAlbumData();
  const auto it = data.find(purchaseID);
  if (it == data.end() || !it->second) return;
  // A record without a download URL cannot be fetched; the client is told that the limit is
  // reached, and the usual tap handling is skipped.
  if (!it->second->downloadURL()) {
    eOrvaloClient().eOrvaloDownloadLimitOver();
    return;
  }
  handleTrackTap(row, {});
}

void ImportEOrvaloAlbumDetailViewController::downloadItemAtRow(int row) {
  const auto record = recordOfRow(row);
  // Records that are not idle are passed over, which lets downloadAlbum call this for every row
  // without starting anything twice.
  if (!record || record->downloadStatus() != 0) return;
  EOrvaloManager& client = eOrvaloClient();
  // The album's id marks it as downloading for the list screen's progress rows.
  std::vector<int64_t> downloading = client.DownloadingPurchaseIDList();
  if (std::find(downloading.begin(), downloading.end(), selectedAlbumID()) == downloading.end()) {
    downloading.push_back(selectedAlbumID());
    client.setDownloadingPurchaseIDList(downloading);
  }
  // Both the record and its track are marked, because the check above reads the record while the
  // cell and the album button read the track.
  if (const auto track = record->track(int64_t(row) + 1)) track->setDownloadStatus(1);
  record->setDownloadStatus(1);
  setRowState(row, 1);
  client.eOrvaloDownloadAlbumPurchaseID(record->purchaseID());
}

void ImportEOrvaloAlbumDetailViewController::downloadAlbum() {
  EOrvaloManager& client = eOrvaloClient();
  const auto data = client.purchasedAlbumData();
  // All or nothing: the records are checked before any download starts, and a single one without a
  // URL stops the whole album.
  bool missing = false;
  for (const auto& [id, record] : data)
    if (record && !record->downloadURL()) {
      client.eOrvaloDownloadLimitOver();
      missing = true;
    }
  if (missing) {
    reloadList();
    return;
  }
  // Each track of the album by its row: the ids are the client's own, in the album's order.
  for (int row = 0, rows = trackRowCount(); row < rows; ++row) downloadItemAtRow(row);
  reloadList();
}

void ImportEOrvaloAlbumDetailViewController::cancelRow(int row) {
  if (const auto record = recordOfRow(row)) eOrvaloClient().eOrvaloDownloadCancel(record->purchaseID(), int64_t(row) + 1);
}

void ImportEOrvaloAlbumDetailViewController::deleteRow(const PurchaseTrackItem& track, int row) {
  if (const auto record = recordOfRow(row))
    eOrvaloClient().eOrvaloDeleteDownloadFile(track, record->purchaseID(), int64_t(row) + 1);
}

// Finds the row by the record's id, where the base compares with the album's id. The sizes are
// stored first, as the percentage is read back from the record.
void ImportEOrvaloAlbumDetailViewController::downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total,
                                                              bool) {
  const auto row = rowOfID(id);
  const auto record = row ? recordOfRow(*row) : nullptr;
  if (!record) return;
  record->setDownloadStatus(2);
  record->setTrackDownloadProgressValue(track, size, total);
  setRowState(*row, 2, int64_t(record->downloadProgressValueTrackNo(track)));
}

// Resets both the record and the track to idle; with the record left in another state,
// downloadItemAtRow would refuse to start it again.
void ImportEOrvaloAlbumDetailViewController::downloadDidCancel(int64_t id, int64_t track) {
  const auto row = rowOfID(id);
  const auto record = row ? recordOfRow(*row) : nullptr;
  if (!record) return;
  record->setDownloadStatus(0);
  if (const auto item = record->track(track)) {
    item->setDownloadStatus(0);
    item->setDownloadedSize(0);
  }
  setRowState(*row, 0);
  if (!albumDownloadEnable_) {
    albumDownloadEnable_ = true;
    updateAlbumDownloadBtn();
  }
}

void ImportEOrvaloAlbumDetailViewController::eOrvaloDownloadDidFinish(int64_t id, int64_t track) {
  const auto row = rowOfID(id);
  const auto record = row ? recordOfRow(*row) : nullptr;
  if (!record) return;
  const auto item = record->track(track);
  // As in the base, only a track marked complete ends in 3. The record and the track get the same
  // state before the cell is filled from them.
  const int64_t state = item && item->downloadComplete() ? 3 : 0;
  record->setDownloadStatus(state);
  if (item) item->setDownloadStatus(state);
  configureCell(*row);
  setRowState(*row, state);
}

void ImportEOrvaloAlbumDetailViewController::downloadAllCancel(int64_t id) {
  const auto row = rowOfID(id);
  // The id belongs to one record, so one track is cancelled: a record in row 4 has track number 5.
  if (row) downloadDidCancel(id, int64_t(*row) + 1);
}

void ImportEOrvaloAlbumDetailViewController::willDisappear(bool animated) {
  ImportAlbumBase::willDisappear(animated);
  // Leaving for good while the album is still being prepared stops the preparation.
  EOrvaloManager& client = eOrvaloClient();
  ui::NavStack* stack = navStack();
  bool inStack = false;
  if (stack)
    for (ui::Screen* screen : stack->screens())
      for (QWidget* w = this; w && !inStack; w = w->parentWidget()) inStack = w == screen;
  // Without a stack the screen counts as left. The lists are emptied along with the cancel flag,
  // so no half-prepared album remains in the client.
  if (!inStack && client.nowAlbumDownloading()) {
    client.setProcessCancelFlag(true);
    client.setPurchaseAlbumIDList({});
    client.setPurchasedAlbumData({});
  }
}

std::unique_ptr<BaseMediaQuery> ImportAlbumBase::createMediaQuery() { return nullptr; }

}  // namespace storesui
