// The media-server screens and the device dialog against real peers in namespaces of the test's
// own (minidlna serving 300 tagged files with Japanese names and a cover, gmediarender): both
// peers listed in the dialog, the server's folders opened to their songs page by page until all
// 300 are in with their titles, artist and album, a song's artwork through the cache, and a tap
// queueing the loaded songs from the tapped one. A peer that dies is told from a fault of ours.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <chrono>
#include <functional>
#include <future>
#include <set>

#include "NASPeerRig.h"
#include "app/startup/RendererChooser.h"
#include "playback/control/DLNARendererPlayer.h"
#include "playback/renderer/DLNAAudioPlayer.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/NASObjectItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/RemoteImageFetch.h"
#include "playback/upnp/UPnPInterfaceMonitor.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/ui/NASCellRenderers.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/ui/OvNASDeviceListViewController.h"
#include "playback/ui/OvNASDeviceObjectListViewController.h"
#include "playback/ui/PlaybackScreens.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDevice.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "playback/upnp/stack/LibUPnPStack.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/Settle.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace {

using namespace std::chrono_literals;
using playbackui::OvNASDeviceListViewController;
using playbackui::OvNASDeviceObjectListViewController;

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return condition();
      },
      limit);
}

// Runs `work` on the queue's thread, ahead of the loads waiting there, and answers what it
// answered.
bool onQueueThread(platform::OperationQueue& queue, std::function<bool()> work) {
  class Run : public platform::Operation {
   public:
    explicit Run(std::function<bool()> work) : work_(std::move(work)) {}
    std::promise<bool> done;

   private:
    void main() override { done.set_value(work_()); }
    std::function<bool()> work_;
  };
  auto run = std::make_shared<Run>(std::move(work));
  run->setQueuePriority(platform::kOperationQueuePriorityVeryHigh);
  auto done = run->done.get_future();
  queue.addOperation(run);
  return done.get();
}

class NASPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The artwork queue's worker is made once per process, by the first test that loads artwork,
    // in the network that test's thread is in. Made here before the rig, as an earlier test of the
    // process makes it, it joins the rig's network, or no cover reaches the cache.
    platform::OperationQueue& artwork = ArtworkImageCacheManager::sharedManager().operationQueue();
    rig = std::make_unique<NASPeerRig>();
    if (!rig->available()) GTEST_SKIP() << rig->why();
    ASSERT_TRUE(onQueueThread(artwork, [&] { return rig->join(); }));
    // A cover whose fetch runs out of time is asked for again only when its row comes back into
    // sight: on a loaded machine (or under a thread sanitizer) the usual 10 s could leave the first
    // row without one when the test looks.
    fetchLimits = RemoteImageFetch::limits();
    RemoteImageFetch::Limits generous = fetchLimits;
    generous.connectTimeout = 60s;
    generous.totalTimeout = 110s;
    RemoteImageFetch::setLimits(generous);
    manager = std::make_unique<UPnPDeviceManager>(std::make_shared<LibUPnPStack>(NASPeerRig::kAppInterface),
                                                  std::make_shared<UPnPInterfaceMonitor>(UPnPNetworkChangeSource::netlink(),
                                                          UPnPInterfaceMonitor::systemReaders(NASPeerRig::kAppInterface)));
    ASSERT_TRUE(runUntil([&] { return manager->hasControlPoint(); }, 12s));
    renderers = std::make_unique<UPnPAVTransportManager>(*manager);
    servers = std::make_unique<UPnPContentDirectoryManager>(*manager);
    devices = {manager.get(), renderers.get(), servers.get()};
    playbackui::installNetworkDevices(&devices);
    playbackui::registerPlaybackScreens();
    // The controller plays on the network's renderers through the renderer player.
    DLNAAudioPlayer::Services services;
    services.deviceOfUdn = [this](const std::string& udn) { return renderers->deviceOfUdn(udn); };
    controller = std::make_unique<controltest::Controller>(
        1, std::make_shared<controltest::NullPresets>(),
        std::make_unique<DLNARendererPlayer>(std::make_unique<DLNAAudioPlayer>(std::move(services))));
    shell::installListPlayManager(controller->manager.get());
  }
  void TearDown() override {
    if (dialog) dialog->dismissWithAnimated(false);
    stack.reset();
    ui::settle();
    shell::installListPlayManager(nullptr);
    playbackui::installNetworkDevices(nullptr);
    if (controller) (*controller)->stop();
    ui::settle();
    controller.reset();
    servers.reset();
    renderers.reset();
    if (manager) manager->setEnabled(false);
    manager.reset();
    platform::RunLoop::main().runFor(0ms);
    rig.reset();
    RemoteImageFetch::setLimits(fetchLimits);
  }

  // The id of the child titled `title` of container `id`, and the container's total.
  std::pair<std::string, uint32_t> child(UPnPDevice& server, const std::string& id, const std::string& title) {
    std::pair<std::string, uint32_t> found;
    bool done = false;
    server.browseAtObjectId(id, 3, 0, 100, [&](bool success, std::shared_ptr<UPnPBrowseResult> page, auto) {
      if (success && page && page->result())
        for (const UPnPObject& object : *page->result())
          if (object.title() == title) found.first = object.ID();
      done = true;
    });
    runUntil([&] { return done; }, 40s);
    if (!found.first.empty()) {
      done = false;
      server.browseAtObjectId(found.first, 3, 0, 1, [&](bool success, std::shared_ptr<UPnPBrowseResult> page, auto) {
        if (success && page) found.second = page->totalMatches();
        done = true;
      });
      runUntil([&] { return done; }, 40s);
    }
    return found;
  }

  shell::ListContainerViewController* top() const {
    auto screens = stack->screens();
    return screens.empty() ? nullptr : qobject_cast<shell::ListContainerViewController*>(screens.back());
  }
  // Taps the folder row titled `title` of the shown container and waits for the next one's
  // first page.
  OvNASDeviceObjectListViewController* openFolder(OvNASDeviceObjectListViewController& screen, const std::string& title) {
    for (int row = 0; row < screen.numberOfRows(0); ++row) {
      auto object = screen.model()->UPnPObjectAtIndex(size_t(row));
      if (object && object->title() == title) {
        screen.didSelectRow({0, row});
        auto* next = qobject_cast<OvNASDeviceObjectListViewController*>(top()->contentVC());
        if (next) {
          EXPECT_TRUE(runUntil([&] { return next->model() && next->model()->dataSource(); }, 40s)) << title;
        }
        return next;
      }
    }
    // Streamed apart, not "\n" + ...: GCC 12 sees an overlapping copy in that which cannot happen (its bug 105651).
    ADD_FAILURE() << "no folder " << title << (rig->peerEnded().empty() ? "" : "\n") << rig->peerEnded();
    return nullptr;
  }

  std::unique_ptr<NASPeerRig> rig;
  RemoteImageFetch::Limits fetchLimits = RemoteImageFetch::limits();
  std::unique_ptr<UPnPDeviceManager> manager;
  std::unique_ptr<UPnPAVTransportManager> renderers;
  std::unique_ptr<UPnPContentDirectoryManager> servers;
  playbackui::NetworkDevices devices;
  std::unique_ptr<controltest::Controller> controller;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
  QPointer<playbackui::NetworkDeviceUpdateDialogView> dialog;
};

TEST_F(NASPeers, BrowsesTheServerToItsSongsAndListsBothPeers) {
  // Both peers in the server list and the device dialog.
  auto* list = new shell::ListContainerViewController(ViewTypeNASDeviceList);
  list->setDeviceType(DeviceTypeNAS);
  stack = std::make_unique<shell::TabContentsNavigationController>(list);
  stack->resize(390, 700);
  stack->show();
  stack->beginAppearanceTransition(true, false);
  stack->endAppearanceTransition();
  auto* servers = qobject_cast<OvNASDeviceListViewController*>(list->contentVC());
  ASSERT_NE(servers, nullptr);
  auto serverRow = [&] {
    for (int row = 0; row < servers->numberOfRows(0); ++row)
      if (servers->cellData({0, row}).value<NASDeviceCellContent>().title == NASPeerRig::kServerName) return row;
    return -1;
  };
  ASSERT_TRUE(runUntil([&] { return serverRow() >= 0 && renderers->numberOfDevices() > 0; }, 20s))
      << "the peers were not found" << (rig->peerEnded().empty() ? "" : ":\n" + rig->peerEnded());
  DialogBaseView::setHostWindow(stack.get());
  dialog = playbackui::NetworkDeviceUpdateDialogView::show();
  ui::settle();
  auto titles = [&](int section) {
    std::set<std::string> out;
    for (int row = 0; row < dialog->numberOfRows(section); ++row)
      out.insert(dialog->cellData({section, row}).value<NetworkDeviceCellContent>().title);
    return out;
  };
  EXPECT_TRUE(titles(0).count(NASPeerRig::kRendererName));
  EXPECT_TRUE(titles(1).count(NASPeerRig::kServerName));
  dialog->dismissWithAnimated(false);
  DialogBaseView::setHostWindow(nullptr);

  // The server's scan of the 300 files is complete before the screens look.
  auto device = this->servers->deviceOfUdn(this->servers->deviceAtIndex(size_t(serverRow()))->udn());
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(runUntil(
      [&] {
        auto music = child(*device, "0", "Music");
        auto folders = music.first.empty() ? music : child(*device, music.first, "Folders");
        return !folders.first.empty() && child(*device, folders.first, NASPeerRig::kFolderName).second ==
                                             uint32_t(NASPeerRig::kFolderTracks);
      },
      90s))
      << "the server did not list the folder" << (rig->peerEnded().empty() ? "" : ":\n" + rig->peerEnded());

  // Through the screens: the root, then Music, Folders and the folder of songs.
  servers->didSelectRow({0, serverRow()});
  auto* screen = qobject_cast<OvNASDeviceObjectListViewController*>(top()->contentVC());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(runUntil([&] { return screen->model()->dataSource().has_value(); }, 40s));
  for (const char* title : {"Music", "Folders", NASPeerRig::kFolderName}) {
    screen = openFolder(*screen, title);
    ASSERT_NE(screen, nullptr) << title;
  }
  ASSERT_EQ(screen->numberOfRows(0), 50);
  // Scrolled to the end page after page until every song is in, and no page after the last.
  QScrollBar* bar = screen->tableView()->view()->verticalScrollBar();
  ASSERT_TRUE(runUntil(
      [&] {
        if (!screen->model()->isBrowsing()) bar->setValue(bar->maximum());
        return screen->model()->isEndDataSource() && !screen->model()->isBrowsing();
      },
      120s))
      << screen->numberOfRows(0) << " rows" << (rig->peerEnded().empty() ? "" : ":\n" + rig->peerEnded());
  ASSERT_EQ(screen->numberOfRows(0), NASPeerRig::kFolderTracks);
  std::set<std::string> seen;
  for (int row = 0; row < screen->numberOfRows(0); ++row) {
    ASSERT_EQ(screen->cellKind({0, row}), QStringLiteral("NASSongCell")) << row;
    const auto cell = screen->cellData({0, row}).value<NASSongCellContent>();
    seen.insert(cell.title);
    EXPECT_EQ(cell.subtitle, std::string("月光楽団 / ") + NASPeerRig::kFolderName) << row;
    EXPECT_EQ(cell.playbackText, "0:01") << row;
  }
  for (int n = 1; n <= NASPeerRig::kFolderTracks; ++n) EXPECT_TRUE(seen.count(NASPeerRig::trackTitle(n))) << n;

  // The first row's artwork (the folder's cover, offered by the server) reaches the cache.
  bar->setValue(0);
  const auto first = screen->cellData({0, 0}).value<NASSongCellContent>();
  const int side = playbackui::kNASIconPoints;
  EXPECT_TRUE(runUntil(
      [&] {
        screen->tableView()->view()->viewport()->repaint();
        return ArtworkImageCacheManager::sharedManager().cacheImageWithMediaItem(*first.item, side, side) != nullptr;
      },
      120s));  // a hang guard only: a loaded machine took 46 s to fetch and scale it

  // A tap queues every loaded song, from the tapped one, at the server's addresses.
  screen->didSelectRow({0, 7});
  ui::settle();
  EXPECT_EQ((*controller)->originalMediaItems().size(), size_t(NASPeerRig::kFolderTracks));
  auto playing = (*controller)->selectedMediaItem();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->title().value_or(""), screen->cellData({0, 7}).value<NASSongCellContent>().title);
  EXPECT_EQ(playing->assetURL().string().rfind("http://10.78.0.1:8200/", 0), 0u) << playing->assetURL().string();

  // The renderer chosen with the renderer chooser, a song tapped again: the renderer plays the
  // server's file.
  std::vector<RendererEntry> snapshot;
  int index = -1;
  for (const auto& renderer : renderers->devices()) {
    if (renderer->friendlyName() == NASPeerRig::kRendererName)
      index = RendererChooser::kFirstRendererIndex + int(snapshot.size());
    snapshot.push_back({renderer->udn(), renderer->friendlyName()});
  }
  ASSERT_GE(index, 0);
  const RendererChooser::Choice choice = RendererChooser::choose(
      index, snapshot, [&](const std::string& udn) { return renderers->deviceOfUdn(udn) != nullptr; });
  ASSERT_EQ(choice.outcome, RendererChooser::Outcome::Renderer);
  // Chosen while nothing plays, so the next tap starts the renderer afresh.
  (*controller)->stop();
  ui::settle();
  controller->presentRenderers.insert(*choice.udn);
  (*controller)->setUdn(choice.udn);
  ASSERT_EQ((*controller)->playOutputMode(), 1);
  screen->didSelectRow({0, 20});
  ASSERT_NE((*controller)->selectedMediaItem(), nullptr);
  const std::string tapped = (*controller)->selectedMediaItem()->assetURL().string();
  auto renderer = renderers->deviceOfUdn(*choice.udn);
  ASSERT_NE(renderer, nullptr);
  bool playingState = false;
  std::string uri;
  ASSERT_TRUE(runUntil(
      [&] {
        bool done = false;
        renderer->getTransportInfo(0, [&](bool ok, std::shared_ptr<UPnPTransportInfo> info, auto) {
          playingState = ok && info && info->currentTransportState() == UPnPTransportState::Playing;
          done = true;
        });
        runUntil([&] { return done; }, 10s);
        done = false;
        renderer->getPositionInfo(0, [&](bool ok, std::shared_ptr<UPnPPositionInfo> info, auto) {
          uri = ok && info ? info->trackURI() : "";
          done = true;
        });
        runUntil([&] { return done; }, 10s);
        return playingState && uri.rfind("http://10.78.0.1:8200/", 0) == 0;
      },
      60s))
      << "renderer playing " << playingState << " " << uri << (rig->peerEnded().empty() ? "" : "\n" + rig->peerEnded());
  EXPECT_EQ(tapped.rfind("http://10.78.0.1:8200/", 0), 0u) << tapped;
}

}  // namespace
