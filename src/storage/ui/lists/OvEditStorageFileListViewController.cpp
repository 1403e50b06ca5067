/*
 * Turns the storage folder list into a picker: file rows show a check box, and a tap flips the
 * file's tick instead of playing it. The ticks live in the check status object held by the list's
 * directory filter, so this class keeps no copy, and a folder opened from here receives the same
 * object. A change goes in one order: the check status first, then the rows, which read it again,
 * then the container's navigation items. When files on the storage change, a list on screen is
 * read again, while a hidden one drops its rows until it next appears.
 */
#include "storage/ui/lists/OvEditStorageFileListViewController.h"


#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/MainQueue.h"
#include "screens/cells/MediaCellData.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "storage/facade/OvEditStorageFileCheckStatus.h"
#include "storage/ui/StorageScreenSupport.h"
#include "ui/table/TableView.h"

namespace storageui {

OvEditStorageFileListViewController::OvEditStorageFileListViewController(QWidget* parent)
    : OvStorageFileListViewController(parent) {}

void OvEditStorageFileListViewController::setDeviceType(int64_t deviceType) {
  OvStorageFileListViewController::setDeviceType(deviceType);
  editObservers_.clear();
  // Closing or unplugging the volume drops the ticks of its lists (the desktop has no background).
  if (deviceType == DeviceTypeWirelessStorage) return;
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {StorageFileManagerDidCloseStorageNotification, OvFileManagerDidDisconnectExternalStorageNotification})
    editObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      onMainThread([this] { resestCheckStatus(); });
    }));
}

// Null when the filter is not a directory filter; the callers here then treat each file as
// unticked.
std::shared_ptr<OvEditStorageFileCheckStatus> OvEditStorageFileListViewController::checkStatus() const {
  auto directory = std::dynamic_pointer_cast<StorageContentDirectoryFilter>(filter());
  return directory ? directory->checkStatus() : nullptr;
}

QVariant OvEditStorageFileListViewController::fileCellData(const Item& item) const {
  QVariant base = OvStorageFileListViewController::fileCellData(item);
  auto cell = base.value<mediacell::SongCellData>();
  cell.checkBox = true;
  cell.checkEnabled = true;
  cell.playing = false;
  const auto checks = checkStatus();
  // Ticks are matched by URL, not by item, so they survive a reload that replaces the item
  // objects.
  cell.checkOn = checks && checks->isCheckFileURL(item->assetURL());
  return QVariant::fromValue(cell);
}

void OvEditStorageFileListViewController::tableViewDidSelectRowAtIndexPath(ui::IndexPath path, const Item& item) {
  if (item->isDirectory()) {
    // The same ticks go along into the folder.
    pushListContainerVCWithFilter(
        std::make_shared<StorageContentDirectoryFilter>(item->assetURL(), checkStatus()),
        QString::fromStdString(item->title().value_or(item->assetURL().lastPathComponent())),
        ListViewDefine::nextViewType(viewType()), deviceType(), item, false, false);
    return;
  }
  const auto checks = checkStatus();
  updateCheckOfItem(item, !(checks && checks->isCheckFileURL(item->assetURL())), path);
}

void OvEditStorageFileListViewController::updateCheckOfItem(const Item& item, bool checked, ui::IndexPath) {
  const auto checks = checkStatus();
  if (!checks || !item || item->isDirectory()) return;
  checks->setCheckFileURL(item->assetURL(), checked);
  reloadData();
  didChangeCheckCount();
}

// The object is shared with the folder lists opened along the way, so their ticks go too; those
// rows show it at their next reload.
void OvEditStorageFileListViewController::resestCheckStatus() {
  if (const auto checks = checkStatus()) checks->reset();
  reloadData();
  didChangeCheckCount();
}

void OvEditStorageFileListViewController::didChangeCheckCount() {
  if (auto* container = containerOf(this)) container->updateNavigationItemAnimated(false);
}

void OvEditStorageFileListViewController::storageFileManagerDidChangeFile() {
  platform::MainQueue::async([this, guard = QPointer<QWidget>(this)] {
    // The block runs later, so the screen may be gone; the guard is tested before any member is
    // read.
    if (!guard) return;
    if (visible_) reloadData(true);
    else clearDataSource();
  });
}

void OvEditStorageFileListViewController::willAppear(bool animated) {
  visible_ = true;
  OvStorageFileListViewController::willAppear(animated);
}

void OvEditStorageFileListViewController::willDisappear(bool animated) {
  OvStorageFileListViewController::willDisappear(animated);
  visible_ = false;
}

}  // namespace storageui
