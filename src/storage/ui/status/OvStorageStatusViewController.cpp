/*
 * Shows how full the internal storage and each opened accessory are, one section apiece, and opens
 * the matching management list from a section's last row. updateStorageCapacity runs at each
 * appearance and on storage or library events while the screen is up: it measures the internal
 * file system at once and, if an accessory is present, opens and measures it on a detached thread,
 * then sets the sections together on the main thread. building_ is true during that time. By
 * convention a row with an empty size is the management row, and drawing and taps count on it
 * being last.
 */
#include "storage/ui/status/OvStorageStatusViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <sys/statvfs.h>

#include <QPainter>
#include <QVariantMap>
#include <thread>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/ShellServices.h"
#include "storage/ui/StorageScreenSupport.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace storageui {
namespace {

// StorageStatusCell: the title, and the size text or (a management row) an arrow.
class StorageStatusCellRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 44; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const QVariantMap cell = data.toMap();
    painter.save();
    // A size row is never highlighted; the management row (no size, an arrow) is when chosen.
    const bool highlighted = state.selected && cell["size"].toString().isEmpty();
    painter.fillRect(rect, highlighted ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
    painter.setPen(ui::Appearance::text());
    const QRect inner = rect.adjusted(15, 0, -15, 0);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, cell["title"].toString());
    const QString size = cell["size"].toString();
    if (!size.isEmpty()) {
      painter.setPen(ui::Appearance::secondaryText());
      painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, size);
    } else {
      painter.setPen(QPen(ui::Appearance::inactiveFill(), 2));
      // The arrow is two strokes that meet at the tip, each starting 6 pixels to its left and 6
      // above or below.
      const QPoint tip(inner.right() - 2, inner.center().y());
      painter.drawLine(tip + QPoint(-6, -6), tip);
      painter.drawLine(tip + QPoint(-6, 6), tip);
    }
    const int left = cell["fullSeparator"].toBool() ? rect.left() : rect.left() + 15;
    painter.fillRect(QRect(left, rect.bottom(), rect.right() + 1 - left, 1), ui::Appearance::separator());
    painter.restore();
  }
};

}  // namespace

OvStorageStatusViewController::OvStorageStatusViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

OvStorageStatusViewController::~OvStorageStatusViewController() { appearObservers_.clear(); }

// Counts in steps of 1024: 1536 MB becomes 1.5 with the GB text. GB is the largest unit, so 2 TB
// reads 2048 GB.
QString OvStorageStatusViewController::sizeStringFromSize(double bytes) {
  // Single precision, as the sizes are handled.
  float value = float(bytes) * float(1.0 / (1 << 20));
  QString unit = QStringLiteral(" %1").arg(ui::Strings::ids("IDS_LBL_MB"));
  if (value >= 1024.0f) {
    value *= float(1.0 / 1024);
    unit = QStringLiteral(" %1").arg(ui::Strings::ids("IDS_LBL_GB"));
  }
  QString number = QString::asprintf("%.1f", double(value));
  // Five characters or more means at least three digits before the point, so the decimal is
  // dropped: 99.9 stays, 128.0 becomes 128, and 99.96, which rounds to 100.0, becomes 100.
  if (number.size() >= 5) number = QString::asprintf("%.0f", double(value));
  return number + unit;
}

// Without a value when statvfs fails; updateStorageCapacity then leaves the list empty.
std::optional<StorageStatusSection> OvStorageStatusViewController::internalSection() {
  struct statvfs fs {};
  // The file system of the application's own folder.
  if (::statvfs(platform::Paths::home().c_str(), &fs) != 0) return std::nullopt;
  // Block counts are in units of f_frsize. Converting before multiplying keeps large products out
  // of integer arithmetic, where they could overflow.
  const double total = double(fs.f_blocks) * double(fs.f_frsize);
  // f_bavail counts the blocks open to ordinary users, so blocks reserved for the superuser fall
  // under other use.
  const double free = double(fs.f_bavail) * double(fs.f_frsize);
  // The library can count more than this file system holds in use (it grew between the two
  // reads, or part of it lies on another file system): other use is then none, never negative.
  const double library = double(DocumentDataManager::sharedManager().usedSize());
  StorageStatusSection section;
  // didSelectRow reads this number back to pick the list: 0 is the internal library, 1 the
  // removable volume, 2 the Wi-Fi storage.
  section.deviceType = 0;
  section.deviceName = ui::Strings::ids("IDS_LBL_STORAGESTATUS_HEADER_INTERNAL");
  // With 100 GB in total, 40 free and a library of 25, other use is 35; with a library of 70 the
  // difference is -10 and 0 is shown. The row with the empty size has to stay last.
  section.data = {{ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_INTERNALHDUSEDCAPACITY"), sizeStringFromSize(library)},
                  {ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_INTERNALOTHERUSEDCAPACITY"),
                   sizeStringFromSize(std::max(0.0, total - free - library))},
                  {ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_FREESPACE"), sizeStringFromSize(free)},
                  {ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_HDMANAGEMENT"), QString()}};
  return section;
}

StorageStatusSection OvStorageStatusViewController::accessorySection(int64_t deviceType, const QString& name,
                                                                     uint64_t total, uint64_t free) {
  StorageStatusSection section;
  section.deviceType = deviceType;
  section.deviceName = name;
  // A file system that tells no sizes (some FUSE ones report 0 blocks) has unknown use and room,
  // not none: "0.0 MB" free would read as a full device.
  const QString unknown = ui::Strings::ids("IDS_LBL_STORAGESTATUS_SIZE_UNKNOWN");
  // total > free is tested before subtracting because both are unsigned: 10 - 12 would wrap to a
  // huge number, and here it gives 0.
  section.data = {{ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_EXTERNALUSEDCAPACITY"),
                   total == 0 ? unknown : sizeStringFromSize(double(total > free ? total - free : 0))},
                  {ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_FREESPACE"), total == 0 ? unknown : sizeStringFromSize(double(free))},
                  {ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_EXTERNALSTORAGEMANAGEMENT"), QString()}};
  return section;
}

void OvStorageStatusViewController::updateStorageCapacity() {
  // One reading at a time: an update asked for during a reading is passed over, and the running
  // one delivers the sections.
  if (building_) return;
  dataSource_.clear();
  auto internal = internalSection();
  if (!internal) {
    reloadData();
    return;
  }
  auto manager = storageManager();
  // With no accessory there is nothing to open, so the internal section is shown straight away
  // without a thread.
  if (!manager || (!manager->isConnectedExternalStorage() && !manager->isDiscoveredWirelessStorage())) {
    dataSource_.push_back(*internal);
    reloadData();
    return;
  }
  // The cleared list under the indicator: the rows shown before would otherwise be painted
  // empty until the new sections are in.
  building_ = true;
  reloadData();
  showProgress(true);
  std::weak_ptr<int> alive = alive_;
  // Opening an accessory may take long, so it happens off the main thread. The sections keep a
  // fixed order, internal, volume, Wi-Fi, and a storage that does not open is left out.
  std::thread([this, alive, manager, sections = std::vector<StorageStatusSection>{*internal}]() mutable {
    if (manager->openExternalStorageIfNeeds() == StorageOpenResultOpened)
      sections.push_back(accessorySection(1, QString::fromStdString(manager->externalStorageDeviceName().value_or("")),
                                          manager->totalDiskSpace(1), manager->freeDiskSpace(1)));
    if (manager->openWirelessStorageIfNeeds() == StorageOpenResultOpened)
      sections.push_back(accessorySection(2, QString::fromStdString(manager->wirelessStorageDeviceName().value_or("")),
                                          manager->totalDiskSpace(2), manager->freeDiskSpace(2)));
    platform::MainQueue::async([this, alive, sections = std::move(sections)] {
      // Tested before any member is touched, as the screen may be gone by now.
      if (!alive.lock()) return;
      // Reset ahead of the activity test: if the result is dropped there, the list stays empty and
      // the next update can start a new reading.
      building_ = false;
      showProgress(false);
      if (!applicationActive()) return;
      dataSource_ = sections;
      reloadData();
    });
  }).detach();
}

int OvStorageStatusViewController::numberOfRows(int section) const {
  return section >= 0 && size_t(section) < dataSource_.size() ? int(dataSource_[size_t(section)].data.size()) : 0;
}

QVariant OvStorageStatusViewController::cellData(ui::IndexPath path) const {
  // The sections are cleared at the start of an update, so an index the table still holds may lie
  // outside them.
  if (path.section < 0 || size_t(path.section) >= dataSource_.size()) return {};
  const auto& rows = dataSource_[size_t(path.section)].data;
  if (path.row < 0 || size_t(path.row) >= rows.size()) return {};
  QVariantMap cell;
  cell["title"] = rows[size_t(path.row)].title;
  cell["size"] = rows[size_t(path.row)].size;
  cell["fullSeparator"] = size_t(path.row) + 1 == rows.size();
  return cell;
}

QString OvStorageStatusViewController::headerTitle(int section) const {
  return section >= 0 && size_t(section) < dataSource_.size() ? dataSource_[size_t(section)].deviceName : QString();
}

QString OvStorageStatusViewController::emptyString() const {
  auto manager = storageManager();
  return ui::Strings::ids(manager && manager->isOpenedExternalStorage() ? "IDS_LBL_STORAGESTATUS_LOAD_FAILED"
                                                                        : "IDS_LBL_STORAGE_RECOGNITION_FAIL");
}

void OvStorageStatusViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (path.section < 0 || size_t(path.section) >= dataSource_.size()) return;
  const StorageStatusSection& section = dataSource_[size_t(path.section)];
  // Only the management row at the end of a section acts.
  if (size_t(path.row) + 1 != section.data.size()) return;
  // An accessory can leave after its section was drawn, so the branches below ask the manager
  // again, and a tap does nothing if it has gone.
  auto manager = storageManager();
  const auto root = [] { return std::make_shared<StorageContentDirectoryFilter>(platform::Url()); };
  const QString management = ui::Strings::ids("IDS_LBL_SETTING_ROW_EXTERNALSTORAGE_MANAGEMENT");
  if (section.deviceType == 0) {
    shell::ShellServices::current().startDocumentEditing();
    pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET"),
                                  ViewTypeEditHDAlbumList, DeviceTypeDocument, nullptr, false, true);
  } else if (section.deviceType == 1 && manager && manager->isConnectedExternalStorage()) {
    pushListContainerVCWithFilter(root(), management, ViewTypeEditStorageFileList, DeviceTypeStorage, nullptr, false,
                                  false);
  } else if (section.deviceType == 2 && manager && manager->isDiscoveredWirelessStorage()) {
    pushListContainerVCWithFilter(
        root(), QStringLiteral("%1 : %2").arg(management, QString::fromStdString(manager->wirelessStorageDeviceName().value_or(""))),
        ViewTypeEditStorageFileList, DeviceTypeWirelessStorage, nullptr, false, false);
  }
}

void OvStorageStatusViewController::viewDidLoad() {
  tableView()->registerRenderer(QStringLiteral("StorageStatusCell"), std::make_shared<StorageStatusCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<settingsui::SettingHeaderRenderer>(30));
  shell::OvTableViewController::viewDidLoad();
  oProgressView_ = new ui::BusyIndicator(this);
  oProgressView_->setObjectName(QStringLiteral("oProgressView"));
  oProgressView_->hide();
}

QWidget* OvStorageStatusViewController::progressView() const { return oProgressView_; }

void OvStorageStatusViewController::showProgress(bool shown) {
  if (!oProgressView_) return;
  oProgressView_->setVisible(shown);
  if (!shown) return;
  constexpr int side = ui::BusyIndicator::kSide;
  // Centred in the rectangle as it is now; no layout keeps it there, so resizeEvent calls this
  // again.
  oProgressView_->setGeometry(rect().center().x() - side / 2, rect().center().y() - side / 2, side, side);
  oProgressView_->raise();
}

void OvStorageStatusViewController::resizeEvent(QResizeEvent* event) {
  shell::OvTableViewController::resizeEvent(event);
  // isHidden, not isVisible: a shown indicator whose window is not on screen yet counts as shown
  // and is centred too.
  if (oProgressView_ && !oProgressView_->isHidden()) showProgress(true);
}

void OvStorageStatusViewController::willAppear(bool animated) {
  shell::OvTableViewController::willAppear(animated);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Cleared so that a second appearance without a disappearance does not double the observers.
  appearObservers_.clear();
  // Opening the volume stays allowed from launch to quit: no event says it became allowed again.
  for (const char* name : {OvFileManagerDidConnectExternalStorageNotification, OvFileManagerDidDisconnectExternalStorageNotification,
                           "DocumentDataDidUpdateNotification"})
    appearObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      onMainThread([this] { updateStorageCapacity(); });
    }));
  updateStorageCapacity();
}

void OvStorageStatusViewController::willDisappear(bool animated) {
  // A reading already under way is not stopped by this: it still ends on the main thread and its
  // result is taken.
  appearObservers_.clear();
  shell::OvTableViewController::willDisappear(animated);
}

std::unique_ptr<BaseMediaQuery> OvStorageStatusViewController::createMediaQuery() { return nullptr; }

}  // namespace storageui
