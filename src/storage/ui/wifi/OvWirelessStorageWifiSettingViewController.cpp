/*
 * Lists the networks the wireless storage device sees and has it join the one tapped.
 * updateAccessPointList opens the storage and builds the rows on a worker thread, then swaps them
 * into dataSource_ on the main thread, where the table methods read them. A tap leads to a direct
 * join, a pass phrase dialog or the manual entry, and a successful join loads the list again so
 * the check moves. Storage notifications are observed only between willAppear and willDisappear.
 */
#include "storage/ui/wifi/OvWirelessStorageWifiSettingViewController.h"

#include <QPointer>
#include <thread>

#include "platform/DispatchQueue.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/MainQueue.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "storage/ui/StorageScreenSupport.h"
#include "storage/ui/wifi/NetworkSettingDialogView.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace storageui {
namespace {

const QString kNetworkCell = QStringLiteral("WifiSettingCell");
const QString kDescriptionCell = QStringLiteral("WifiSettingDescriptionCell");

// A free function with no use of the screen, so a join that outlives the screen can still report
// its refusal.
void showJoinFailed() {
  OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_ERROR_CONNECT_ACCESSPOINT"), QString(),
                                    ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
}

}  // namespace

OvWirelessStorageWifiSettingViewController::OvWirelessStorageWifiSettingViewController(QWidget* parent)
    : WirelessStorageWifiListScreen(parent) {}

// The observer callbacks capture this, so they are dropped before the rest of the screen goes.
OvWirelessStorageWifiSettingViewController::~OvWirelessStorageWifiSettingViewController() { appearObservers_.clear(); }

void OvWirelessStorageWifiSettingViewController::viewDidLoad() {
  tableView()->registerRenderer(kNetworkCell, std::make_shared<WifiSettingCellRenderer>(int(kRowHeight)));
  tableView()->registerRenderer(kDescriptionCell, std::make_shared<WifiSettingCellRenderer>(kDescriptionHeight));
  WirelessStorageWifiListScreen::viewDidLoad();
  makeProgressView();
}

void OvWirelessStorageWifiSettingViewController::showRows() {
  // The empty text is set anew with each showing of the rows, because it depends on whether the
  // storage is open at that moment.
  setEmptyText(emptyString());
  reloadData();
}

// Replaces the rows with a fresh scan. The worker fills its own vector and never touches
// dataSource_, so the table's data changes only on the main thread.
void OvWirelessStorageWifiSettingViewController::updateAccessPointList() {
  // A request during a running load is dropped, so two loads cannot finish in either order and
  // overwrite each other.
  if (isLoading()) return;
  dataSource_.clear();
  auto manager = storageManager();
  if (!manager || !manager->isDiscoveredWirelessStorage()) {
    showRows();
    return;
  }
  setLoading(true);
  std::weak_ptr<int> alive = aliveToken();
  std::thread([this, alive, manager] {
    std::vector<WifiNetworkRow> rows;
    if (manager->openWirelessStorageIfNeeds() == StorageOpenResultOpened) {
      // The joined network is read before the scan so that wifiNetworkRows can put it in place of
      // its scan entry. If the storage does not open, rows stays empty.
      const auto joined = manager->accessPoint();
      rows = wifiNetworkRows(manager->remoteAccessPointList(), joined);
    }
    platform::MainQueue::async([this, alive, rows = std::move(rows)] {
      // Must come before any use of this: the detached thread can finish after the screen has been
      // destroyed.
      if (!alive.lock()) return;
      setLoading(false);
      if (!applicationActive()) return;
      // A scan of three networks, one of them WEP, arrives as a heading and two networks; the
      // manual entry makes four rows. A failed scan arrives empty and gets no manual entry, so the
      // empty text can show. A scan that found nothing still has its heading and so offers the
      // manual entry.
      dataSource_ = rows;
      // The manual entry closes the list (the device's own scan may miss a hidden network).
      if (!dataSource_.empty()) dataSource_.push_back({2, std::nullopt});
      showRows();
    });
  }).detach();
}

QString OvWirelessStorageWifiSettingViewController::emptyString() const {
  // An open storage means that the load failed; otherwise the storage itself was not recognised.
  auto manager = storageManager();
  return ui::Strings::ids(manager && manager->isOpenedExternalStorage() ? "IDS_LBL_STORAGESTATUS_LOAD_FAILED"
                                                                        : "IDS_LBL_STORAGE_RECOGNITION_FAIL");
}

int OvWirelessStorageWifiSettingViewController::numberOfRows(int section) const {
  return section == 0 ? int(dataSource_.size()) : 0;
}

QString OvWirelessStorageWifiSettingViewController::cellKind(ui::IndexPath path) const {
  const bool description = path.row >= 0 && size_t(path.row) < dataSource_.size() && dataSource_[size_t(path.row)].type == 0;
  return description ? kDescriptionCell : kNetworkCell;
}

// Translates a row into what the renderer draws. Fields not set for a row type keep their
// defaults, and a network row without data stays blank apart from its type.
WifiSettingCellData OvWirelessStorageWifiSettingViewController::cellDataOfRow(const WifiNetworkRow& row) const {
  WifiSettingCellData cell;
  cell.cellType = row.type;
  switch (row.type) {
    case 0:
      cell.description = ui::Strings::ids("IDS_LBL_SELECT_NETWORK");
      break;
    case 1:
      if (row.data) {
        cell.title = QString::fromStdString(row.data->ssid());
        cell.signalImage = QString::fromStdString(wifiSignalImageName(row.data->wifiSignal()));
        cell.lock = row.data->locked();
        cell.connected = row.data->connected();
      }
      break;
    case 2:
      cell.title = ui::Strings::ids("IDS_LBL_SETTING_NETWORK_OTHER");
      cell.connected = row.data && row.data->connected();
      break;
    default: break;
  }
  return cell;
}

QVariant OvWirelessStorageWifiSettingViewController::cellData(ui::IndexPath path) const {
  // dataSource_ is emptied as soon as a load starts, so a path the view still holds may have no
  // row any more; it then reads as an invalid value.
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return {};
  return cellDataOfRow(dataSource_[size_t(path.row)]).toMap();
}

void OvWirelessStorageWifiSettingViewController::didSelectRow(ui::IndexPath path) {
  if (tableView()) tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return;
  // Copied, so that the handling below does not depend on dataSource_, which a load clears.
  const WifiNetworkRow row = dataSource_[size_t(path.row)];
  if (row.type == 2) {
    presentManualEntry();
    return;
  }
  // The heading and the network already joined do nothing when tapped.
  if (row.type != 1 || !row.data || row.data->connected()) return;
  // An open network needs no question and is joined at once with an empty pass phrase.
  if (!row.data->locked()) {
    connectAccessPoint(*row.data, std::string());
    return;
  }
  // The dialog's answer may come after the screen is gone; the guarded pointer then reads as null
  // and the answer is ignored.
  QPointer<OvWirelessStorageWifiSettingViewController> self(this);
  EditPasswordTextDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_INPUT_PASSWORD"), QString(), QString(), ui::Strings::ids("IDS_LBL_INPUT_PASSWORD_PLACEHOLDER"),
      true, ui::Strings::ids("IDS_BTN_OK"), ui::Strings::ids("IDS_BTN_CANCEL"),
      [self, info = *row.data](DialogBaseView& dialog, int64_t index) {
        if (index == dialog.cancelButtonIndex() || !self) return;
        auto* edit = qobject_cast<EditTextDialogView*>(&dialog);
        if (edit) self->connectAccessPoint(info, edit->editText().toStdString());
      });
}

// Waits for the device on a background queue, with info and password captured by value because the
// caller's references may not last that long.
void OvWirelessStorageWifiSettingViewController::connectAccessPoint(const OvAccessPointInfo& info,
                                                                     const std::string& password) {
  auto manager = storageManager();
  if (!manager) return;
  QPointer<NetworkSettingDialogView> dialog = NetworkSettingDialogView::showWithAnimated(true);
  std::weak_ptr<int> alive = aliveToken();
  // The device is polled until it says it is connected: seconds, never on the main thread.
  platform::DispatchQueue::globalAsync([this, alive, manager, info, password, dialog] {
    const bool joined = manager->setAccessPoint(info, password);
    platform::MainQueue::async([this, alive, joined, dialog] {
      // Dismissal and the refusal message do not use this and run even without the screen; only
      // the reload needs the alive token.
      if (dialog) dialog->dismissWithAnimated(true);
      if (!joined) {
        showJoinFailed();
        return;
      }
      if (alive.lock()) updateAccessPointList();
    });
  });
}

// Presents the manual entry from the nearest presentation host among the parents; without one the
// tap has no effect. The container gets its title and device type before it is shown.
void OvWirelessStorageWifiSettingViewController::presentManualEntry() {
  ui::PresentationHost* host = nullptr;
  for (QObject* p = parent(); p && !host; p = p->parent()) host = qobject_cast<ui::PresentationHost*>(p);
  if (!host) return;
  auto* container = new shell::ListContainerViewController(ViewTypeWirelessStorageWifiManualSetting);
  container->setHeaderTitle(ui::Strings::ids("IDS_LBL_SETTING_NETWORK_OTHER_TITLE"));
  container->setDeviceType(DeviceTypeWirelessStorage);
  // The bar stays: it carries Cancel and Connect.
  host->present(new shell::RotateNavigationController(container), true);
}

void OvWirelessStorageWifiSettingViewController::willAppear(bool animated) {
  WirelessStorageWifiListScreen::willAppear(animated);
  // Cleared first, so a second appearance without a disappearance between does not register the
  // observers twice.
  appearObservers_.clear();
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {OvFileManagerDidAppearWirelessStorageNotification, OvFileManagerDidDisappearWirelessStorageNotification})
    appearObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      // The reload touches the rows and the table, so it is moved to the main thread whichever
      // thread posts the note.
      onMainThread([this] { updateAccessPointList(); });
    }));
  updateAccessPointList();
}

void OvWirelessStorageWifiSettingViewController::willDisappear(bool animated) {
  // From here on storage changes no longer start a load; the next appearance loads the list
  // afresh.
  appearObservers_.clear();
  WirelessStorageWifiListScreen::willDisappear(animated);
}

}  // namespace storageui
