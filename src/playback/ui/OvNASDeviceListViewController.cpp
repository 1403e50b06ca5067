/*
 * Lists the media servers that networkDevices() holds and opens the one chosen. Rows are read from
 * the server list at the moment the table asks, with no copy kept here, so a server change needs
 * only a reloadData(). Appearing starts the subscription that triggers those reloads and
 * disappearing ends it. A chosen row becomes a filter with the server's UDN, which the pushed list
 * uses to find the server again.
 */
#include "playback/ui/OvNASDeviceListViewController.h"

#include <cmath>

#include "library/model/BaseMediaQueryFilter.h"
#include "playback/ui/NASCellRenderers.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "screens/cells/MediaCellLoader.h"
#include "ui/analytics/OVUtilityAnalytics.h"
#include "ui/stores/Strings.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace playbackui {

OvNASDeviceListViewController::OvNASDeviceListViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
}

OvNASDeviceListViewController::~OvNASDeviceListViewController() = default;

void OvNASDeviceListViewController::viewDidLoad() {
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  tableView()->registerRenderer(QStringLiteral("NASDeviceCell"), std::make_shared<NASDeviceCellRenderer>(loader_));
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());
  OvTableViewController::viewDidLoad();
}

void OvNASDeviceListViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  OVUtility::fbSendScreenName("GA_SCREEN_DLNADEVICELIST");
  deviceObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      UPnPContentDirectoryDeviceDidChangeNotification, nullptr, [this](const platform::Notification&) { reloadData(); });
  // Catches up with changes made while the list was hidden, when no observer was held.
  reloadData();
}

void OvNASDeviceListViewController::didDisappear(bool animated) {
  // An empty token replaces the held one, which ends the subscription; the callback captures this.
  deviceObserver_ = {};
  OvTableViewController::didDisappear(animated);
}

QString OvNASDeviceListViewController::emptyString() const { return ui::Strings::ids("IDS_LBL_NO_DLNADEVICE"); }

bool OvNASDeviceListViewController::isEmptyDataSource() const {
  return networkDevices().servers->numberOfDevices() == 0;
}

int OvNASDeviceListViewController::numberOfRows(int section) const {
  return section == 0 ? int(networkDevices().servers->numberOfDevices()) : 0;
}

QVariant OvNASDeviceListViewController::cellData(ui::IndexPath path) const {
  // A server may have left since the rows were counted, so a null device gives an empty cell; a
  // negative row is read as row 0.
  auto device = networkDevices().servers->deviceAtIndex(size_t(std::max(0, path.row)));
  if (!device) return {};
  // The icon size is in device pixels: if kNASIconPoints were 40, a ratio of 1.5 would ask for 60.
  const double ratio = tableView() ? tableView()->devicePixelRatioF() : 1.0;
  return QVariant::fromValue(nasDeviceCellContent(*device, std::lround(kNASIconPoints * ratio)));
}

void OvNASDeviceListViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (path.row < 0) return;
  auto device = networkDevices().servers->deviceAtIndex(size_t(path.row));
  if (!device) return;
  pushListContainerVCWithFilter(std::make_shared<NASDeviceContentDirectoryFilter>(device->udn(), std::string()),
                                QString::fromStdString(device->friendlyName()), nullptr, false);
}

}  // namespace playbackui
