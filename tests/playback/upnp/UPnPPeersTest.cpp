// Discovery and control against real peers (minidlna, gmediarender) in namespaces of the test's
// own. Every wait is a condition with a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "UPnPPeerRig.h"
#include "support/TestSupport.h"
#include "platform/Reachability.h"
#include "playback/upnp/UPnPInterfaceMonitor.h"
#include "platform/RunLoop.h"
#include "didl/UPnPUtil.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "playback/upnp/stack/LibUPnPStack.h"
#include "playback/upnp/stack/UPnPSearchInterfaces.h"

namespace {

using namespace std::chrono_literals;

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return platform::RunLoop::main().runUntil(condition, limit);
}

std::vector<std::string> namesOf(const UPnPDeviceManager::DeviceList& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices) names.push_back(device->friendlyName());
  return names;
}

struct PeersFixture : ::testing::Test {
  std::unique_ptr<UPnPPeerRig> rig;
  std::unique_ptr<UPnPDeviceManager> manager;
  std::unique_ptr<UPnPAVTransportManager> renderers;
  std::unique_ptr<UPnPContentDirectoryManager> servers;

  void SetUp() override {
    // libupnp does not start again in a second namespace of the same process: it keeps the IPv6
    // link-local address of its first start and fails to bind it;
    // CTest runs every case in a process of its own.
    if (UPnPPeerRig::madeBefore()) GTEST_SKIP() << "one peer rig per process: run the cases one by one (ctest does)";
    rig = std::make_unique<UPnPPeerRig>();
    if (!rig->available()) GTEST_SKIP() << rig->why();
    manager = std::make_unique<UPnPDeviceManager>(std::make_shared<LibUPnPStack>(UPnPPeerRig::kAppInterface),
                                                  std::make_shared<UPnPInterfaceMonitor>(UPnPNetworkChangeSource::netlink(),
                                                          UPnPInterfaceMonitor::systemReaders(UPnPPeerRig::kAppInterface)));
    ASSERT_TRUE(runUntil([&] { return manager->hasControlPoint(); }, 12s));
    renderers = std::make_unique<UPnPAVTransportManager>(*manager);
    servers = std::make_unique<UPnPContentDirectoryManager>(*manager);
  }
  void TearDown() override {
    servers.reset();
    renderers.reset();
    if (manager) manager->setEnabled(false);
    manager.reset();
    platform::RunLoop::main().runFor(0ms);
    rig.reset();
  }

  std::shared_ptr<UPnPDevice> waitFor(UPnPSpecificDeviceManager& list, const std::string& name) {
    std::shared_ptr<UPnPDevice> found;
    // Searches are answered within their MX of 2 s; alive announcements come on their own.
    runUntil(
        [&] {
          for (const auto& device : list.devices()) {
            if (device->friendlyName() == name) found = device;
          }
          return found != nullptr;
        },
        10s);
    return found;
  }

  // Runs an action and waits for its handler.
  template <typename Start>
  void await(Start start) {
    bool done = false;
    start(done);
    ASSERT_TRUE(runUntil([&] { return done; }, 40s));
  }

  std::shared_ptr<UPnPBrowseResult> browse(UPnPDevice& server, const std::string& id, uint32_t start, uint32_t count) {
    std::shared_ptr<UPnPBrowseResult> page;
    await([&](bool& done) {
      server.browseAtObjectId(id, 3, start, count, [&](bool success, auto result, auto error) {
        EXPECT_TRUE(success) << (error ? error->description : "");
        page = success ? result : nullptr;
        done = true;
      });
    });
    return page;
  }

  std::string childNamed(UPnPDevice& server, const std::string& id, const std::string& title) {
    auto page = browse(server, id, 0, 100);
    if (!page || !page->result()) return {};
    for (const UPnPObject& object : *page->result()) {
      if (object.title() == title) return object.ID();
    }
    return {};
  }
};

}  // namespace

TEST_F(PeersFixture, FindsEachPeerInItsListAndLosesTheOneThatLeaves) {
  auto renderer = waitFor(*renderers, UPnPPeerRig::kRendererName);
  auto server = waitFor(*servers, UPnPPeerRig::kServerName);
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(namesOf(renderers->devices()), std::vector<std::string>{UPnPPeerRig::kRendererName});
  EXPECT_EQ(namesOf(servers->devices()), std::vector<std::string>{UPnPPeerRig::kServerName});
  EXPECT_EQ(renderer->udn(), UPnPPeerRig::kRendererUDN);
  EXPECT_EQ(renderer->ipaddress(), UPnPPeerRig::kPeerAddress);
  EXPECT_TRUE(renderer->canActionRelTimeSeek());
  EXPECT_TRUE(renderer->canActionSetVolume());
  EXPECT_EQ(platform::Reachability::localAddressForPeer(renderer->ipaddress()), "10.77.0.2");

  // The IPv4 address goes (a lost lease) and comes back: discovery stops, empties the lists and
  // starts again. (libupnp keeps the IPv6 link-local address of its first start, so that one stays.)
  ASSERT_EQ(std::system("ip -4 addr flush dev vapp"), 0);
  EXPECT_TRUE(runUntil(
      [&] { return !manager->hasControlPoint() && renderers->devices().empty() && servers->devices().empty(); }, 10s));
  EXPECT_TRUE(runUntil([&] { return renderer->isRemoved(); }, 10s));
  // The kernel dropped the multicast route with the last address; it goes back first, so the
  // searches of the restart find their way.
  ASSERT_EQ(std::system("ip route add 239.0.0.0/8 dev vapp && ip addr add 10.77.0.2/24 dev vapp"), 0);
  renderer = waitFor(*renderers, UPnPPeerRig::kRendererName);
  ASSERT_NE(renderer, nullptr);
  EXPECT_FALSE(renderer->isRemoved());
  ASSERT_NE(waitFor(*servers, UPnPPeerRig::kServerName), nullptr);

  rig->stopRenderer();
  EXPECT_TRUE(runUntil([&] { return renderers->devices().empty(); }, 20s));
  EXPECT_TRUE(renderer->isRemoved());
  EXPECT_EQ(namesOf(servers->devices()), std::vector<std::string>{UPnPPeerRig::kServerName});
}

// A second control point of the machine (the command-line tool beside the window) starts and
// finds the peers while the first runs, and the first keeps its devices (both used to want the
// same fixed port, and the second did not start).
TEST_F(PeersFixture, ASecondControlPointRunsBesideTheFirst) {
  ASSERT_NE(waitFor(*servers, UPnPPeerRig::kServerName), nullptr);
  const std::string cli = std::string(testsupport::binaryDir()) + "/tools/upnp-cli/upnp-cli --interface " +
                          UPnPPeerRig::kAppInterface + " --seconds 3 search";
  std::string output;
  int status = -1;
  // A peer may miss one search: search until the server answered.
  for (int attempt = 0; attempt < 5 && output.find(UPnPPeerRig::kServerName) == std::string::npos; ++attempt) {
    output = testsupport::capture(cli, &status);
    ASSERT_EQ(status, 0) << output;
  }
  EXPECT_NE(output.find(UPnPPeerRig::kServerName), std::string::npos) << output;
  EXPECT_TRUE(manager->hasControlPoint());
  EXPECT_EQ(namesOf(servers->devices()), std::vector<std::string>{UPnPPeerRig::kServerName});
}

TEST_F(PeersFixture, BrowsesAWholeFolderOverPages) {
  auto server = waitFor(*servers, UPnPPeerRig::kServerName);
  ASSERT_NE(server, nullptr);
  // The server scans its folder after it starts: wait until it lists all of it.
  std::string folder;
  uint32_t total = 0;
  runUntil(
      [&] {
        const std::string folders = childNamed(*server, "0", "Browse Folders");
        if (!folders.empty()) folder = childNamed(*server, folders, "many");
        if (folder.empty()) return false;
        auto first = browse(*server, folder, 0, 1);
        total = first ? first->totalMatches() : 0;
        return total == uint32_t(UPnPPeerRig::kFolderTracks);
      },
      30s);
  ASSERT_EQ(total, uint32_t(UPnPPeerRig::kFolderTracks));

  std::vector<uint32_t> pages;
  std::set<std::string> titles;
  std::set<std::string> ids;
  for (uint32_t start = 0; start < total;) {
    auto page = browse(*server, folder, start, 50);
    ASSERT_TRUE(page && page->result());
    ASSERT_FALSE(page->result()->empty());
    pages.push_back(uint32_t(page->result()->size()));
    EXPECT_EQ(page->numberReturned(), page->result()->size());
    for (const UPnPObject& object : *page->result()) {
      titles.insert(object.title());
      ids.insert(object.ID());
      EXPECT_EQ(object.objectType(), UPnPObjectType::MusicTrack) << object.title();
      ASSERT_FALSE(object.resourceURIs().empty());
      EXPECT_EQ(object.resourceURIs()[0].URI().rfind("http://10.77.0.1:8200/", 0), 0u);
    }
    start += uint32_t(page->result()->size());
  }
  EXPECT_EQ(pages, (std::vector<uint32_t>{50, 50, 20}));
  EXPECT_EQ(ids.size(), size_t(UPnPPeerRig::kFolderTracks));
  EXPECT_EQ(titles.size(), size_t(UPnPPeerRig::kFolderTracks));
  EXPECT_TRUE(titles.count("Tom & Jerry"));
  EXPECT_TRUE(titles.count("R&amp;B"));
  EXPECT_TRUE(titles.count("Track 001"));
}

TEST_F(PeersFixture, DrivesTheRenderer) {
  auto server = waitFor(*servers, UPnPPeerRig::kServerName);
  ASSERT_TRUE(server);
  std::string uri;
  runUntil(
      [&] {
        const std::string folders = childNamed(*server, "0", "Browse Folders");
        const std::string folder = folders.empty() ? "" : childNamed(*server, folders, "long");
        auto page = folder.empty() ? nullptr : browse(*server, folder, 0, 10);
        if (page && page->result() && !page->result()->empty() && !(*page->result())[0].resourceURIs().empty()) {
          uri = (*page->result())[0].resourceURIs()[0].URI();
        }
        return !uri.empty();
      },
      30s);
  ASSERT_FALSE(uri.empty());

  // One run of the whole sequence. Faults are kept until the run ends: if the renderer died of its
  // own abort meanwhile, they are its, and the run is made again on a fresh renderer.
  auto drive = [&](UPnPDevice& renderer, std::vector<std::string>& faults) {
    auto alive = [&] { return rig->rendererEnded().empty(); };
    // An answer may come after its wait gave up (the renderer died): what a handler writes is
    // held by the handler too, never by this frame alone.
    auto answered = [&](const std::shared_ptr<bool>& done) {
      return runUntil([&] { return *done || !alive(); }, 40s) && *done;
    };
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) faults.push_back(what);
      return ok && alive();
    };
    auto plain = [&](auto action) {
      struct Answer {
        bool ok = false;
        std::string why = "no answer";
      };
      auto answer = std::make_shared<Answer>();
      auto done = std::make_shared<bool>(false);
      action([answer, done](bool success, std::optional<platform::Error> error) {
        answer->ok = success;
        answer->why = error ? error->domain + ": " + error->description : "";
        *done = true;
      });
      answered(done);
      return answer->ok ? std::string("ok") : answer->why;
    };
    auto state = [&] {
      auto value = std::make_shared<UPnPTransportState>(UPnPTransportState::Unknown);
      auto done = std::make_shared<bool>(false);
      renderer.getTransportInfo(3, [value, done](bool success, auto info, auto) {
        if (success && info) *value = info->currentTransportState();
        *done = true;
      });
      answered(done);
      return *value;
    };
    auto relTime = [&] {
      auto seconds = std::make_shared<double>(-1);
      auto done = std::make_shared<bool>(false);
      renderer.getPositionInfo(3, [seconds, done](bool success, auto info, auto) {
        if (success && info) *seconds = UPnPUtil::timeIntervalFromTime(info->relTime());
        *done = true;
      });
      answered(done);
      return *seconds;
    };
    auto within = [&](auto condition) { return runUntil([&] { return condition() || !alive(); }, 10s) && alive(); };
    auto is = [](std::string got) { return got == "ok" ? got : "answered " + got; };

    if (!check(plain([&](auto h) { renderer.setAVTransportURI(uri, "", 3, h); }) == "ok", "SetAVTransportURI failed")) return;
    if (!check(plain([&](auto h) { renderer.play(3, h); }) == "ok", "Play failed")) return;
    if (!check(within([&] { return state() == UPnPTransportState::Playing; }), "never PLAYING")) return;
    // Playing in real time: the position moves on.
    if (!check(within([&] { return relTime() >= 2; }), "position did not reach 2 s")) return;
    std::string answer = plain([&](auto h) { renderer.relativeSeek(30.4, 3, h); });
    if (!check(answer == "ok", "Seek " + is(answer))) return;
    if (!check(within([&] { return relTime() >= 30; }), "position did not reach the seek's 30 s")) return;
    answer = plain([&](auto h) { renderer.pause(3, h); });
    if (!check(answer == "ok", "Pause " + is(answer))) return;
    if (!check(within([&] { return state() == UPnPTransportState::PausedPlayback; }), "never PAUSED_PLAYBACK")) return;
    answer = plain([&](auto h) { renderer.setVolume(30, h); });
    if (!check(answer == "ok", "SetVolume " + is(answer))) return;
    auto volume = std::make_shared<int64_t>(-1);
    auto done = std::make_shared<bool>(false);
    renderer.getVolume([volume, done](bool, int64_t value, auto) {
      *volume = value;
      *done = true;
    });
    answered(done);
    if (!check(*volume == 30, "volume read back as " + std::to_string(*volume))) return;
    answer = plain([&](auto h) { renderer.stop(3, h); });
    if (!check(answer == "ok", "Stop " + is(answer))) return;
    check(within([&] { return state() == UPnPTransportState::Stopped; }), "never STOPPED");
  };

  std::string name = UPnPPeerRig::kRendererName;
  for (int attempt = 1;; ++attempt) {
    auto renderer = waitFor(*renderers, name);
    ASSERT_TRUE(renderer) << name << " not found; its log:\n" << rig->rendererLogTail();
    std::vector<std::string> faults;
    drive(*renderer, faults);
    const std::string ended = rig->rendererEnded();
    if (ended.empty() || attempt == 5) {
      // The peer program's own abort on every try says nothing of ours.
      if (!ended.empty()) GTEST_SKIP() << "the renderer aborted on every try; last: " << ended;
      for (const auto& fault : faults) ADD_FAILURE() << fault;
      return;
    }
    std::cerr << "try " << attempt << ": " << ended << "\n  starting it again\n";
    name = rig->restartRenderer();
  }
}

namespace {

// What a control point tells its delegate, by UDN, on the stack's threads.
class HeardDevices : public UPnPControlPointDelegate {
 public:
  void controlPointDeviceAdded(UPnPControlPoint& controlPoint, const std::string& udn) override {
    auto device = controlPoint.deviceForUDN(udn);
    std::lock_guard lock(mutex_);
    if (device) added_[device->description().friendlyName] = udn;
    changed_.notify_all();
  }
  void controlPointDeviceUpdated(UPnPControlPoint&, const std::string&) override {}
  void controlPointDeviceRemoved(UPnPControlPoint&, const std::string& udn) override {
    std::lock_guard lock(mutex_);
    removed_.insert(udn);
    changed_.notify_all();
  }
  void controlPointDeviceInvalid(UPnPControlPoint&, const std::string&) override {}

  // The UDN of the device added under `name`; empty when none was within the limit.
  std::string waitForAdded(const std::string& name, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return added_.count(name) != 0; });
    return added_.count(name) ? added_[name] : std::string();
  }
  bool waitForRemoved(const std::string& udn, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return removed_.count(udn) != 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> added_;  // friendly name to UDN
  std::set<std::string> removed_;
};

}  // namespace

// libupnp serves one of the two links; devices on either are heard arriving and leaving by their
// own announcements alone (no search is sent), long before their lifetime would run out.
TEST(PeersAnnouncementsTest, HearsDevicesComeAndGoOnEveryLink) {
  if (UPnPPeerRig::madeBefore()) GTEST_SKIP() << "one peer rig per process: run the cases one by one (ctest does)";
  UPnPPeerRig rig;
  if (!rig.available()) GTEST_SKIP() << rig.why();
  // Both links carry traffic only once their veth peers are up: an interface that comes later
  // is joined at the next search or network change, and this test sends none.
  ASSERT_TRUE(runUntil([] { return UPnPSearchInterfaces::current().size() == 2; }, 10s));
  LibUPnPStack stack;  // every interface
  std::unique_ptr<UPnPControlPoint> controlPoint;
  // An interface that has just come up refuses libupnp for a moment (see UPnPDeviceManager).
  ASSERT_TRUE(runUntil([&] { return (controlPoint = stack.createControlPoint()) != nullptr; }, 12s));
  HeardDevices heard;
  controlPoint->setDelegate(&heard);

  const std::string firstLink = rig.restartRenderer();
  const std::string secondLink = "OvTestRenderer second link";
  ASSERT_TRUE(rig.startSecondLinkRenderer(secondLink, "uuid:6f0e0000-0000-4000-8000-0000000000b2"));
  const std::string firstUdn = heard.waitForAdded(firstLink, 20s);
  const std::string secondUdn = heard.waitForAdded(secondLink, 20s);
  EXPECT_FALSE(firstUdn.empty()) << "not heard on the first link";
  EXPECT_EQ(secondUdn, "uuid:6f0e0000-0000-4000-8000-0000000000b2") << "not heard on the second link";
  if (!secondUdn.empty()) {
    EXPECT_EQ(controlPoint->deviceForUDN(secondUdn)->description().ipaddress, UPnPPeerRig::kSecondPeerAddress);
  }

  // How each renderer ended tells a byebye never sent (killed) from one sent and unheard.
  const std::string firstEnd = rig.stopRenderer();
  const std::string secondEnd = rig.stopSecondLinkRenderer();
  if (!firstUdn.empty()) {
    EXPECT_TRUE(heard.waitForRemoved(firstUdn, 20s)) << "no byebye heard on the first link; the renderer " << firstEnd;
  }
  if (!secondUdn.empty()) {
    EXPECT_TRUE(heard.waitForRemoved(secondUdn, 20s)) << "no byebye heard on the second link; the renderer " << secondEnd;
  }
  controlPoint->setDelegate(nullptr);
  controlPoint->stop();
}
