// Scenarios of the media-server screens and the network device dialogs over a network of
// invented devices (the tests' fake UPnP stack and media server): the server list, a server's
// container with folders and tracks, the device list dialog and the about-network-play dialog.
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "Scenarios.h"
#include "fakes/FakeMediaServer.h"
#include "fakes/FakeUPnPStack.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/RunLoop.h"
#include "playback/ui/AboutNetworkPlayDialogView.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/ui/OvNASDeviceObjectListViewController.h"
#include "playback/ui/PlaybackScreens.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

// Sets up an invented network of media servers and renderers, then shows the server list, one
// server's container or a dialog over the list. Each scenario first calls sampleNetwork, which
// installs the devices and waits for them to be discovered, and only then creates its screens. The
// network is owned by the stage's window and freed when that is destroyed, which also withdraws
// the installed devices. Discovery and browsing finish on the main run loop, so the scenarios wait
// on conditions rather than assume an answer is there.
class ReachableNetwork : public UPnPNetworkMonitor {
 public:
  int currentReachabilityStatus() const override { return 1; }
  const void* sender() const override { return this; }
};

// The invented network, alive as long as the stage's window.
struct SampleNetwork {
  // The members are initialised in the order they are declared, and each uses earlier ones: the
  // manager needs the stack, the renderer and server managers need the manager, and the device set
  // points at all three. Reordering them would hand out objects not yet built.
  std::shared_ptr<FakeUPnPStack> stack = std::make_shared<FakeUPnPStack>();
  UPnPDeviceManager manager{stack, std::make_shared<ReachableNetwork>()};
  UPnPAVTransportManager renderers{manager};
  UPnPContentDirectoryManager servers{manager};
  FakeMediaServer mediaServer{*stack->poster()};
  playbackui::NetworkDevices devices{&manager, &renderers, &servers};

  // The destructor's body runs before the members are destroyed, so the shared pointer to the
  // devices is cleared while they still exist.
  ~SampleNetwork() { playbackui::installNetworkDevices(nullptr); }
};

// Gives up after ten seconds without reporting it; the scenario then goes on with whatever has
// arrived.
void waitFor(const std::function<bool()>& condition) {
  platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return condition();
      },
      std::chrono::seconds(10));
  ui::settle();
}

SampleNetwork& sampleNetwork(Stage& stage, bool withRenderers) {
  playbackui::registerPlaybackScreens();
  // Made anew for each scenario and deleted by the window's destroyed signal, so the returned
  // reference is good for as long as the window is.
  auto* network = new SampleNetwork;
  QObject::connect(stage.window, &QObject::destroyed, [network] { delete network; });
  playbackui::installNetworkDevices(&network->devices);
  const bool ja = stage.japanese;
  auto point = network->stack->current();
  point->add(FakeUPnPServices::server("uuid:shots-server-1", ja ? "リビングのNAS" : "Living Room NAS"));
  point->add(FakeUPnPServices::server("uuid:shots-server-2", ja ? "書斎のミュージックサーバー" : "Study Music Server"));
  point->add(FakeUPnPServices::server("uuid:shots-server-3", "Shelf DLNA 2.1"));
  if (withRenderers) {
    point->add(FakeUPnPServices::renderer("uuid:shots-renderer-1", ja ? "キッチンのスピーカー" : "Kitchen Speaker"));
    point->add(FakeUPnPServices::renderer("uuid:shots-renderer-2", "brevant DA-310 Lounge"));
  }
  // Adding a device only puts it on the fake network; the managers learn of it through discovery.
  // The wait is for exact counts, three servers and either two or no renderers, so adding a device
  // above means changing the number here.
  waitFor([&] {
    return network->servers.numberOfDevices() == 3 && network->renderers.numberOfDevices() == (withRenderers ? 2u : 0u);
  });
  return *network;
}

// Fills the stage's window with a navigation stack whose first screen is the given container. The
// appearance calls are made by hand once the host is in the layout. The container's filter and
// device type are set by the callers before this, so they are in place when it appears.
shell::TabContentsNavigationController* stackIn(Stage& stage, shell::ListContainerViewController* top) {
  auto* stack = new shell::TabContentsNavigationController(top);
  auto* host = new ui::PresentationHost(stage.window);
  host->setRoot(stack);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  top->beginAppearanceTransition(true, false);
  top->endAppearanceTransition();
  return stack;
}

void showServerList(Stage& stage) {
  auto* top = new shell::ListContainerViewController(ViewTypeNASDeviceList);
  top->setHeaderTitle(ui::Strings::ids("IDS_TABTITLE_NETWORKLIBRARY"));
  top->setDeviceType(DeviceTypeNAS);
  stackIn(stage, top);
  ui::settle();
}

void serverList(Stage& stage) {
  sampleNetwork(stage, false);
  showServerList(stage);
}

void container(Stage& stage) {
  SampleNetwork& network = sampleNetwork(stage, false);
  const bool ja = stage.japanese;
  std::vector<FakeMediaServer::Object> objects{
      FakeMediaServer::folder("a/disc2", ja ? "ディスク 2" : "Disc 2"),
      FakeMediaServer::folder("a/bonus", ja ? "ボーナストラック" : "Bonus Tracks")};
  const char* en[] = {"Harbour Lights", "Low Tide", "Night Ferry", "Salt & Cedar", "Northern Line", "Glass Bay",
                      "Morning Current", "Lanterns"};
  const char* jp[] = {"港のあかり", "引き潮", "夜の連絡船", "潮風と杉", "北の線路", "硝子の入り江", "朝の潮流", "灯籠"};
  // Eight is the length of both title lists; a new title needs an entry in each and a new limit
  // here.
  for (int n = 0; n < 8; ++n) {
    FakeMediaServer::Object track = FakeMediaServer::track(
        "a/" + std::to_string(n), ja ? jp[n] : en[n], "http://10.77.0.1:8200/MediaItems/" + std::to_string(n) + ".flac");
    track.artist = ja ? "汐見ハルカ" : "Amara Quinn";
    track.album = ja ? "海辺の記録" : "Coastal Records";
    // Gives varied lengths that remain valid times: the first track is 0:03:10 and the eighth
    // 0:06:59. A ninth would come to 66 seconds, so the formula holds for these eight alone.
    track.duration = "0:0" + std::to_string(3 + n % 4) + ":" + std::to_string(10 + 7 * n) + ".000";
    objects.push_back(track);
  }
  // Filled before the screen is made, so that its first browse of this container finds the folders
  // and tracks.
  network.mediaServer.setContainer("a", objects);
  auto* top = new shell::ListContainerViewController(ViewTypeNASDeviceObjectList);
  top->setHeaderTitle(ja ? QStringLiteral("海辺の記録") : QStringLiteral("Coastal Records"));
  // The server identifier has to match one added in sampleNetwork and the container identifier the
  // one filled above, or the screen would ask for something that is not there.
  top->setFilter(std::make_shared<NASDeviceContentDirectoryFilter>("uuid:shots-server-1", "a"));
  top->setDeviceType(DeviceTypeNAS);
  stackIn(stage, top);
  auto* screen = qobject_cast<playbackui::OvNASDeviceObjectListViewController*>(top->contentVC());
  // The rows come from a browse that is answered later, so the picture waits for it to end. If the
  // content is not of the expected type the condition stays false and the full ten seconds pass.
  waitFor([&] { return screen && screen->model() && !screen->model()->isBrowsing(); });
}

void deviceDialog(Stage& stage) {
  // This is the scenario that asks for renderers too, as the dialog lists both kinds of device.
  sampleNetwork(stage, true);
  showServerList(stage);
  playbackui::NetworkDeviceUpdateDialogView::show();
  ui::settle();
}

void aboutDialog(Stage& stage) {
  sampleNetwork(stage, false);
  showServerList(stage);
  playbackui::AboutNetworkPlayDialogView::showWithAnimated(false, nullptr);
  ui::settle();
}

}  // namespace

// The scenarios are plain functions, and nothing is built here: the network and screens are made
// when one is run with its stage.
void addNetworkScenarios(std::vector<Scenario>& list) {
  list.push_back({"nas-server-list", "the media servers of the network", serverList});
  list.push_back({"nas-container", "a media server's container: folders, then tracks", container});
  list.push_back({"network-device-dialog", "the network device dialog with renderers and media servers", deviceDialog});
  list.push_back({"about-network-play-dialog", "what playing on network devices means", aboutDialog});
}

}  // namespace shots
