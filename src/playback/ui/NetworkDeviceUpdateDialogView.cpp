/*
 * Lists the renderers and media servers found on the network and lets the user search again. The
 * dialog is its table's data source: counts, headers and cells are read from the shared device
 * managers on each request, not from a copy. A change notification resizes the dialog and reloads
 * the rows, while an arriving icon only repaints them. The update button hands its work to
 * networkDeviceUpdate, which reaches the player and the discovery through a ports object.
 */
#include "playback/ui/NetworkDeviceUpdateDialogView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "playback/control/MusicPlayManager.h"
#include "playback/ui/NetworkDeviceCellRenderer.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "screens/cells/MediaCellLoader.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace playbackui {

namespace {

// The update button on the play controller and the discovery.
class LivePorts final : public NetworkDeviceUpdatePorts {
 public:
  bool isPlaying() override { return shell::listPlayManager().isPlaying(); }
  int64_t playOutputMode() override { return shell::listPlayManager().playOutputMode(); }
  // Having no UDN is how the play controller is told that no renderer is selected.
  void clearRenderer() override { shell::listPlayManager().setUdn(std::nullopt); }
  void search() override { networkDevices().deviceManager->search(); }
  void setDiscoveryEnabled(bool enabled) override { networkDevices().deviceManager->setEnabled(enabled); }
  // The namespace must be spelled out here and in the setter below: inside the class the bare name
  // finds the method itself, which would call itself without end.
  bool needUPnPMgrInit() override { return playbackui::needUPnPMgrInit(); }
  void setNeedUPnPMgrInit(bool need) override { playbackui::setNeedUPnPMgrInit(need); }
};

}  // namespace

NetworkDeviceUpdateDialogView* NetworkDeviceUpdateDialogView::show() {
  auto* dialog = new NetworkDeviceUpdateDialogView;
  // Sizes the table and the panel for the devices known now, before the dialog becomes visible.
  dialog->updateView();
  dialog->showWithAnimated(true);
  return dialog;
}

NetworkDeviceUpdateDialogView::NetworkDeviceUpdateDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("NetworkDeviceUpdateDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  titleLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_NETWORKDEVICE_UPDATE_TITLE"));
  table_ = new ui::TableView(this, panel);
  table_->setObjectName(QStringLiteral("oTableView"));
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  // Registered before the reloadData at the end of the constructor, which may already need a
  // renderer for the cells.
  table_->registerRenderer(QStringLiteral("NetworkDeviceCell"), std::make_shared<NetworkDeviceCellRenderer>(loader_));
  // A new picture changes neither rows nor heights, so a repaint is enough: painting asks the
  // loader again and now finds it.
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { table_->view()->viewport()->update(); });
  // Qt style sheets write the :: of a namespaced class as --, so this selects ui::SectionListView.
  table_->view()->setStyleSheet(QStringLiteral("ui--SectionListView { background: transparent; border: none; }"));
  noDeviceLbl_ = dialogparts::messageLabel(panel);
  noDeviceLbl_->setObjectName(QStringLiteral("oNoDeviceLbl"));
  noDeviceLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_NETWORKDEVICE_NODEVICE"));

  auto* buttons = new QWidget(panel);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  closeBtn_ = dialogparts::button(buttons, "oCloseBtn");
  closeBtn_->setText(ui::Strings::ids("IDS_BTN_CLOSE"));
  updateBtn_ = dialogparts::button(buttons, "oUpdateBtn");
  updateBtn_->setText(ui::Strings::ids("IDS_BTN_UPDATE"));
  row->addWidget(closeBtn_);
  row->addWidget(updateBtn_);
  contentsLayout()->addWidget(titleLbl_);
  contentsLayout()->addWidget(table_);
  contentsLayout()->addWidget(noDeviceLbl_);
  contentsLayout()->addWidget(buttons);
  setKeyButtons(closeBtn_, updateBtn_);
  connect(updateBtn_, &QPushButton::clicked, this, &NetworkDeviceUpdateDialogView::update);
  connect(closeBtn_, &QPushButton::clicked, this, &NetworkDeviceUpdateDialogView::close);

  // Observed only once the widgets exist, because deviceDidChange uses the table, the label and
  // the layout.
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {UPnPAVTransportDeviceDidChangeNotification, UPnPContentDirectoryDeviceDidChangeNotification})
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { deviceDidChange(); }));
  table_->reloadData();
}

// The callbacks capture this, so they are dropped before the members and the base are destroyed.
NetworkDeviceUpdateDialogView::~NetworkDeviceUpdateDialogView() { observers_.clear(); }

// Counted afresh on each call, so two calls may differ when a device comes or goes in between.
NetworkDeviceSections NetworkDeviceUpdateDialogView::sections() const {
  const NetworkDevices& devices = networkDevices();
  return {devices.renderers->numberOfDevices(), devices.servers->numberOfDevices()};
}

void NetworkDeviceUpdateDialogView::updateView() {
  const NetworkDeviceSections now = sections();
  // Table and label take turns: exactly one of them is meant to show, and both follow the same
  // snapshot.
  table_->setVisible(!now.isTableHidden());
  noDeviceLbl_->setVisible(now.isTableHidden());
  int tableHeight = 0;
  // Adds up both sections: with 2 renderer rows and 3 server rows, two headers and five cell
  // heights.
  for (int section = 0; section < 2; ++section)
    tableHeight += headerHeight(section) + int(now.numberOfRows(section)) * NetworkDeviceSections::kCellHeight;
  // The height is fixed to the rows' total up to the maximum, so a short list leaves no empty
  // space and a long one can't stretch the dialog.
  table_->setFixedHeight(std::min(tableHeight, kTableMaxHeight));
  // Comes last because the panel's height depends on the visibility and the table height set
  // above.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

void NetworkDeviceUpdateDialogView::deviceDidChange() {
  updateView();
  // Reloaded even when the counts are unchanged, as one device may have replaced another.
  table_->reloadData();
}

void NetworkDeviceUpdateDialogView::update() {
  // Lives only for this call, so networkDeviceUpdate must not keep a reference to it. Ports set on
  // the dialog take precedence.
  LivePorts live;
  networkDeviceUpdate(ports_ ? *ports_ : live);
}

void NetworkDeviceUpdateDialogView::close() { dismissWithAnimated(true); }

int NetworkDeviceUpdateDialogView::numberOfRows(int section) const { return int(sections().numberOfRows(section)); }

int NetworkDeviceUpdateDialogView::headerHeight(int section) const { return sections().headerHeight(section); }

QString NetworkDeviceUpdateDialogView::headerTitle(int section) const {
  return ui::Strings::ids(section == 0 ? "IDS_LBL_DIALOG_NETWORKDEVICE_UPDATE_PLAYER" : "IDS_TABTITLE_NETWORKLIBRARY");
}

// Section 0 holds the renderers, any other the servers. A negative row, or one whose device has
// gone since the rows were counted, gives an empty value.
QVariant NetworkDeviceUpdateDialogView::cellData(ui::IndexPath path) const {
  const NetworkDevices& devices = networkDevices();
  if (path.row < 0) return {};
  const NetworkDeviceSections now = sections();
  NetworkDeviceCellContent content;
  if (path.section == 0) {
    auto device = devices.renderers->deviceAtIndex(size_t(path.row));
    if (!device) return {};
    content = networkAVTransportDeviceCellContent(*device);
  } else {
    auto device = devices.servers->deviceAtIndex(size_t(path.row));
    if (!device) return {};
    const double ratio = table_ ? table_->devicePixelRatioF() : 1.0;
    // The server's icon is requested in device pixels: 32 points at a ratio of 1.5 make 48.
    content = networkContentDirectoryDeviceCellContent(*device, std::lround(kNetworkDeviceIconPoints * ratio));
  }
  // Whether the line shows depends on the row's place in its section, not on the device, so it is
  // filled in here for both kinds.
  content.separateHidden = now.separateHidden(path.section, size_t(path.row));
  return QVariant::fromValue(content);
}

}  // namespace playbackui
