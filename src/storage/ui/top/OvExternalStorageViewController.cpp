#include "storage/ui/top/OvExternalStorageViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantMap>
#include <string_view>
#include <thread>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/MainQueue.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDevice.h"
#include "settings/ui/rows/SettingCells.h"
#include "storage/manager/StorageOpenResult.h"
#include "storage/ui/StorageScreenSupport.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace storageui {

namespace {
// The band's least height: one line of the description.
constexpr int kTopViewHeight = 31;

// The two sections' headers: the title as it is written, small, at the foot of the band. The
// designs' grey of 176 would stand at under 2:1 on this band and not read at this size: it is
// the section text's grey.
class TopSectionHeaderRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 40; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    painter.save();
    painter.fillRect(rect, ui::Appearance::sectionBand());
    painter.setFont(ui::TypeScale::font(10));
    painter.setPen(ui::Appearance::sectionText());
    const QRectF text(rect.left() + 15, rect.top(), rect.width() - 30, rect.height() - 6);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom,
                     painter.fontMetrics().elidedText(data.toString(), Qt::ElideRight, int(text.width())));
    painter.restore();
  }
};

}  // namespace

OvExternalStorageViewController::OvExternalStorageViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
  // The rows follow the storages while the tab is shown: counted only as the tab appeared, a
  // storage pulled out would stay listed and one plugged in would not show until the tab is
  // left and opened again.
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {OvFileManagerDidConnectExternalStorageNotification, OvFileManagerDidDisconnectExternalStorageNotification,
                           OvFileManagerDidAppearWirelessStorageNotification, OvFileManagerDidDisappearWirelessStorageNotification})
    observers_.push_back(center.addObserver(name, nullptr, [this, name](const platform::Notification&) {
      std::weak_ptr<int> alive = alive_;
      // A Wi-Fi storage that appears anew is worth one more try.
      const bool wirelessAppeared = std::string_view(name) == OvFileManagerDidAppearWirelessStorageNotification;
      platform::MainQueue::async([this, alive, wirelessAppeared] {
        if (!alive.lock()) return;
        if (wirelessAppeared) openFailed_ = false;
        reloadData();
      });
    }));
}

OvExternalStorageViewController::~OvExternalStorageViewController() { observers_.clear(); }

void OvExternalStorageViewController::viewDidLoad() {
  tableView()->registerRenderer(QStringLiteral("SettingCell"), std::make_shared<settingsui::SettingCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<TopSectionHeaderRenderer>());
  shell::OvTableViewController::viewDidLoad();
  // Above the sections: what this tab lists. It grows with the line's wrapping in a narrow window.
  topView_ = new QWidget(this);
  topView_->setObjectName(QStringLiteral("oTopView"));
  topView_->setAutoFillBackground(true);
  QPalette ground = topView_->palette();
  ground.setColor(QPalette::Window, ui::ColorStore::named(QStringLiteral("ExternalStorageBackGround")));
  ground.setColor(QPalette::WindowText, ui::Appearance::secondaryText());
  topView_->setPalette(ground);
  topView_->setMinimumHeight(kTopViewHeight);
  infoLbl_ = new WrappingLabel(ui::Strings::ids("IDS_ONLY_BREVANT_STORAGE_INFO"), topView_);
  infoLbl_->setObjectName(QStringLiteral("oInfoLbl"));
  infoLbl_->setFont(ui::TypeScale::font(13));
  infoLbl_->setWordWrap(true);
  auto* band = new QVBoxLayout(topView_);
  band->setContentsMargins(15, 8, 15, 8);
  band->addWidget(infoLbl_);
  if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(0, topView_);
}

void OvExternalStorageViewController::willAppear(bool animated) {
  shell::OvTableViewController::willAppear(animated);
  // A new visit tries a storage that did not open before once more.
  openFailed_ = false;
  // The list stands on the band's colour: below its rows it reads as one ground with the band.
  tableView()->view()->setStyleSheet(QStringLiteral("ui--SectionListView { background: %1; }")
                                         .arg(ui::ColorStore::named(QStringLiteral("ExternalStorageBackGround")).name()));
  reloadData();
}

void OvExternalStorageViewController::rebuildStorageNames() const {
  storageNameList_.clear();
  auto manager = storageManager();
  if (!manager) return;
  if (manager->isConnectedExternalStorage()) {
    const auto name = manager->externalStorageDeviceName();
    if (name && !name->empty()) storageNameList_ << QString::fromStdString(*name);
  }
  if (!manager->isDiscoveredWirelessStorage()) return;
  if (manager->isOpenedWirelessStorage()) {
    const auto name = manager->wirelessStorageDeviceName();
    if (name && !name->empty()) storageNameList_ << QString::fromStdString(*name);
    return;
  }
  // Opening asks the device several times over the network: never on the main thread. The
  // rows are counted again once it is open.
  if (opening_ || openFailed_) return;
  opening_ = true;
  std::weak_ptr<int> alive = alive_;
  auto* self = const_cast<OvExternalStorageViewController*>(this);
  std::thread([self, alive, manager] {
    const bool opened = manager->openWirelessStorageIfNeeds() == StorageOpenResultOpened;
    platform::MainQueue::async([self, alive, opened] {
      if (!alive.lock()) return;
      self->opening_ = false;
      self->openFailed_ = !opened;
      self->reloadData();
    });
  }).detach();
}

size_t OvExternalStorageViewController::serverCount() const {
  return UPnPContentDirectoryManager::sharedManager().numberOfDevices();
}

int OvExternalStorageViewController::numberOfRows(int section) const {
  if (section == 0) return std::max(1, storageRowCount());
  return section == 1 ? std::max(1, int(serverCount())) : 0;
}

QString OvExternalStorageViewController::headerTitle(int section) const {
  return ui::Strings::ids(section == 0 ? "IDS_LBL_EXTERNAL_STORAGE_SECTION_HEADER_1"
                                       : "IDS_LBL_EXTERNAL_STORAGE_SECTION_HEADER_2");
}

QVariant OvExternalStorageViewController::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  cell["titleMargin"] = 15;
  cell["separatorLeft"] = 15;
  QString title;
  if (path.section == 0 && path.row >= 0 && path.row < storageNameList_.size()) {
    title = storageNameList_[path.row];
  } else if (path.section == 1 && size_t(path.row) < serverCount()) {
    if (auto device = UPnPContentDirectoryManager::sharedManager().deviceAtIndex(size_t(path.row)))
      title = QString::fromStdString(device->friendlyName());
    // The last server's row ends the list without a line.
    cell["separatorHidden"] = size_t(path.row) + 1 == serverCount();
  }
  if (title.isEmpty() && wirelessFailedRow(path)) {
    // Said in the row, not left as "not connected": the device is there and did not open. A click
    // tries again.
    cell["title"] = ui::Strings::ids("IDS_LBL_STORAGE_RECOGNITION_FAIL");
    cell["titleColor"] = ui::ColorStore::named(QStringLiteral("GrayText"));
    cell["cellType"] = qint64(SettingCellTypePlain);
  } else if (title.isEmpty()) {
    cell["title"] = ui::Strings::ids("IDS_LBL_EXTERNAL_STORAGE_DEVICE_NOT_CONNECTED");
    cell["titleColor"] = ui::ColorStore::named(QStringLiteral("GrayText"));
    cell["cellType"] = qint64(SettingCellTypePlain);
    cell["itemEnabled"] = false;
  } else {
    cell["title"] = title;
    cell["cellType"] = qint64(SettingCellTypeArrow);
  }
  return cell;
}

bool OvExternalStorageViewController::wirelessFailedRow(ui::IndexPath path) const {
  if (path.section != 0 || !openFailed_ || path.row != storageNameList_.size()) return false;
  auto manager = storageManager();
  return manager && manager->isDiscoveredWirelessStorage() && !manager->isOpenedWirelessStorage();
}

int OvExternalStorageViewController::storageRowCount() const {
  rebuildStorageNames();
  return int(storageNameList_.size()) + (wirelessFailedRow({0, int(storageNameList_.size())}) ? 1 : 0);
}

bool OvExternalStorageViewController::isRowEnabled(ui::IndexPath path) const {
  if (wirelessFailedRow(path)) return true;
  if (path.section == 1) return size_t(path.row) < serverCount();
  if (path.section != 0 || path.row < 0 || path.row >= storageNameList_.size()) return false;
  auto manager = storageManager();
  if (!manager) return false;
  const std::string name = storageNameList_[path.row].toStdString();
  if (manager->isConnectedExternalStorage() && name == manager->externalStorageDeviceName().value_or("")) return true;
  return manager->isDiscoveredWirelessStorage() && name == manager->wirelessStorageDeviceName().value_or("");
}

void OvExternalStorageViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  auto manager = storageManager();
  if (wirelessFailedRow(path)) {
    openFailed_ = false;
    reloadData();
    return;
  }
  if (path.section == 0) {
    const QString name = path.row >= 0 && path.row < storageNameList_.size() ? storageNameList_[path.row] : QString();
    if (name.isEmpty() || !manager) return;
    // The volume's name is compared first.
    int64_t device = -1;
    if (name == QString::fromStdString(manager->externalStorageDeviceName().value_or(""))) device = DeviceTypeStorage;
    else if (name == QString::fromStdString(manager->wirelessStorageDeviceName().value_or(""))) device = DeviceTypeWirelessStorage;
    if (device < 0) return;
    pushListContainerVCWithFilter(nullptr, name, ViewTypeStorageFileList, device, nullptr, false, true);
    return;
  }
  if (path.section != 1 || size_t(path.row) >= serverCount()) return;
  auto server = UPnPContentDirectoryManager::sharedManager().deviceAtIndex(size_t(path.row));
  if (!server) return;
  pushListContainerVCWithFilter(std::make_shared<NASDeviceContentDirectoryFilter>(server->udn(), std::string()),
                                QString::fromStdString(server->friendlyName()), ViewTypeNASDeviceObjectList, deviceType(),
                                nullptr, false, true);
}

std::unique_ptr<BaseMediaQuery> OvExternalStorageViewController::createMediaQuery() { return nullptr; }

}  // namespace storageui
