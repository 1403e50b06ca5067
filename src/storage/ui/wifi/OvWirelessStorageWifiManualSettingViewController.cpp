/*
 * Collects a network name, security type and pass phrase, and has the wireless storage device join
 * that network. The entry lives in ssid_, password_ and encryptType_; initList turns these into
 * rows, reloadData resets the model, and the reset makes placeCells put one widget on each row.
 * Edits come back through the cell delegate and a changed security through a notification, and
 * both write the members, not the rows. Device calls run on worker threads, and their results are
 * applied on the main thread after a check that the screen is still alive.
 */
#include "storage/ui/wifi/OvWirelessStorageWifiManualSettingViewController.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <thread>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "storage/ui/StorageScreenSupport.h"
#include "storage/ui/wifi/WifiEncryptType.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace storageui {
namespace {

const QString kRowCell = QStringLiteral("WifiManualSettingCell");
const QString kManualDescriptionCell = QStringLiteral("WifiManualSettingDescriptionCell");
// Names the dynamic property that ties a cell widget to the kind of its row, so the edit callback
// can tell the fields apart.
const char* kRowKindProperty = "rowKind";

// The rows are widgets of their own; the list paints only their ground.
class BlankCellRenderer final : public ui::CellRenderer {
 public:
  explicit BlankCellRenderer(int height) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant&, const ui::CellState&) const override {
    painter.fillRect(rect, Qt::white);
  }

 private:
  int height_;
};

}  // namespace

OvWirelessStorageWifiManualSettingViewController::OvWirelessStorageWifiManualSettingViewController(QWidget* parent)
    : WirelessStorageWifiListScreen(parent) {
  // The type is read from the note where it is posted, but encryptType_ is written on the main
  // thread, where the rows are built from it. A note without the key changes nothing. No rows are
  // rebuilt here; willAppear does that when the screen shows again.
  securityObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      OvWirelessStorageWifiManualDidChangeSecurityNotification, nullptr, [this](const platform::Notification& note) {
        const auto it = note.userInfo.find(OvWirelessStorageWifiManualDidChangeSecurityNotificationEncryptTypeKey);
        if (it == note.userInfo.end()) return;
        const int64_t type = it->second.toInt();
        onMainThread([this, type] { encryptType_ = type; });
      });
}

OvWirelessStorageWifiManualSettingViewController::~OvWirelessStorageWifiManualSettingViewController() {
  // The callback captures this, so the token is let go before the members it writes are destroyed.
  securityObserver_ = {};
}

void OvWirelessStorageWifiManualSettingViewController::viewDidLoad() {
  tableView()->registerRenderer(kRowCell, std::make_shared<BlankCellRenderer>(WifiManualSettingCell::kHeight));
  tableView()->registerRenderer(kManualDescriptionCell,
                                std::make_shared<BlankCellRenderer>(WifiManualSettingCell::kDescriptionHeight));
  WirelessStorageWifiListScreen::viewDidLoad();
  // The view lets its row widgets go with every reload: the cells are made again.
  connect(tableView()->model(), &QAbstractItemModel::modelReset, this, [this] { placeCells(); });
  makeProgressView();
  // Comes after the modelReset connection, because without a discovered storage it reloads the
  // table at once.
  updateCurrentAccessPoint();
}

// Reads the joined network from the device and fills the entry with it. Opening the storage and
// asking for its access point happen on a detached thread; the members are touched again only on
// the main thread. Without a discovered storage the list stays empty and the empty text applies.
void OvWirelessStorageWifiManualSettingViewController::updateCurrentAccessPoint() {
  // One load at a time: a call during a running load is dropped, not queued.
  if (isLoading()) return;
  dataSource_.clear();
  auto manager = storageManager();
  if (!manager || !manager->isDiscoveredWirelessStorage()) {
    reloadData();
    return;
  }
  setLoading(true);
  std::weak_ptr<int> alive = aliveToken();
  std::thread([this, alive, manager] {
    std::optional<OvAccessPointInfo> joined;
    // The access point is asked for only once the storage is open. If opening fails, joined stays
    // empty and the entry keeps its present values.
    if (manager->openWirelessStorageIfNeeds() == StorageOpenResultOpened) joined = manager->accessPoint();
    platform::MainQueue::async([this, alive, joined] {
      // The token is tested on the main thread, where widgets are destroyed, so the screen cannot
      // vanish between this test and the lines below.
      if (!alive.lock()) return;
      setLoading(false);
      if (joined && joined->connected()) {
        ssid_ = joined->ssid();
        password_ = joined->password();
        // A name that matches no type reads as WifiEncryptTypeWPA2, so the security row has a
        // label in that case too.
        encryptType_ = wifiEncryptTypeFromDeviceName(joined->encrypt());
      }
      // Loading has already been switched off and the values stored, so an inactive application
      // skips only the rows; a later willAppear builds them from the members.
      if (!applicationActive()) return;
      initList();
      reloadData();
    });
  }).detach();
}

// Rebuilds the rows from the three members, so it can be run again after any of them changes. An
// open network gives three rows (kinds 0, 1, 2), another type four, with the pass phrase last.
void OvWirelessStorageWifiManualSettingViewController::initList() {
  dataSource_.clear();
  dataSource_.push_back({0, ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_DESCRIPTION"), QString()});
  dataSource_.push_back({1, ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_SSID"), QString::fromStdString(ssid_)});
  dataSource_.push_back({2, ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_SECURITY"), qint64(encryptType_)});
  if (encryptType_ != WifiEncryptTypeNone)
    dataSource_.push_back({3, ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_PASSWORD"), QString::fromStdString(password_)});
}

QString OvWirelessStorageWifiManualSettingViewController::emptyString() const {
  return ui::Strings::ids("IDS_LBL_STORAGESTATUS_LOAD_FAILED");
}

int OvWirelessStorageWifiManualSettingViewController::numberOfRows(int section) const {
  return section == 0 ? int(dataSource_.size()) : 0;
}

QString OvWirelessStorageWifiManualSettingViewController::cellKind(ui::IndexPath path) const {
  // The bounds are tested before the row is read; a path outside the rows gets the ordinary cell
  // kind.
  const bool description = path.row >= 0 && size_t(path.row) < dataSource_.size() && dataSource_[size_t(path.row)].kind == 0;
  return description ? kManualDescriptionCell : kRowCell;
}

QVariant OvWirelessStorageWifiManualSettingViewController::cellData(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return {};
  return qint64(dataSource_[size_t(path.row)].kind);
}

// Runs after each model reset, since the index widgets do not survive one. The view takes
// ownership of a widget given to setIndexWidget, so the cells are neither kept nor deleted here.
void OvWirelessStorageWifiManualSettingViewController::placeCells() {
  QAbstractItemView* view = tableView()->view();
  for (size_t i = 0; i < dataSource_.size(); ++i) {
    const ManualWifiRow& row = dataSource_[i];
    auto* cell = new WifiManualSettingCell;
    cell->setDelegate(this);
    cell->setProperty(kRowKindProperty, qint64(row.kind));
    cell->setTitle(row.title);
    switch (row.kind) {
      case 0:
        cell->setType(0);
        cell->setDescription(row.title);
        break;
      case 1:
        cell->setType(1);
        cell->setTextField(row.value.toString(), false, false);
        break;
      case 2:
        cell->setType(2);
        // The number goes through the label key to the localised text; the row itself holds only
        // the number.
        cell->setItemTitle(ui::Strings::ids(wifiEncryptTypeLabelKey(row.value.toLongLong()).c_str()));
        break;
      case 3:
        // Kind 3 is a row kind, not a cell type: the pass phrase uses the same text field cell
        // (type 1) as the network name, but with hidden characters.
        cell->setType(1);
        cell->setTextField(row.value.toString(), true, true);
        break;
      default: break;
    }
    view->setIndexWidget(tableView()->model()->indexFor({0, int(i)}), cell);
  }
}

WifiManualSettingCell* OvWirelessStorageWifiManualSettingViewController::cellAtRow(int row) const {
  // Callers must expect null: there may be no table yet, or no widget on the row.
  if (!tableView()) return nullptr;
  return qobject_cast<WifiManualSettingCell*>(tableView()->view()->indexWidget(tableView()->model()->indexFor({0, row})));
}

void OvWirelessStorageWifiManualSettingViewController::wifiManualSettingCellTextFieldDidEndEditing(
    WifiManualSettingCell& cell, const QString& text) {
  // A cell without the property reads as 0 and matches neither field, so its text is ignored.
  const int64_t kind = cell.property(kRowKindProperty).toLongLong();
  if (kind == 3) password_ = text.toStdString();
  else if (kind == 1) ssid_ = text.toStdString();
}

void OvWirelessStorageWifiManualSettingViewController::didSelectRow(ui::IndexPath path) {
  // Cleared before the checks, so a tapped row does not stay highlighted even when it opens
  // nothing.
  tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return;
  if (dataSource_[size_t(path.row)].kind != 2) return;
  auto filter = BaseMediaQueryFilter::filter();
  // Hands over the current type as the filter's parameter, which the security list uses to check
  // its row.
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeParameter, platform::Value(encryptType_)));
  pushListContainerVCWithFilter(filter, ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_SECURITY"),
                                ViewTypeWirelessStorageWifiSecuritySetting, DeviceTypeWirelessStorage, nullptr, false,
                                false);
}

// Commits a field still in focus, then sends copies of the entry to the device from a background
// queue, so later edits cannot alter a join under way. The result comes back on the main thread.
void OvWirelessStorageWifiManualSettingViewController::connectAccessPoint() {
  auto manager = storageManager();
  if (!manager) return;
  // A field still being edited counts as typed.
  for (int row = 0; row < int(dataSource_.size()); ++row)
    if (auto* cell = cellAtRow(row); cell && cell->oInputTF()->hasFocus())
      wifiManualSettingCellTextFieldDidEndEditing(*cell, cell->oInputTF()->text());
  QPointer<ProgressDialogView> dialog = ProgressDialogView::show();
  // The security the entry shows, by its own name: an entry showing "None" has no pass phrase
  // row, and asking the device to join it as WPA/WPA2 with no pass phrase fails a join of an
  // open network that the screen offers as open.
  const std::string encrypt = wifiEncryptTypeDeviceName(encryptType_);
  const std::string ssid = ssid_, password = password_;
  std::weak_ptr<int> alive = aliveToken();
  platform::DispatchQueue::globalAsync([this, alive, manager, ssid, encrypt, password, dialog] {
    const bool joined = manager->setAccessPointWithSSID(ssid, encrypt, password);
    platform::MainQueue::async([this, alive, joined, dialog] {
      // The dialog is dismissed and a refusal shown even if this screen has gone meanwhile; only
      // closeEntry needs it alive.
      if (dialog) dialog->dismissWithAnimated(true);
      if (!joined) {
        OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_ERROR_CONNECT_ACCESSPOINT"), QString(),
                                          ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
        return;
      }
      if (alive.lock()) closeEntry();
    });
  });
}

// Climbs the parents to the nearest presentation host and dismisses its top screen if that is this
// screen or contains it.
void OvWirelessStorageWifiManualSettingViewController::closeEntry() {
  ui::PresentationHost* host = nullptr;
  for (QObject* p = parent(); p && !host; p = p->parent()) host = qobject_cast<ui::PresentationHost*>(p);
  // back() on an empty list is undefined, so a host presenting nothing ends here.
  if (!host || host->presented().empty()) return;
  ui::Screen* top = host->presented().back();
  // Only while the entry is the top presentation: never the screen beneath.
  if (top == this || top->isAncestorOf(this)) host->dismiss(true);
}

void OvWirelessStorageWifiManualSettingViewController::willAppear(bool animated) {
  WirelessStorageWifiListScreen::willAppear(animated);
  // During a load the rows are left to its completion, which builds them from the values just
  // read.
  if (isLoading()) return;
  // A security chosen meanwhile takes effect.
  initList();
  reloadData();
}

}  // namespace storageui
