/*
 * Drives the device manager and its two filtered managers, one for renderers and one for servers,
 * over a fake stack and a fake network monitor. A test adds or drops a device on the current
 * control point, then runs the main run loop until the device manager has posted its change, and
 * only then compares the lists. The fixture counts the posts of all three managers, because when a
 * change is announced is tested as closely as what the lists hold. The last test builds its
 * managers by hand, as its fakes have to be set up before a manager exists.
 */
#include "playback/upnp/UPnPDeviceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "fakes/FakeUPnPStack.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"

namespace {

using namespace std::chrono_literals;
using FakeUPnPServices::renderer;
using FakeUPnPServices::server;

// Stands in for the system's reachability. The sender it reports is the same object it posts with,
// which is how a manager can tell its own monitor's notifications from those of another one.
class FakeNetworkMonitor : public UPnPNetworkMonitor {
 public:
  int currentReachabilityStatus() const override { return status; }
  const void* sender() const override { return this; }
  void change(int newStatus) {
    // The status is stored before the post, since an observer that reads it while handling the
    // notification has to see the new value.
    status = newStatus;
    platform::NotificationCenter::defaultCenter().post(platform::kReachabilityChangedNotification, this);
  }
  // Starts reachable, so a manager made with this monitor asks for a control point at once; 0
  // means no network.
  std::atomic<int> status{1};
};

// Work queued for the main run loop proceeds only while the loop runs, so a plain sleep would not
// do here. The result is false if the condition does not hold within ten seconds.
bool runUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, 10s);
}

std::vector<std::string> namesOf(const UPnPDeviceManager::DeviceList& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices) names.push_back(device->friendlyName());
  return names;
}

// Holds one device manager with both filtered managers attached, and counters for what each of
// them posts.
struct ManagerFixture : ::testing::Test {
  std::shared_ptr<FakeUPnPStack> stack = std::make_shared<FakeUPnPStack>();
  std::shared_ptr<FakeNetworkMonitor> monitor = std::make_shared<FakeNetworkMonitor>();
  std::unique_ptr<UPnPDeviceManager> manager;
  std::unique_ptr<UPnPAVTransportManager> renderers;
  std::unique_ptr<UPnPContentDirectoryManager> servers;
  int devicePosts = 0, rendererPosts = 0, serverPosts = 0;
  platform::Array lastUdns;
  std::vector<platform::ObserverToken> tokens;

  void SetUp() override { start(); }
  void TearDown() override {
    // Lets work that is already queued run while the managers and counters still exist. After that
    // the observers go, as their callbacks write to this fixture, then the filtered managers, and
    // last the device manager they were built on.
    platform::RunLoop::main().runFor(0ms);
    tokens.clear();
    servers.reset();
    renderers.reset();
    manager.reset();
  }

  void start() {
    // Both filtered managers take a reference to this one, so it has to be made first and must
    // outlive them.
    manager = std::make_unique<UPnPDeviceManager>(stack, monitor);
    renderers = std::make_unique<UPnPAVTransportManager>(*manager);
    servers = std::make_unique<UPnPContentDirectoryManager>(*manager);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each observer is bound to one sender, so posts from another manager, such as the extra one a
    // test creates, are not counted.
    tokens.push_back(center.addObserver(UPnPDevicesDidChangeNotification, manager.get(), [this](const auto& n) {
      ++devicePosts;
      lastUdns = n.userInfo.at(UPnPDevicesUserInfoKey).arrayValue();
    }));
    tokens.push_back(center.addObserver(UPnPAVTransportDeviceDidChangeNotification, renderers.get(),
                                        [this](const auto&) { ++rendererPosts; }));
    tokens.push_back(center.addObserver(UPnPContentDirectoryDeviceDidChangeNotification, servers.get(),
                                        [this](const auto&) { ++serverPosts; }));
  }

  // Runs the main queue until the device manager has posted `count` more times.
  void waitForPosts(int count) {
    // Counts from the moment of the call: a post that was delivered earlier does not help to reach
    // the target. Call this right after the action, before anything else runs the loop.
    const int target = devicePosts + count;
    ASSERT_TRUE(runUntil([&] { return devicePosts >= target; }));
  }
  std::shared_ptr<UPnPStackDevice> add(UPnPStackDeviceDescription description) {
    // Returns the stack's own device so that tests can compare identities. By then at least one
    // post has been delivered, so the lists can be read directly.
    auto device = stack->current()->add(std::move(description));
    waitForPosts(1);
    return device;
  }
};

}  // namespace

TEST_F(ManagerFixture, SearchesGoOutInOrder) {
  const std::vector<std::string> expected = {
      "upnp:rootdevice",
      "ssdp:all",
      "urn:schemas-upnp-org:device:MediaRenderer:1",
      "urn:schemas-upnp-org:device:MediaServer:1",
      "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
      "urn:schemas-upnp-org:device:RemoteUIServerDevice:1",
      "urn:schemas-upnp-org:device:RemoteUIClientDevice:1",
      "urn:schemas-orvalo-org:device:WebdavServer:1",
      "urn:schemas-orvalo-org:device:ProxyServer:1",
  };
  EXPECT_EQ(stack->current()->searches(), expected);
  // Back in the foreground the searches go out again, on the same control point.
  platform::NotificationCenter::defaultCenter().post(ApplicationWillEnterForegroundNotification);
  // Nine targets have now been sent twice, which makes 18. No loop runs in between, so the
  // searches go out while the notification is being delivered.
  EXPECT_EQ(stack->current()->searches().size(), 2 * expected.size());
  EXPECT_EQ(stack->created(), 1);
}

TEST_F(ManagerFixture, EachKindLandsInItsListSortedByCode) {
  UPnPStackDeviceDescription rendererWithoutTransport = renderer("uuid:r4", "AAA no transport");
  // The erased first entry has to be the transport service; without it the device is known to the
  // manager but must not count as a renderer.
  rendererWithoutTransport.services.erase(rendererWithoutTransport.services.begin());
  UPnPStackDeviceDescription serverWithoutDirectory = server("uuid:s2", "AAA no directory");
  serverWithoutDirectory.services.clear();
  add(renderer("uuid:r1", "beta"));
  add(renderer("uuid:r2", "Zeta"));
  add(server("uuid:s1", "Music"));
  add(renderer("uuid:r3", "alpha"));
  add(rendererWithoutTransport);
  add(serverWithoutDirectory);
  // Order is by character code, so the capital Z (90) comes before the small a (97). The device
  // named "AAA no transport" would stand first if the filter let it in.
  EXPECT_EQ(namesOf(renderers->devices()), (std::vector<std::string>{"Zeta", "alpha", "beta"}));
  EXPECT_EQ(namesOf(servers->devices()), (std::vector<std::string>{"Music"}));
  // The posted UDNs follow the order of arrival and cover all six devices, including the two that
  // neither filtered list takes.
  EXPECT_EQ(lastUdns, (platform::Array{"uuid:r1", "uuid:r2", "uuid:s1", "uuid:r3", "uuid:r4", "uuid:s2"}));
  EXPECT_EQ(manager->devices().size(), 6u);
  EXPECT_EQ(renderers->numberOfDevices(), 3u);
  EXPECT_EQ(renderers->deviceAtIndex(2)->friendlyName(), "beta");
  // An index equal to the count is past the end and gives null. Likewise a UDN is looked up only
  // in the manager's own list, so the server is unknown to the renderers below.
  EXPECT_EQ(renderers->deviceAtIndex(3), nullptr);
  EXPECT_EQ(renderers->deviceOfUdn("uuid:r3")->friendlyName(), "alpha");
  EXPECT_EQ(renderers->deviceOfUdn("uuid:s1"), nullptr);
  EXPECT_EQ(servers->deviceOfUdn("uuid:s1")->friendlyName(), "Music");

  // A filtered manager made now reloads at once, without a post.
  UPnPAVTransportManager late(*manager);
  EXPECT_EQ(late.numberOfDevices(), 3u);
  EXPECT_EQ(namesOf(late.devices()), (std::vector<std::string>{"Zeta", "alpha", "beta"}));
}

TEST_F(ManagerFixture, IdentityAndReplacement) {
  auto first = add(renderer("uuid:r1", "Kitchen"));
  add(renderer("uuid:r2", "Hall"));
  const std::shared_ptr<UPnPDevice> kitchen = renderers->deviceOfUdn("uuid:r1");
  ASSERT_NE(kitchen, nullptr);

  // Other devices coming and the same stack device reported again keep the object.
  add(server("uuid:s1", "Server"));
  stack->current()->tellUpdated("uuid:r1");
  waitForPosts(1);
  // Compares pointers and not contents: callers may hold on to a device object across unrelated
  // changes and repeated reports.
  EXPECT_EQ(renderers->deviceOfUdn("uuid:r1"), kitchen);
  EXPECT_EQ(manager->devices()[0], kitchen);
  EXPECT_EQ(manager->devices().size(), 3u);

  // The same UDN with a new stack device: the old entry goes without being marked removed and
  // the new one is appended.
  auto second = add(renderer("uuid:r1", "Kitchen (new)"));
  ASSERT_NE(second, first);
  const auto devices = manager->devices();
  // One entry leaves and one comes, so the count stays at three, but the order is now r2, s1, r1.
  // An index remembered from before no longer points to the same device.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices.back()->cObject(), second.get());
  EXPECT_EQ(devices.back()->udn(), "uuid:r1");
  // Whoever still holds the old object cannot learn from isRemoved() that it was replaced; looking
  // the UDN up again gives the new one.
  EXPECT_FALSE(kitchen->isRemoved());
  const std::shared_ptr<UPnPDevice> replaced = renderers->deviceOfUdn("uuid:r1");
  ASSERT_NE(replaced, nullptr);
  EXPECT_NE(replaced, kitchen);
  EXPECT_EQ(replaced->friendlyName(), "Kitchen (new)");
}

TEST_F(ManagerFixture, RemovalMarksAndPosts) {
  add(renderer("uuid:r1", "Kitchen"));
  add(renderer("uuid:r2", "Hall"));
  add(server("uuid:s1", "Server"));
  const auto kitchen = renderers->deviceOfUdn("uuid:r1");
  const auto hall = renderers->deviceOfUdn("uuid:r2");
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> renderersLeft;
    int rendererPostsMore;
  } const cases[] = {
      {"byebye", [&] { stack->current()->drop("uuid:r1"); }, {"Hall"}, 1},
      {"a UDN nobody holds still posts", [&] { stack->current()->drop("uuid:none"); }, {"Hall"}, 0},
      {"expiry", [&] { stack->current()->drop("uuid:r2", true); }, {}, 1},
  };
  // The cases build on each other and must keep their order: the second expects r1 to be gone
  // already, and the third removes the last renderer. The unknown UDN makes the device manager
  // post, but the renderer list is unchanged and not empty, so its own count does not move.
  for (const Case& c : cases) {
    const int before = rendererPosts;
    c.act();
    waitForPosts(1);
    EXPECT_EQ(namesOf(renderers->devices()), c.renderersLeft) << c.what;
    EXPECT_EQ(rendererPosts - before, c.rendererPostsMore) << c.what;
  }
  EXPECT_TRUE(kitchen->isRemoved());
  EXPECT_TRUE(hall->isRemoved());
  EXPECT_EQ(manager->devices().size(), 1u);
  EXPECT_EQ(servers->devices().size(), 1u);
  // Actions on a removed device fail at once.
  std::optional<platform::Error> error;
  bool done = false;
  // The test's own pointer keeps the device usable after it has left every list, so a call on it
  // has to answer through the callback with an error.
  kitchen->play(3, [&](bool, auto e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, UPnPNotFoundServiceErrorDomain);
}

TEST_F(ManagerFixture, FilteredListChangeRules) {
  // Empty and staying empty: still a change at every post.
  add(server("uuid:s1", "Server"));
  add(server("uuid:s2", "Server 2"));
  // Two servers arrived while there was no renderer, and each arrival made the empty renderer list
  // post once.
  EXPECT_EQ(rendererPosts, 2);
  // Unchanged: same count, same UDNs, none removed.
  add(renderer("uuid:r1", "Kitchen"));
  const int afterRenderer = rendererPosts;
  add(server("uuid:s3", "Server 3"));
  EXPECT_EQ(rendererPosts, afterRenderer);
  // Same count and UDNs, but the kept device was marked removed by someone: a change.
  renderers->deviceOfUdn("uuid:r1")->remove();
  // The new server is no renderer; it only causes the next device post, at which the renderer list
  // is compared again and the mark is noticed.
  add(server("uuid:s4", "Server 4"));
  EXPECT_EQ(rendererPosts, afterRenderer + 1);
}

TEST_F(ManagerFixture, LosingTheNetworkEmptiesEverything) {
  add(renderer("uuid:r1", "Kitchen"));
  add(server("uuid:s1", "Server"));
  const auto kitchen = renderers->deviceOfUdn("uuid:r1");
  const auto firstControlPoint = stack->current();
  const int rendererBefore = rendererPosts, serverBefore = serverPosts;

  // A change from another monitor is not ours.
  FakeNetworkMonitor other;
  // The post carries another sender, so the manager must ignore it although its status says the
  // network is gone.
  other.change(0);
  EXPECT_FALSE(firstControlPoint->stopped());

  monitor->change(0);
  waitForPosts(1);
  EXPECT_TRUE(lastUdns.empty());
  EXPECT_TRUE(manager->devices().empty());
  EXPECT_TRUE(renderers->devices().empty());
  EXPECT_TRUE(servers->devices().empty());
  EXPECT_EQ(rendererPosts, rendererBefore + 1);
  EXPECT_EQ(serverPosts, serverBefore + 1);
  EXPECT_FALSE(manager->hasControlPoint());
  // Marking the devices and stopping the control point may finish after the post that was awaited
  // above, so the loop is run until both are done.
  EXPECT_TRUE(runUntil([&] { return kitchen->isRemoved() && firstControlPoint->stopped(); }));
  // With the delegate cleared, the old control point has nobody left to report to.
  EXPECT_EQ(firstControlPoint->currentDelegate(), nullptr);

  // Back: a fresh control point that searches again.
  monitor->change(1);
  // The new control point exists as soon as the change has been posted, without running the loop.
  ASSERT_EQ(stack->created(), 2);
  EXPECT_NE(stack->current(), firstControlPoint);
  EXPECT_EQ(stack->current()->searches().size(), UPnPDeviceManager::searchTargets().size());
  add(renderer("uuid:r1", "Kitchen"));
  EXPECT_EQ(namesOf(renderers->devices()), (std::vector<std::string>{"Kitchen"}));
  // The UDN is the same, but the old object was marked removed for good, so the returning device
  // gets a new one.
  EXPECT_NE(renderers->deviceOfUdn("uuid:r1"), kitchen);
}

TEST_F(ManagerFixture, EnablingStartsAndStops) {
  add(renderer("uuid:r1", "Kitchen"));
  manager->setEnabled(false);
  EXPECT_FALSE(manager->enabled());
  // The filtered managers have no switch of their own here: the state set on the device manager
  // shows through them, and enabling through one below starts the shared control point.
  EXPECT_FALSE(renderers->enabled());
  EXPECT_FALSE(manager->hasControlPoint());
  waitForPosts(1);
  EXPECT_TRUE(renderers->devices().empty());
  // Disabled: network changes and a second disable change nothing.
  monitor->change(1);
  manager->setEnabled(false);
  EXPECT_EQ(stack->created(), 1);
  renderers->setEnabled(true);
  EXPECT_EQ(stack->created(), 2);
  EXPECT_TRUE(manager->hasControlPoint());
  manager->setEnabled(true);
  // Enabling what is already enabled keeps the running control point, so the count stays at 2.
  EXPECT_EQ(stack->created(), 2);
}

TEST_F(ManagerFixture, ResearchForgetsAndSearchesAgain) {
  add(renderer("uuid:r1", "Kitchen"));
  const auto kitchen = renderers->deviceOfUdn("uuid:r1");
  const size_t searches = stack->current()->searches().size();
  renderers->research();
  // The old entries are marked and the lists emptied before the call returns, while the post about
  // it follows through the run loop.
  EXPECT_TRUE(kitchen->isRemoved());
  EXPECT_TRUE(manager->devices().empty());
  EXPECT_TRUE(renderers->devices().empty());
  // A doubled count shows that the same control point searched again; a new one would have
  // recorded only a single round.
  EXPECT_EQ(stack->current()->searches().size(), 2 * searches);
  waitForPosts(1);
  EXPECT_TRUE(lastUdns.empty());
}

TEST(UPnPDeviceManagerStartTest, AControlPointThatCannotStartSendsNothing) {
  auto stack = std::make_shared<FakeUPnPStack>();
  // Has to be set before the manager is made, because the constructor already tries to start a
  // control point.
  stack->setFailStart(true);
  UPnPDeviceManager manager(stack, std::make_shared<FakeNetworkMonitor>());
  // The failed attempt counts as created too, so the successful retry below brings the number to
  // 2.
  EXPECT_EQ(stack->created(), 1);
  EXPECT_FALSE(manager.hasControlPoint());
  manager.search();
  EXPECT_TRUE(manager.devices().empty());
  // It is tried again a bounded number of times, and searches once it starts.
  stack->setFailStart(false);
  // Nothing prompts the manager here: the retry comes by itself while the loop runs, and the
  // searches follow without another call.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return manager.hasControlPoint(); }, 10s));
  EXPECT_EQ(stack->created(), 2);
  EXPECT_EQ(stack->current()->searches().size(), UPnPDeviceManager::searchTargets().size());
  // Not reachable at creation: no control point is asked for.
  auto offline = std::make_shared<FakeNetworkMonitor>();
  offline->status = 0;
  auto otherStack = std::make_shared<FakeUPnPStack>();
  UPnPDeviceManager stopped(otherStack, offline);
  EXPECT_EQ(otherStack->created(), 0);
  platform::RunLoop::main().runFor(0ms);
}
