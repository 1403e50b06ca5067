/*
 * Lists one folder of a storage and shows it as rows of folders and songs. Appearing, or a
 * reconnection or file change while visible, leads through startUpdateContents to
 * startLoadContentsIfNeed, which reads the folder on a detached thread and brings progress and
 * result back through the main queue to endLoadContents. dataSource_ has three states: no value
 * (nothing loaded), an empty list (nothing found, or the storage is away) and a list with rows;
 * just the last one counts as loaded and keeps a new listing from starting. loading_ and
 * dataSource_ belong to the main thread, and the worker shares the cancel flag with it.
 */
#include "storage/ui/lists/OvStorageFileListViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QVBoxLayout>
#include <QVariant>
#include <cmath>
#include <thread>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/MainQueue.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/ui/NASCellRenderers.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "storage/ui/StorageScreenSupport.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace storageui {

OvStorageFileListViewController::OvStorageFileListViewController(QWidget* parent)
    : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidFinishPlayingNotification})
    storageObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      onMainThread([this] { reloadData(); });
    }));
  storageObservers_.push_back(center.addObserver(StorageFileManagerDidChangeFileNotification, nullptr,
                                                 [this](const platform::Notification&) {
                                                   // The notification may come from another thread,
                                                   // which sync holds until the handler has run. The
                                                   // token is checked on the main thread, right before
                                                   // the virtual call, because the list may have been
                                                   // destroyed while the block waited.
                                                   std::weak_ptr<int> alive = alive_;
                                                   auto run = [this, alive] {
                                                     if (alive.lock()) storageFileManagerDidChangeFile();
                                                   };
                                                   if (platform::MainQueue::isMainThread()) run();
                                                   else platform::MainQueue::sync(run);
                                                 }));
}

OvStorageFileListViewController::~OvStorageFileListViewController() {
  // A listing still under way reads the flag and drops its result.
  cancelFlg_->store(true);
  storageObservers_.clear();
  externalObservers_.clear();
}

void OvStorageFileListViewController::setDeviceType(int64_t deviceType) {
  shell::OvTableViewController::setDeviceType(deviceType);
  // Dropped first, so that a second call does not register the handlers twice and a list switched
  // to Wi-Fi stops following the volume.
  externalObservers_.clear();
  // Only the removable volume's lists follow its events; Wi-Fi lists wait for their next update.
  if (deviceType == DeviceTypeWirelessStorage) return;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto observe = [&](const char* name, void (OvStorageFileListViewController::*handler)()) {
    externalObservers_.push_back(center.addObserver(name, nullptr, [this, handler](const platform::Notification&) {
      onMainThread([this, handler] { (this->*handler)(); });
    }));
  };
  // Opening never becomes allowed again while the application runs (it stays allowed until
  // quit): a connection is the only event that makes the volume usable.
  observe(OvFileManagerDidConnectExternalStorageNotification, &OvStorageFileListViewController::externalStorageDidConnect);
  observe(StorageFileManagerDidCloseStorageNotification, &OvStorageFileListViewController::externalStorageDidClose);
  observe(OvFileManagerDidDisconnectExternalStorageNotification,
          &OvStorageFileListViewController::externalStorageDidDisconnect);
}

void OvStorageFileListViewController::viewDidLoad() {
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  // The two renderer names must match what cellKind returns.
  tableView()->registerRenderer(QStringLiteral("SongCell"), std::make_shared<mediacell::SongCellRenderer>(loader_));
  tableView()->registerRenderer(QStringLiteral("NASFolderCell"),
                                std::make_shared<playbackui::NASFolderCellRenderer>(loader_));
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());
  oProgressView_ = new QWidget(this);
  oProgressView_->setObjectName(QStringLiteral("oProgressView"));
  auto* layout = new QVBoxLayout(oProgressView_);
  oProgressLbl_ = new QLabel(oProgressView_);
  oProgressLbl_->setObjectName(QStringLiteral("oProgressLbl"));
  oProgressLbl_->setAlignment(Qt::AlignCenter);
  layout->addWidget(oProgressLbl_);
  oProgressView_->hide();
  shell::OvTableViewController::viewDidLoad();
}

int64_t OvStorageFileListViewController::storageType() const {
  return deviceType() == DeviceTypeWirelessStorage ? OvStorageTypeWireless : OvStorageTypeExternal;
}

bool OvStorageFileListViewController::isAvailable() const {
  auto manager = storageManager();
  if (!manager) return false;
  return deviceType() == DeviceTypeWirelessStorage ? manager->isDiscoveredWirelessStorage()
                                                   : manager->isConnectedExternalStorage();
}

// Three cases: a storage that is away gives the disconnect text, one that is present but not
// opened the recognition text, and an open one the plain empty text.
QString OvStorageFileListViewController::emptyTextNow() const {
  auto manager = storageManager();
  if (!isAvailable() || !manager) return ui::Strings::ids("IDS_LBL_STORAGE_DISCONNECT");
  const bool open = deviceType() == DeviceTypeWirelessStorage ? manager->isOpenedWirelessStorage()
                                                              : manager->isOpenedExternalStorage();
  return ui::Strings::ids(open ? "IDS_LBL_MUSICLIST_EMPTY" : "IDS_LBL_STORAGE_RECOGNITION_FAIL");
}

void OvStorageFileListViewController::showProgress(bool shown) {
  if (!oProgressView_) return;
  oProgressView_->setGeometry(rect());
  oProgressView_->setVisible(shown);
  if (shown) oProgressView_->raise();
}

void OvStorageFileListViewController::startUpdateContents() {
  // Builds the view first, since the progress widgets do not exist before viewDidLoad.
  loadViewIfNeeded();
  showProgress(false);
  if (!isAvailable()) {
    // An empty list rather than no value: isEmptyDataSource is true just for a list that is there
    // and has no rows.
    dataSource_ = ItemList{};
    reloadData();
    return;
  }
  reloadData();
  if (!dataSource_ || dataSource_->empty()) showProgress(true);
  startLoadContentsIfNeed();
}

void OvStorageFileListViewController::reloadData() {
  setEmptyText(emptyTextNow());
  shell::OvTableViewController::reloadData();
}

// With clear, the rows go and the folder is read again; without it, a list that has rows is merely
// redrawn, as startLoadContentsIfNeed returns early. If a listing is already running, no second
// one starts and its result fills the list.
void OvStorageFileListViewController::reloadData(bool clear) {
  if (clear) dataSource_.reset();
  if (!isAvailable()) {
    dataSource_ = ItemList{};
    reloadData();
    return;
  }
  reloadData();
  if (!dataSource_ || dataSource_->empty()) showProgress(true);
  startLoadContentsIfNeed();
}

void OvStorageFileListViewController::startLoadContentsIfNeed() {
  // One listing at a time. An empty list does not count as loaded, so a folder that had no entries
  // is read again at the next call.
  if (loading_ || (dataSource_ && !dataSource_->empty())) return;
  auto manager = storageManager();
  if (!manager) return;
  platform::Url folder;
  if (auto directory = std::dynamic_pointer_cast<StorageContentDirectoryFilter>(filter()))
    folder = directory->directoryURL();
  loading_ = true;
  // The worker holds its own reference to this flag, so it can still read it after the list is
  // destroyed.
  cancelFlg_ = std::make_shared<std::atomic<bool>>(false);
  storageContentsDidUpdateProgress(0);
  dataSource_.reset();
  reloadData();
  std::weak_ptr<int> alive = alive_;
  const int64_t type = storageType();
  const auto cancel = cancelFlg_;
  // On this thread nothing of the list is touched: the worker uses its own copies, and `this` is
  // followed only in main queue blocks, after the alive token has been checked.
  std::thread([this, alive, manager, folder, type, cancel] {
    std::optional<ItemList> result;
    platform::Url url = folder;
    bool exists = true;
    if (url.isValid()) {
      bool isDirectory = false;
      // A path that now names a plain file counts as gone, just like a missing one. The result
      // then stays without a value, which endLoadContents takes as a folder that no longer exists.
      exists = manager->fileExistsAtURL(url, &isDirectory) && isDirectory;
    } else {
      // No valid folder URL means the top list: the storage's root is read, without the existence
      // check.
      url = manager->rootURL(type);
    }
    if (exists) {
      const auto items = manager->contentsOfDirectoryAtURL(
          url,
          [this, alive](float fraction) {
            // Rounded to the nearest percent: 0.376 gives 37.6 and shows as 38%.
            const int percent = int(std::lround(double(fraction) * 100.0));
            platform::MainQueue::async([this, alive, percent] {
              if (alive.lock()) storageContentsDidUpdateProgress(percent);
            });
          },
          [cancel] { return cancel->load(); });
      result = ItemList(items.begin(), items.end());
    }
    // The lambda is mutable so that the captured rows can be moved out; in a const one std::move
    // would copy them.
    platform::MainQueue::async([this, alive, result = std::move(result)]() mutable {
      if (alive.lock()) endLoadContents(std::move(result));
    });
  }).detach();
}

void OvStorageFileListViewController::storageContentsDidUpdateProgress(int percent) {
  if (oProgressLbl_) oProgressLbl_->setText(QStringLiteral("%1%").arg(percent));
}

void OvStorageFileListViewController::endLoadContents(std::optional<ItemList> result) {
  cancelFlg_->store(false);
  // Cleared before the early returns below, or no later listing could start.
  loading_ = false;
  showProgress(false);
  if (!result) {
    // The folder is gone: back to the list that opened it, or an empty list at the top.
    ui::NavStack* stack = navStack();
    if (stack && stack->count() > 1) {
      stack->pop(true);
      return;
    }
    result = ItemList{};
  }
  // A listing stopped by the storage going away holds files that are no longer there.
  if (!isAvailable()) result = ItemList{};
  // dataSource_ was reset when the listing began, so dropping the result leaves the list without
  // rows, and the next update reads the folder again.
  if (!applicationActive()) return;
  dataSource_ = std::move(result);
  reloadData();
}

void OvStorageFileListViewController::externalStorageDidConnect() {
  dataSource_.reset();
  reloadData();
  if (isListVisible()) startUpdateContents();
}

void OvStorageFileListViewController::externalStorageDidClose() {
  // Closing stops a running listing but leaves rows that are already loaded.
  if (loading_) cancelFlg_->store(true);
}

void OvStorageFileListViewController::externalStorageDidDisconnect() {
  // The rows are not replaced here while the worker runs: endLoadContents follows once it stops
  // and, with the storage still away, sets the empty list itself or closes a folder that is gone.
  if (loading_) {
    cancelFlg_->store(true);
    return;
  }
  dataSource_ = ItemList{};
  reloadData();
}

void OvStorageFileListViewController::storageFileManagerDidChangeFile() {
  dataSource_.reset();
  reloadData();
  if (isListVisible()) startUpdateContents();
}

void OvStorageFileListViewController::willAppear(bool animated) {
  // Set before the base call and the update, so that cells built while appearing already ask for
  // artwork.
  requireImageLoading_ = true;
  shell::OvTableViewController::willAppear(animated);
  startUpdateContents();
}

void OvStorageFileListViewController::willDisappear(bool animated) {
  requireImageLoading_ = false;
  shell::OvTableViewController::willDisappear(animated);
}

int OvStorageFileListViewController::numberOfRows(int section) const {
  return section == 0 && dataSource_ ? int(dataSource_->size()) : 0;
}

OvStorageFileListViewController::Item OvStorageFileListViewController::itemAt(int row) const {
  // Null for a row outside the list, which can happen when the rows were dropped since the table
  // last asked; the callers test for it.
  if (!dataSource_ || row < 0 || size_t(row) >= dataSource_->size()) return nullptr;
  return (*dataSource_)[size_t(row)];
}

QString OvStorageFileListViewController::cellKind(ui::IndexPath path) const {
  const Item item = itemAt(path.row);
  return item && item->isDirectory() ? QStringLiteral("NASFolderCell") : QStringLiteral("SongCell");
}

double OvStorageFileListViewController::heightForRowAtIndexPath(ui::IndexPath path) const {
  const Item item = itemAt(path.row);
  return item && item->isDirectory() ? playbackui::NASFolderCellRenderer::kHeight
                                     : mediacell::SongCellRenderer::kHeight;
}

QVariant OvStorageFileListViewController::cellData(ui::IndexPath path) const {
  const Item item = itemAt(path.row);
  if (!item) return {};
  if (item->isDirectory()) return QVariant::fromValue(nasFolderCellContent(*item));
  return fileCellData(item);
}

QVariant OvStorageFileListViewController::fileCellData(const Item& item) const {
  mediacell::SongCellData cell;
  cell.item = item;
  cell.showArtwork = requireImageLoading_;
  cell.indexTitlesHidden = true;
  cell.checkBox = false;
  const Item selected = shell::listPlayingItem();
  // Compared by URL, so the mark is right even when the playing item is another object than the
  // row's.
  cell.playing = selected && selected->assetURL() == item->assetURL();
  return QVariant::fromValue(cell);
}

void OvStorageFileListViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  const Item item = itemAt(path.row);
  if (!item) return;
  tableViewDidSelectRowAtIndexPath(path, item);
}

void OvStorageFileListViewController::tableViewDidSelectRowAtIndexPath(ui::IndexPath, const Item& item) {
  if (item->isDirectory()) {
    pushListContainerVCWithFilter(std::make_shared<StorageContentDirectoryFilter>(item->assetURL()),
                                  QString::fromStdString(item->title().value_or(item->assetURL().lastPathComponent())),
                                  item, false);
    return;
  }
  ItemList files;
  // dataSource_ has a list here, since didSelectRow found the item in it. Folders are left out:
  // with the rows folder, A, B, a tap on B passes A and B, with B as the item to start from.
  for (const Item& row : *dataSource_)
    if (row && !row->isDirectory()) files.push_back(row);
  playMusicWithMediaItems(files, item, shell::listPlayManager().prefPlayMode());
}

std::unique_ptr<BaseMediaQuery> OvStorageFileListViewController::createMediaQuery() { return nullptr; }

}  // namespace storageui
