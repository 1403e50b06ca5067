#include "playback/upnp/stack/UPnPDeviceTable.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Event = UPnPDeviceTable::Event;
using Events = UPnPDeviceTable::Events;
using Clock = UPnPDeviceTable::Clock;

constexpr const char* kRendererAt = "http://10.77.0.1:49494/description.xml";
constexpr const char* kMovedRendererAt = "http://10.77.0.1:49500/description.xml";

UPnPStackDeviceDescription device(const char* udn, const char* location) {
  UPnPStackDeviceDescription description;
  description.udn = udn;
  description.location = location;
  return description;
}

struct TableFixture : ::testing::Test {
  UPnPDeviceTable table;
  Clock::time_point t0 = Clock::now();

  // Describes the queued location as a root with one embedded device.
  Events describeRenderer(const char* location, Clock::time_point now) {
    EXPECT_EQ(table.nextToDescribe(), location);
    return table.described(location, {device("uuid:root", location), device("uuid:inner", location)}, nullptr, now);
  }
};

}  // namespace

TEST_F(TableFixture, AnnouncementsQueueOnceAndRefreshTheLifetime) {
  EXPECT_EQ(table.nextToDescribe(), std::nullopt);
  table.alive(kRendererAt, "uuid:root", 100, t0);
  table.alive(kRendererAt, "uuid:root", 100, t0 + 1s);  // a second answer while queued: still one description
  EXPECT_EQ(describeRenderer(kRendererAt, t0 + 2s),
            (Events{{Event::Added, "uuid:root"}, {Event::Added, "uuid:inner"}}));
  EXPECT_EQ(table.nextToDescribe(), std::nullopt);
  ASSERT_NE(table.device("uuid:inner"), nullptr);
  EXPECT_EQ(table.nextExpiry(), t0 + 101s);

  // Known location: refreshed, not described again.
  table.alive(kRendererAt, "uuid:root", 100, t0 + 90s);
  EXPECT_EQ(table.nextToDescribe(), std::nullopt);
  EXPECT_TRUE(table.expire(t0 + 150s).empty());
  EXPECT_EQ(table.expire(t0 + 190s), (Events{{Event::Invalid, "uuid:inner"}, {Event::Invalid, "uuid:root"}}));
  EXPECT_EQ(table.device("uuid:root"), nullptr);
  EXPECT_EQ(table.nextExpiry(), Clock::time_point::max());

  // No max-age: the default lifetime.
  table.alive(kRendererAt, "uuid:root", 0, t0);
  describeRenderer(kRendererAt, t0);
  EXPECT_EQ(table.nextExpiry(), t0 + std::chrono::seconds(UPnPDeviceTable::kDefaultMaxAgeSeconds));
}

TEST_F(TableFixture, ByebyeOfTheRootTakesItsEmbeddedDevices) {
  table.alive(kRendererAt, "uuid:root", 100, t0);
  describeRenderer(kRendererAt, t0);
  EXPECT_EQ(table.byebye("uuid:nobody"), Events{});
  EXPECT_EQ(table.byebye("uuid:root"), (Events{{Event::Removed, "uuid:inner"}, {Event::Removed, "uuid:root"}}));
  EXPECT_EQ(table.device("uuid:inner"), nullptr);
  // Announced again, it is described again; an embedded device's byebye then takes only itself.
  table.alive(kRendererAt, "uuid:root", 100, t0 + 1s);
  describeRenderer(kRendererAt, t0 + 1s);
  EXPECT_EQ(table.byebye("uuid:inner"), (Events{{Event::Removed, "uuid:inner"}}));
  EXPECT_NE(table.device("uuid:root"), nullptr);
}

TEST_F(TableFixture, ADeviceAtANewLocationIsANewStackDevice) {
  table.alive(kRendererAt, "uuid:root", 100, t0);
  describeRenderer(kRendererAt, t0);
  const auto before = table.device("uuid:root");
  // Restarted on another port: described again, reported as updated, a new stack device.
  table.alive(kMovedRendererAt, "uuid:root", 100, t0 + 5s);
  EXPECT_EQ(describeRenderer(kMovedRendererAt, t0 + 5s),
            (Events{{Event::Updated, "uuid:root"}, {Event::Updated, "uuid:inner"}}));
  ASSERT_NE(table.device("uuid:root"), nullptr);
  EXPECT_NE(table.device("uuid:root"), before);
  EXPECT_EQ(table.device("uuid:root")->description().location, kMovedRendererAt);
  // Its lifetime now follows the new location's announcements.
  table.alive(kMovedRendererAt, "uuid:root", 100, t0 + 90s);
  EXPECT_TRUE(table.expire(t0 + 150s).empty());
}

TEST_F(TableFixture, AFailedDescriptionPausesItsLocation) {
  table.alive(kRendererAt, "uuid:root", 100, t0);
  EXPECT_EQ(table.described(kRendererAt, {}, nullptr, t0), Events{});
  table.alive(kRendererAt, "uuid:root", 100, t0 + UPnPDeviceTable::kFailedFetchPause - 1s);
  EXPECT_EQ(table.nextToDescribe(), std::nullopt);
  table.alive(kRendererAt, "uuid:root", 100, t0 + UPnPDeviceTable::kFailedFetchPause);
  EXPECT_EQ(table.nextToDescribe(), kRendererAt);
  // A description of a location nobody queued is ignored.
  EXPECT_EQ(table.described(kMovedRendererAt, {device("uuid:x", kMovedRendererAt)}, nullptr, t0), Events{});
  EXPECT_EQ(table.device("uuid:x"), nullptr);
}

// A renderer stopped while its description was being read, and another started at its address and
// port: the newcomer must be read at once, not after the pause the failed read set.
TEST(DeviceTablePause, AFailedDescriptionPausesOnlyTheDevicesThatAnnouncedIt) {
  struct Case {
    const char* name;
    bool byebyeWhileReading;     // the root said byebye before its read failed
    const char* byebyeAfter;     // a byebye after the failure (empty: none)
    const char* announcer;       // who announces from the location next
    bool readNow;
  };
  const Case cases[] = {
      {"the same device again", false, "", "uuid:root", false},
      {"an announcement without a UDN", false, "", "", false},
      {"another device from its address", false, "", "uuid:other", true},
      {"the same device after its byebye", false, "uuid:root", "uuid:root", true},
      {"the same device after another's byebye", false, "uuid:other", "uuid:root", false},
      {"the same device, its byebye heard during the read", true, "", "uuid:root", true},
  };
  const Clock::time_point t0 = Clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UPnPDeviceTable table;
    table.alive(kRendererAt, "uuid:root", 100, t0);
    ASSERT_EQ(table.nextToDescribe(), kRendererAt);
    if (c.byebyeWhileReading) {
      EXPECT_EQ(table.byebye("uuid:root"), Events{});
    }
    EXPECT_EQ(table.described(kRendererAt, {}, nullptr, t0 + 1s), Events{});
    if (*c.byebyeAfter) table.byebye(c.byebyeAfter);
    table.alive(kRendererAt, c.announcer, 100, t0 + 2s);
    if (!c.readNow) {
      EXPECT_EQ(table.nextToDescribe(), std::nullopt);
      continue;
    }
    ASSERT_EQ(table.nextToDescribe(), kRendererAt);
    const std::string udn = c.announcer;
    EXPECT_EQ(table.described(kRendererAt, {device(udn.c_str(), kRendererAt)}, nullptr, t0 + 2s),
              (Events{{Event::Added, udn}}));
  }
}

// The byebye came while the description was being read, and the read still succeeded: the device
// has gone and must not come back until it announces again.
TEST_F(TableFixture, ADescriptionReadWhileItsDeviceSaidByebyeAddsNothing) {
  table.alive(kRendererAt, "uuid:root", 100, t0);
  EXPECT_EQ(table.byebye("uuid:root"), Events{});
  EXPECT_EQ(describeRenderer(kRendererAt, t0 + 1s), Events{});
  EXPECT_EQ(table.device("uuid:root"), nullptr);
  // Announced again (also during a read after a byebye), it is read and added.
  table.alive(kRendererAt, "uuid:root", 100, t0 + 2s);
  EXPECT_EQ(table.byebye("uuid:root"), Events{});
  table.alive(kRendererAt, "uuid:root", 100, t0 + 3s);
  EXPECT_EQ(describeRenderer(kRendererAt, t0 + 3s),
            (Events{{Event::Added, "uuid:root"}, {Event::Added, "uuid:inner"}}));
}

TEST_F(TableFixture, AnotherDeviceAnnouncingFromAKnownLocationReplacesWhatItHeld) {
  table.alive(kRendererAt, "uuid:root", 100, t0);
  describeRenderer(kRendererAt, t0);
  // Announcements of the devices it holds, or without a UDN, only refresh it.
  table.alive(kRendererAt, "uuid:inner", 100, t0 + 1s);
  table.alive(kRendererAt, "", 100, t0 + 1s);
  EXPECT_EQ(table.nextToDescribe(), std::nullopt);
  // The renderer died without a byebye and another took its address and port.
  table.alive(kRendererAt, "uuid:other", 100, t0 + 2s);
  ASSERT_EQ(table.nextToDescribe(), kRendererAt);
  EXPECT_EQ(table.described(kRendererAt, {device("uuid:other", kRendererAt)}, nullptr, t0 + 2s),
            (Events{{Event::Removed, "uuid:inner"}, {Event::Removed, "uuid:root"}, {Event::Added, "uuid:other"}}));
  EXPECT_EQ(table.device("uuid:root"), nullptr);
  ASSERT_NE(table.device("uuid:other"), nullptr);
  // Its byebye takes it alone.
  EXPECT_EQ(table.byebye("uuid:other"), (Events{{Event::Removed, "uuid:other"}}));
}
