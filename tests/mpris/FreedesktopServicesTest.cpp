// The desktop's notification server and screen saver reached over a private session bus: a
// notification arrives whole at the fake server, markup in the body is escaped, a missing
// server reads as not authorized; the idle timer holds one inhibition while disabled and lifts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "fakes/desktop/FakeDesktopBus.h"
#include "platform/freedesktop/FreedesktopNotifications.h"
#include "platform/freedesktop/ScreenSaverInhibitor.h"
#include "support/Waits.h"

using platform::FreedesktopNotifications;
using platform::ScreenSaverInhibitor;

namespace {

bool onPrivateBus() { return std::getenv("ORVALO_PRIVATE_SESSION_BUS") != nullptr; }

template <typename T>
T await(std::future<T>& future) {
  EXPECT_EQ(future.wait_for(testsupport::kHangLimit), std::future_status::ready);
  return future.get();
}

TEST(FreedesktopServices, NotificationsReachTheServerWhenOneAnswers) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  FreedesktopNotifications center("Orvalo", "orvalo");
  {
    std::promise<bool> answered;
    auto future = answered.get_future();
    center.getNotificationSettings([&](bool authorized) { answered.set_value(authorized); });
    EXPECT_FALSE(await(future)) << "no server yet";
  }
  auto server = fakes::FakeDesktopBus::start();
  ASSERT_TRUE(server);
  std::promise<bool> answered, added;
  auto settings = answered.get_future();
  auto delivered = added.get_future();
  center.getNotificationSettings([&](bool authorized) { answered.set_value(authorized); });
  EXPECT_TRUE(await(settings));
  center.addNotificationRequest("id-1", "Orvalo", "Paused <b>now</b> & later", [&](bool ok) { added.set_value(ok); });
  EXPECT_TRUE(await(delivered));
  const auto received = server->notifications();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].appName, "Orvalo");
  EXPECT_EQ(received[0].appIcon, "orvalo");
  EXPECT_EQ(received[0].summary, "Orvalo");
  EXPECT_EQ(received[0].body, "Paused &lt;b&gt;now&lt;/b&gt; &amp; later");
  EXPECT_EQ(received[0].expireTimeout, -1);
}

TEST(FreedesktopServices, TheIdleTimerHoldsOneInhibitionWhileDisabled) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  auto server = fakes::FakeDesktopBus::start();
  ASSERT_TRUE(server);
  {
    ScreenSaverInhibitor idle("Orvalo", "Alarm running");
    idle.setIdleTimerDisabled(true);
    idle.setIdleTimerDisabled(true);
    ASSERT_TRUE(server->waitForInhibitions(1));
    EXPECT_EQ(server->inhibitingApps(), std::vector<std::string>{"Orvalo"});
    idle.setIdleTimerDisabled(false);
    ASSERT_TRUE(server->waitForInhibitions(0));
    idle.setIdleTimerDisabled(true);  // held again, and lifted when the program's inhibitor goes
    ASSERT_TRUE(server->waitForInhibitions(1));
  }
  EXPECT_TRUE(server->waitForInhibitions(0));
}

}  // namespace
