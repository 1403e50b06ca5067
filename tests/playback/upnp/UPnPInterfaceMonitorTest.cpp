#include "playback/upnp/UPnPInterfaceMonitor.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fakes/FakeNetworkChangeSource.h"
#include "fakes/FakeUPnPStack.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using Interface = UPnPSearchInterfaces::Interface;
constexpr unsigned kUp = IFF_UP | IFF_RUNNING | IFF_MULTICAST;

// The network as the monitor reads it: the test changes it, then fires the source.
struct Network {
  std::mutex mutex;
  int routeStatus = 0;
  std::vector<Interface> interfaces;

  void set(int status, std::vector<Interface> now) {
    std::lock_guard lock(mutex);
    routeStatus = status;
    interfaces = std::move(now);
  }
  UPnPInterfaceMonitor::Readers readers() {
    return {[this] {
              std::lock_guard lock(mutex);
              return routeStatus;
            },
            [this] {
              std::lock_guard lock(mutex);
              return interfaces;
            }};
  }
};

struct MonitorFixture : ::testing::Test {
  Network network;
  FakeNetworkChangeSource* source = nullptr;
  std::shared_ptr<UPnPInterfaceMonitor> monitor;
  std::shared_ptr<FakeUPnPStack> stack = std::make_shared<FakeUPnPStack>();
  std::unique_ptr<UPnPDeviceManager> manager;

  void start() {
    auto owned = std::make_unique<FakeNetworkChangeSource>();
    source = owned.get();
    monitor = std::make_shared<UPnPInterfaceMonitor>(std::move(owned), network.readers());
    manager = std::make_unique<UPnPDeviceManager>(stack, monitor);
  }
  void TearDown() override {
    platform::RunLoop::main().runFor(0ms);
    manager.reset();
  }
  // Fires the source and runs what it posted: the main queue runs in order, so whatever the
  // monitor posted has run once a task queued after it has.
  void change(int routeStatus, std::vector<Interface> interfaces) {
    network.set(routeStatus, std::move(interfaces));
    source->fire();
    bool drained = false;
    platform::MainQueue::async([&] { drained = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return drained; }, 10s));
  }
};

}  // namespace

// A streamer on a direct cable: no default route ever, and discovery still starts when the link
// comes, restarts when its addresses change and stops when it goes.
TEST_F(MonitorFixture, DiscoveryFollowsALinkWithoutADefaultRoute) {
  start();
  EXPECT_EQ(monitor->currentReachabilityStatus(), 0);
  EXPECT_FALSE(manager->hasControlPoint());
  EXPECT_EQ(stack->created(), 0);

  change(0, {{"eth1", "169.254.7.9", kUp}});
  EXPECT_EQ(monitor->currentReachabilityStatus(), 1);
  ASSERT_TRUE(manager->hasControlPoint());
  EXPECT_EQ(stack->created(), 1);
  const auto first = stack->current();
  EXPECT_FALSE(first->searches().empty());

  // The link gets a second address: the stack must serve it, so discovery starts again.
  change(0, {{"eth1", "169.254.7.9", kUp}, {"eth1", "10.9.0.1", kUp}});
  EXPECT_EQ(stack->created(), 2);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return first->stopped(); }, 10s));

  // A change that leaves the status and the interfaces as they were (a route elsewhere) restarts nothing.
  change(0, {{"eth1", "169.254.7.9", kUp}, {"eth1", "10.9.0.1", kUp}});
  EXPECT_EQ(stack->created(), 2);

  change(0, {});
  EXPECT_FALSE(manager->hasControlPoint());
  EXPECT_EQ(stack->created(), 2);
}

// With a default route on one interface, a second link that comes or goes beside it restarts
// discovery (its status stays "reachable" all along); an interface that cannot be searched on
// comes and goes unnoticed.
TEST_F(MonitorFixture, ALinkBesideTheRoutedOneRestartsDiscovery) {
  network.set(1, {{"eth0", "192.168.1.5", kUp}});
  start();
  ASSERT_TRUE(manager->hasControlPoint());
  EXPECT_EQ(stack->created(), 1);

  change(1, {{"eth0", "192.168.1.5", kUp}, {"eth1", "169.254.7.9", kUp}});
  EXPECT_EQ(stack->created(), 2);
  change(1, {{"eth0", "192.168.1.5", kUp}});
  EXPECT_EQ(stack->created(), 3);
  // A route without a searchable interface (a tunnel) keeps discovery going: the status alone counts.
  change(1, {});
  EXPECT_EQ(stack->created(), 4);
  EXPECT_TRUE(manager->hasControlPoint());
}

// The system's source hears a link change. In a network namespace of a thread of the test's own:
// the source's thread and the `ip` the thread starts inherit it, so nothing else sees the change.
TEST(UPnPNetworkChangeSourceTest, NetlinkReportsALinkChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  std::string skipped;
  bool heard = false;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      skipped = "cannot make a network namespace";
      return;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool reported = false;
    auto source = UPnPNetworkChangeSource::netlink();
    ASSERT_TRUE(source->start([&] {
      std::lock_guard lock(mutex);
      reported = true;
      changed.notify_all();
    }));
    if (std::system("ip link set lo up >/dev/null 2>&1") != 0) {
      skipped = "cannot run ip";
      return;
    }
    std::unique_lock lock(mutex);
    heard = changed.wait_for(lock, 10s, [&] { return reported; });
    lock.unlock();
    source->stop();
  }).join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(heard);
}
