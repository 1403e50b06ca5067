/*
 * Runs the Bluetooth accessory source against a fake BlueZ on a session bus and watches what the
 * accessory manager makes of it. A device added to the fake leads the source to register a profile
 * and ask for a channel, and the channel becomes an accessory announced through a notification
 * centre. A Rig holds that chain and records the notifications in order. They are delivered by the
 * main run loop, so a test must wait for a number of posts, or run the due tasks, before it looks
 * at the results.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/bluez/FakeBluez.h"
#include "fakes/desktop/PrivateSessionBus.h"
#include "platform/RunLoop.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/AccessorySession.h"
#include "platform/bluez/BluezAccessorySource.h"
#include "support/Waits.h"

using namespace platform;

namespace {

constexpr const char* kSerialPort = "00001101-0000-1000-8000-00805f9b34fb";
// Not in the table below, so a device offering only this service must never be asked for a
// channel.
constexpr const char* kAudioSink = "0000110b-0000-1000-8000-00805f9b34fb";
// The short service number 1101 stands for the full kSerialPort UUID, which is what the profile is
// registered with. The entry's name, not the device's own, becomes the accessory's name, and both
// protocols belong to the one accessory.
constexpr const char* kTableJson = R"({"bluetooth": [
  {"service": "1101", "protocols": ["com.example.tx", "com.example.fw"], "name": "Transmitter"}]})";

using BluezDevice = fakes::FakeBluez::Device;

// Only the variable's presence counts, not its value. The tests claim the name org.bluez on the
// session bus, so they must not run on a bus that other programs share.
bool onPrivateBus() { return std::getenv("ORVALO_PRIVATE_SESSION_BUS") != nullptr; }

// The manager with only the Bluetooth source, and what it posted.
struct Rig {
  // Members are destroyed in reverse order, so the manager and the source go before the observer
  // tokens, the tokens before the vectors their handlers fill, and the centre last. Keep it
  // declared first, because the manager holds a pointer to it.
  NotificationCenter center;
  std::vector<std::string> posted;
  // Filled by connections only, while posted gets both kinds: after a connect, a disconnect and a
  // connect, posted holds three entries and this holds two.
  std::vector<Accessory> seen;
  ObserverToken onConnect, onDisconnect;
  std::shared_ptr<BluezAccessorySource> source;
  std::unique_ptr<AccessoryManager> manager;

  // The interval matters where the bus itself is lost; that test passes 20 ms so that it need not
  // wait two seconds for a new attempt.
  explicit Rig(std::chrono::milliseconds reconnectInterval = std::chrono::seconds(2)) {
    // Both observers are in place before the manager exists, so a device that is already connected
    // cannot be announced unheard.
    onConnect = center.addObserver(kAccessoryDidConnectNotification, nullptr, [this](const Notification& n) {
      posted.push_back(n.name);
      seen.push_back(std::any_cast<Accessory>(n.userObjects.at(kAccessoryKey)));
    });
    onDisconnect = center.addObserver(kAccessoryDidDisconnectNotification, nullptr,
                                      [this](const Notification& n) { posted.push_back(n.name); });
    BluezAccessorySource::Options sourceOptions{AccessoryProtocolTable::parse(kTableJson), BluezAccessorySource::Bus::Session};
    sourceOptions.reconnectInterval = reconnectInterval;
    source = std::make_shared<BluezAccessorySource>(std::move(sourceOptions));
    AccessoryManager::Options options;
    // Leaves the source below as the only origin of accessories, so hardware on the machine
    // running the tests cannot change the counts.
    options.watchUdev = false;
    options.center = &center;
    options.sources = {source};
    manager = std::make_unique<AccessoryManager>(std::move(options));
    manager->registerForLocalNotifications();
  }
  // The posts still queued go to this rig's centre while it lives.
  ~Rig() {
    // The destructor's body runs before any member is destroyed, so the queued posts still find
    // the centre and the vectors.
    manager->unregisterForLocalNotifications();
    RunLoop::main().performDueTasks();
  }

  // The count is the total since the rig was built, not the number of new posts. More posts than
  // asked for also satisfy it, so a test that must rule out extras checks that separately. False
  // means the time limit passed.
  bool waitForPosts(size_t count) {
    return RunLoop::main().runUntil([&] { return posted.size() >= count; }, testsupport::kHangLimit);
  }
};

// A stream socket may deliver a message in pieces, so this reads until count bytes are there. A
// timeout, a closed end or an error returns what came so far, and the caller's comparison then
// shows the shortfall.
std::string receiveFrom(int fd, size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(testsupport::kHangLimit.count())) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

// Drains the session on each event until a read yields nothing, so data longer than the 128-byte
// buffer is collected whole.
struct Reader : AccessorySessionDelegate {
  std::string received;
  bool ended = false;
  void accessorySessionStreamEvent(AccessorySession& s, AccessoryStream, AccessoryStreamEvent e) override {
    if (e == AccessoryStreamEvent::EndEncountered) ended = true;
    if (e != AccessoryStreamEvent::HasBytesAvailable) return;
    uint8_t buf[128];
    ssize_t n;
    while ((n = s.read(buf, sizeof buf)) > 0) received.append(reinterpret_cast<char*>(buf), size_t(n));
  }
};

class BluezAccessories : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp() keeps the test body from running, so the bodies can
    // use bluez without checking it.
    if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
    bluez = fakes::FakeBluez::start();
    ASSERT_TRUE(bluez) << "the fake BlueZ could not own org.bluez";
  }
  // Outlives the Rig, which is a local of the test body, so tearing down a rig happens with BlueZ
  // still present.
  std::unique_ptr<fakes::FakeBluez> bluez;
};

TEST_F(BluezAccessories, ConnectedDeviceOfferingTheServiceBecomesAnAccessory) {
  // Present before the start: one that offers the serial port, one that offers only audio.
  const auto tx = bluez->addDevice({"00:11:22:33:44:55", "TX-1", "Living room TX", {kAudioSink, kSerialPort}, true});
  const auto speaker = bluez->addDevice({"00:11:22:33:44:66", "Speaker", "Speaker", {kAudioSink}, true});
  Rig rig;
  ASSERT_EQ(rig.source->lastError(), "");

  ASSERT_TRUE(bluez->waitForProfiles(1));
  const auto profile = bluez->profiles().at(0);
  EXPECT_EQ(profile.uuid, kSerialPort);
  EXPECT_EQ(profile.role, "client");
  EXPECT_TRUE(profile.autoConnect);
  EXPECT_EQ(profile.name, "Transmitter");

  ASSERT_TRUE(rig.waitForPosts(1));
  // Comparing the whole list also proves that the audio-only speaker was not asked.
  EXPECT_EQ(bluez->connectRequests(), (std::vector<std::pair<std::string, std::string>>{{tx, kSerialPort}}));
  const Accessory accessory = rig.seen.at(0);
  EXPECT_EQ(accessory.name, "Transmitter");
  EXPECT_EQ(accessory.modelNumber, "TX-1");
  EXPECT_EQ(accessory.serialNumber, "00:11:22:33:44:55");
  EXPECT_EQ(accessory.devicePath, tx);
  EXPECT_EQ(accessory.protocolStrings, (std::vector<std::string>{"com.example.tx", "com.example.fw"}));
  EXPECT_EQ(rig.manager->connectedAccessoriesSupporting("com.example.fw").size(), 1u);

  // The channel BlueZ handed over carries the session both ways.
  Error error;
  AccessorySession session(accessory, "com.example.tx", &error);
  ASSERT_TRUE(session.isValid()) << error.description;
  Reader reader;
  session.setDelegate(&reader);
  session.open();
  // The length is given because the frame contains zero bytes; built from the bare literal, the
  // string would stop after two bytes.
  const std::string frame("\xC4\x05\x00\x00\xFF\x0A", 6);
  ASSERT_EQ(session.write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()), ssize_t(frame.size()));
  // The fake's end of the channel: what the session writes comes out here, and what is written
  // here reaches the session's delegate through the run loop.
  const int far = bluez->channelEnd(tx);
  ASSERT_GE(far, 0);
  EXPECT_EQ(receiveFrom(far, frame.size()), frame);
  ASSERT_EQ(::write(far, "\xCC\x01\x00\x00", 4), 4);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader.received.size() == 4; }, testsupport::kHangLimit));
  EXPECT_EQ(reader.received, std::string("\xCC\x01\x00\x00", 4));

  // A device not yet connected is asked for its channel once it connects, and only then.
  const auto later = bluez->addDevice({"00:11:22:33:44:77", "TX-2", "", {kSerialPort}, false});
  bluez->setConnected(later, true);
  ASSERT_TRUE(rig.waitForPosts(2));
  EXPECT_EQ(rig.seen.at(1).devicePath, later);
  EXPECT_EQ(rig.seen.at(1).serialNumber, "00:11:22:33:44:77");
  // One request per device in total, so the device added unconnected was not asked a first time
  // before it connected.
  EXPECT_EQ(bluez->connectRequests().size(), 2u);
  for (const auto& [path, uuid] : bluez->connectRequests()) EXPECT_NE(path, speaker);
  EXPECT_EQ(rig.manager->connectedAccessories().size(), 2u);
  // The reader was declared after the session and is destroyed before it, so the session is closed
  // while its delegate still exists.
  session.close();
}

// Every way an accessory goes ends in one disconnect notification for it, and the device's other
// channels are untouched.
TEST_F(BluezAccessories, EveryWayOfGoingDisconnects) {
  struct Case {
    const char* what;
    void (*go)(fakes::FakeBluez&, const std::string& path);
  };
  const Case cases[] = {
      {"the device disconnects", [](fakes::FakeBluez& b, const std::string& p) { b.setConnected(p, false); }},
      {"the device is removed", [](fakes::FakeBluez& b, const std::string& p) { b.removeDevice(p); }},
      {"BlueZ releases the channel", [](fakes::FakeBluez& b, const std::string& p) { b.requestDisconnection(p); }},
      {"the far end closes the channel", [](fakes::FakeBluez& b, const std::string& p) { b.closeChannel(p); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Seventeen characters of address and the terminating zero. The first device of a round takes
    // n before the increment and the sentinel takes it after, so round one uses 55:00 and 56:01.
    char address[18];
    std::snprintf(address, sizeof address, "00:11:22:33:55:%02X", n++);
    const auto path = bluez->addDevice({address, "TX", "", {kSerialPort}, true});
    Rig rig;
    ASSERT_TRUE(rig.waitForPosts(1));
    c.go(*bluez, path);
    ASSERT_TRUE(rig.waitForPosts(2));
    EXPECT_EQ(rig.posted.at(1), kAccessoryDidDisconnectNotification);
    EXPECT_TRUE(rig.manager->connectedAccessories().empty());
    // In the other cases the fake still knows the device, and the next round's rig could find it
    // there.
    if (std::string(c.what) != "the device is removed") bluez->removeDevice(path);
    // Nothing further for it: a device that arrives afterwards is the next thing posted.
    std::snprintf(address, sizeof address, "00:11:22:33:56:%02X", n);
    const auto sentinel = bluez->addDevice({address, "TX", "", {kSerialPort}, true});
    // A second disconnect for the first device would take the third place and fail the check on
    // posted.at(2).
    ASSERT_TRUE(rig.waitForPosts(3));
    EXPECT_EQ(rig.posted.at(2), kAccessoryDidConnectNotification);
    EXPECT_EQ(rig.seen.back().devicePath, sentinel);
    bluez->removeDevice(sentinel);
  }
}

TEST_F(BluezAccessories, ServicesResolvedAfterTheConnectionStillMatch) {
  const auto tx = bluez->addDevice({"00:11:22:33:66:01", "TX", "", {}, true});
  Rig rig;
  // Waiting for the profile ensures the source is already at work when the services appear, so
  // they reach it as a change and not as part of its first look.
  ASSERT_TRUE(bluez->waitForProfiles(1));
  bluez->setUuids(tx, {kSerialPort});
  ASSERT_TRUE(rig.waitForPosts(1));
  EXPECT_EQ(rig.seen.at(0).devicePath, tx);
}

TEST_F(BluezAccessories, RefusedChannelIsAskedForAgainAtTheNextConnection) {
  bluez->setRefuseConnect(true);
  const auto tx = bluez->addDevice({"00:11:22:33:66:02", "TX", "", {kSerialPort}, true});
  Rig rig;
  // The refused request must have arrived before refusals are switched off; otherwise the first
  // request might succeed and the test would prove nothing.
  ASSERT_TRUE(bluez->waitForConnectRequests(1));
  bluez->setRefuseConnect(false);
  bluez->setConnected(tx, false);
  bluez->setConnected(tx, true);
  ASSERT_TRUE(rig.waitForPosts(1));
  // Exactly two: one refused and one after the reconnection, with no repeated asking in between.
  EXPECT_EQ(bluez->connectRequests().size(), 2u);
  EXPECT_EQ(rig.seen.at(0).devicePath, tx);
}

// Only BlueZ hands channels over: another program on the bus that calls the profile with a
// descriptor of its own, for a real device, is refused and makes no accessory.
TEST_F(BluezAccessories, ChannelFromAnotherProgramIsRefused) {
  // BlueZ itself hands over nothing here, so any accessory that appears can only come from the
  // stranger's descriptor.
  bluez->setRefuseConnect(true);
  const auto tx = bluez->addDevice({"00:11:22:33:66:03", "TX", "", {kSerialPort}, true});
  Rig rig;
  ASSERT_TRUE(bluez->waitForConnectRequests(1));
  const auto profile = bluez->profiles().at(0);

  // A connection of its own gives the caller a bus name different from the one that owns
  // org.bluez.
  auto stranger = sdbus::createSessionBusConnection();
  auto proxy = sdbus::createProxy(*stranger, profile.owner, profile.path);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Stays empty if the call is accepted, so the comparison below fails in that case too. The
  // UnixFd adopts pair[1] and closes it, which is why only pair[0] is closed by hand.
  std::string errorName;
  try {
    proxy->callMethod("NewConnection").onInterface("org.bluez.Profile1")
        .withArguments(sdbus::ObjectPath(tx), sdbus::UnixFd(pair[1], sdbus::adopt_fd),
                       std::map<std::string, sdbus::Variant>{});
  } catch (const sdbus::Error& e) {
    errorName = e.getName();
  }
  ::close(pair[0]);
  EXPECT_EQ(errorName, "org.bluez.Error.Rejected");
  // An accepted channel is posted before the call is answered.
  RunLoop::main().performDueTasks();
  EXPECT_TRUE(rig.posted.empty());
  EXPECT_TRUE(rig.manager->connectedAccessories().empty());
}

// A BlueZ that starts after the program is waited for; one that goes takes its accessories along.
TEST(BluezAccessorySource, FollowsBlueZComingAndGoing) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  // Built before the fake, unlike in the fixture's tests, so the source has to notice the name
  // org.bluez being taken later.
  Rig rig;  // nobody owns org.bluez yet
  EXPECT_NE(rig.source->lastError(), "");
  EXPECT_TRUE(rig.manager->connectedAccessories().empty());

  auto bluez = fakes::FakeBluez::start();
  ASSERT_TRUE(bluez);
  ASSERT_TRUE(bluez->waitForProfiles(1));
  const auto tx = bluez->addDevice({"00:11:22:33:77:01", "TX", "", {kSerialPort}, true});
  ASSERT_TRUE(rig.waitForPosts(1));
  EXPECT_EQ(rig.seen.at(0).devicePath, tx);

  bluez.reset();
  ASSERT_TRUE(rig.waitForPosts(2));
  EXPECT_EQ(rig.posted.at(1), kAccessoryDidDisconnectNotification);
  EXPECT_TRUE(rig.manager->connectedAccessories().empty());

  // A new BlueZ gets the profile again and its devices connect as before.
  bluez = fakes::FakeBluez::start();
  ASSERT_TRUE(bluez);
  ASSERT_TRUE(bluez->waitForProfiles(1));
  bluez->addDevice({"00:11:22:33:77:01", "TX", "", {kSerialPort}, true});
  ASSERT_TRUE(rig.waitForPosts(3));
  EXPECT_EQ(rig.posted.at(2), kAccessoryDidConnectNotification);
}

// The bus itself going away (the system bus restarting) takes the accessories along without
// ending the program; once the bus is back with BlueZ, so are they.
TEST(BluezAccessorySource, OutlivesItsBusAndComesBackWithIt) {
  std::string why;
  auto bus = fakes::PrivateSessionBus::start(&why, ORVALO_BLUEZ_TEST_BUS_CONFIG);
  if (!bus) GTEST_SKIP() << why;
  // Kept as a value because the same device is added twice, to the fake before the bus is killed
  // and to the new one after the restart.
  const BluezDevice device{"00:11:22:33:77:02", "TX", "", {kSerialPort}, true};
  auto bluez = fakes::FakeBluez::start();
  ASSERT_TRUE(bluez);
  bluez->addDevice(device);
  Rig rig(std::chrono::milliseconds(20));
  ASSERT_TRUE(rig.waitForPosts(1));

  bus->kill();
  ASSERT_TRUE(rig.waitForPosts(2));
  EXPECT_EQ(rig.posted.at(1), kAccessoryDidDisconnectNotification);
  EXPECT_TRUE(rig.manager->connectedAccessories().empty());
  // The old fake's connection died with the bus, so it is dropped before a new one is started on
  // the restarted bus.
  bluez.reset();

  ASSERT_TRUE(bus->restart(&why)) << why;
  bluez = fakes::FakeBluez::start();
  ASSERT_TRUE(bluez);
  ASSERT_TRUE(bluez->waitForProfiles(1));
  bluez->addDevice(device);
  ASSERT_TRUE(rig.waitForPosts(3));
  EXPECT_EQ(rig.posted.at(2), kAccessoryDidConnectNotification);
}

}  // namespace
