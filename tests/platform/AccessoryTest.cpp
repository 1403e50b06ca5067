#include <fcntl.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/wait.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/accessory/AccessoryDiscovery.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/AccessorySession.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

const char* kTableJson = R"({"usb": [{"vendorId": "1a2b", "productId": "00c3", "protocols": ["com.example.tx", "com.example.fw"], "name": "Transmitter"}]})";

// Property sets as `udevadm info --query=property` prints them for tty devices.
TEST(AccessoryDiscovery, RecordedDevicePropertySets) {
  const auto table = AccessoryProtocolTable::parse(kTableJson);
  const DeviceProperties cdcAcm = {
      {"SUBSYSTEM", "tty"},          {"DEVNAME", "/dev/ttyACM0"},       {"ID_VENDOR_ID", "1a2b"},
      {"ID_MODEL_ID", "00c3"},       {"ID_VENDOR", "Maker_Inc"},       {"ID_VENDOR_ENC", "Maker\\x20Inc."},
      {"ID_MODEL", "TX_1"},          {"ID_SERIAL_SHORT", "A1B2"},     {"ID_REVISION", "0102"},
  };
  const auto a = accessoryFromDeviceProperties(cdcAcm, table);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->devicePath, "/dev/ttyACM0");
  EXPECT_EQ(a->manufacturer, "Maker Inc.");
  EXPECT_EQ(a->modelNumber, "TX 1");
  EXPECT_EQ(a->name, "Transmitter");
  EXPECT_EQ(a->serialNumber, "A1B2");
  EXPECT_EQ(a->hardwareRevision, "0102");
  EXPECT_EQ(a->protocolStrings, (std::vector<std::string>{"com.example.tx", "com.example.fw"}));

  struct Case {
    const char* name;
    DeviceProperties change;
  };
  const Case unmatched[] = {
      {"other product", {{"ID_MODEL_ID", "00c4"}}},
      {"not a tty", {{"SUBSYSTEM", "usb"}}},
      {"no device node", {{"DEVNAME", ""}}},
      {"malformed id", {{"ID_VENDOR_ID", "1a2bz"}}},
      {"no ids (a built-in serial port)", {{"ID_VENDOR_ID", ""}, {"ID_MODEL_ID", ""}}},
  };
  for (const auto& c : unmatched) {
    auto p = cdcAcm;
    for (const auto& [k, v] : c.change) p[k] = v;
    EXPECT_FALSE(accessoryFromDeviceProperties(p, table)) << c.name;
  }
}

// A device the table knows only by its product name; ids known go first.
TEST(AccessoryDiscovery, DevicesKnownByTheirProductName) {
  const auto table = AccessoryProtocolTable::parse(R"({"usb": [
    {"vendorId": "1a2b", "productId": "00c3", "protocols": ["com.example.tx"], "name": "By ids"},
    {"name": "VX-T47", "manufacturer": "brevant", "protocols": ["jp.co.brevant.vxt7"]}]})");
  const DeviceProperties named = {{"SUBSYSTEM", "tty"}, {"DEVNAME", "/dev/ttyACM0"}, {"ID_MODEL", "VX-T47"}};
  auto a = accessoryFromDeviceProperties(named, table);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "VX-T47");
  EXPECT_EQ(a->manufacturer, "brevant");  // the device reports none
  EXPECT_EQ(a->protocolStrings, std::vector<std::string>{"jp.co.brevant.vxt7"});
  struct Case {
    const char* what;
    DeviceProperties change;
    const char* name;  // null: no accessory
  } cases[] = {
      {"with other ids, still by its name", {{"ID_VENDOR_ID", "9999"}, {"ID_MODEL_ID", "0001"}}, "VX-T47"},
      {"the name as udev encodes it", {{"ID_MODEL", "x"}, {"ID_MODEL_ENC", "VX-T47"}}, "VX-T47"},
      {"known ids go before the name", {{"ID_VENDOR_ID", "1a2b"}, {"ID_MODEL_ID", "00c3"}}, "By ids"},
      {"another name", {{"ID_MODEL", "VX-T470"}}, nullptr},
      {"no name at all (a built-in port)", {{"ID_MODEL", ""}}, nullptr},
  };
  for (const auto& c : cases) {
    auto p = named;
    for (const auto& [k, v] : c.change) p[k] = v;
    const auto found = accessoryFromDeviceProperties(p, table);
    ASSERT_EQ(found.has_value(), c.name != nullptr) << c.what;
    if (found) {
      EXPECT_EQ(found->name, c.name) << c.what;
    }
  }
  // A maker's name the device reports stands.
  auto reported = named;
  reported["ID_VENDOR"] = "brevant_Corporation";
  EXPECT_EQ(accessoryFromDeviceProperties(reported, table)->manufacturer, "brevant Corporation");
}

// The shipped table finds the maker's earphones by the names they report, over USB and Bluetooth.
TEST(AccessoryProtocolTableParse, TheShippedTableKnowsTheEarphonesByName) {
  const auto table = AccessoryProtocolTable::standard();
  const std::pair<const char*, const char*> models[] = {
      {"VX-T47", "jp.co.brevant.vxt7"}, {"VX-C58", "jp.co.brevant.vxc5"}, {"VX-K84", "jp.co.brevant.vxk8"}};
  for (const auto& [name, protocol] : models) {
    const auto* usb = table.findUsb(0, 0, name);
    ASSERT_TRUE(usb) << name;
    EXPECT_EQ(usb->protocols, std::vector<std::string>{protocol}) << name;
    const auto* bt = table.findBluetoothByName(name);
    ASSERT_TRUE(bt) << name;
    EXPECT_EQ(bt->protocols, std::vector<std::string>{protocol}) << name;
    EXPECT_NE(bt->manufacturer.find("brevant"), std::string::npos) << name;
  }
  const auto* headphone = table.findBluetoothByName("Interactive Headphone");
  ASSERT_TRUE(headphone);
  EXPECT_TRUE(headphone->protocols.empty());
}

// A user's table in the configuration folder adds entries and replaces the shipped ones of the same
// name, ids or service; a damaged one is left out with its reason, and the shipped table stands.
TEST(AccessoryProtocolTableParse, TheUsersTableGoesOverTheShippedOne) {
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", testsupport::makeTempDir("accessory-config").string());
  const auto file = AccessoryProtocolTable::userTableFile();
  ASSERT_EQ(file.filename(), "accessories.json");
  std::string refusal;
  EXPECT_EQ(AccessoryProtocolTable::standardWithUserTable(&refusal).bluetoothEntries().size(),
            AccessoryProtocolTable::standard().bluetoothEntries().size());
  EXPECT_EQ(refusal, "") << "no file is no refusal";

  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"bluetooth": [
    {"name": "My Transmitter", "protocols": ["com.savitech-ic.bt00"]},
    {"name": "VX-T47", "manufacturer": "brevant", "protocols": ["jp.co.brevant.vxt7", "com.example.more"]},
    {"service": "1101", "name": "Serial TX", "protocols": ["com.savitech-ic.bt00"]}],
    "usb": [{"vendorId": "1a2b", "productId": "00c3", "protocols": ["com.example.tx"]}]})";
  const auto table = AccessoryProtocolTable::standardWithUserTable(&refusal);
  EXPECT_EQ(refusal, "");
  ASSERT_TRUE(table.findBluetoothByName("My Transmitter"));
  EXPECT_EQ(table.findBluetoothByName("VX-T47")->protocols.size(), 2u) << "the user's entry replaces the shipped one";
  ASSERT_TRUE(table.findBluetoothByName("VX-C58")) << "the shipped entries the user left alone stay";
  ASSERT_TRUE(table.findBluetooth("1101"));
  ASSERT_TRUE(table.findUsb(0x1a2b, 0x00c3));
  ASSERT_TRUE(table.findUsb(0, 0, "VX-K84"));
  size_t vxt47 = 0;
  for (const auto& e : table.bluetoothEntries()) vxt47 += e.name == "VX-T47";
  EXPECT_EQ(vxt47, 1u);

  for (const char* damaged : {"{\"bluetooth\": [{\"name\": \"X\"}]}", "{ not json", "[]"}) {
    std::ofstream(file, std::ios::trunc) << damaged;
    refusal.clear();
    const auto kept = AccessoryProtocolTable::standardWithUserTable(&refusal);
    EXPECT_NE(refusal.find(file.string()), std::string::npos) << damaged << ": " << refusal;
    EXPECT_TRUE(kept.findBluetoothByName("VX-T47")) << damaged;
    EXPECT_FALSE(kept.findBluetoothByName("My Transmitter")) << damaged;
  }
}

TEST(AccessoryDiscovery, HotPlugEvents) {
  const auto table = AccessoryProtocolTable::parse(kTableJson);
  const DeviceProperties added = {{"ACTION", "add"},          {"SUBSYSTEM", "tty"},    {"DEVNAME", "/dev/ttyACM1"},
                                  {"ID_VENDOR_ID", "1a2b"},   {"ID_MODEL_ID", "00c3"}};
  // udev's remove events keep the node's name but may lack the USB ids.
  const DeviceProperties removed = {{"ACTION", "remove"}, {"SUBSYSTEM", "tty"}, {"DEVNAME", "/dev/ttyACM1"}};
  const DeviceProperties otherAdded = {{"ACTION", "add"}, {"SUBSYSTEM", "tty"}, {"DEVNAME", "/dev/ttyS0"}};

  auto e = deviceEventFromUdev("add", added, table);
  ASSERT_EQ(e.kind, DeviceEvent::Kind::Connected);
  EXPECT_EQ(e.accessory.devicePath, "/dev/ttyACM1");
  e = deviceEventFromUdev("remove", removed, table);
  ASSERT_EQ(e.kind, DeviceEvent::Kind::Disconnected);
  EXPECT_EQ(e.devicePath, "/dev/ttyACM1");
  EXPECT_EQ(deviceEventFromUdev("add", otherAdded, table).kind, DeviceEvent::Kind::None);
  EXPECT_EQ(deviceEventFromUdev("change", added, table).kind, DeviceEvent::Kind::None);
  EXPECT_EQ(deviceEventFromUdev("remove", {{"SUBSYSTEM", "tty"}}, table).kind, DeviceEvent::Kind::None);
}

TEST(AccessoryDiscovery, EnvironmentEntries) {
  const auto list = accessoriesFromEnvironment("/dev/pts/7=com.a,com.b@Fake TX;bad;/dev/pts/8=;=x;/dev/pts/9=com.c");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].devicePath, "/dev/pts/7");
  EXPECT_EQ(list[0].name, "Fake TX");
  EXPECT_EQ(list[0].protocolStrings, (std::vector<std::string>{"com.a", "com.b"}));
  EXPECT_EQ(list[1].name, "/dev/pts/9");
}

TEST(AccessoryProtocolTableParse, RejectsMalformedTables) {
  for (const char* text : {"[]", "{\"usb\": 3}", "{\"usb\": [{\"vendorId\": \"1\"}]}",
                           "{\"usb\": [{\"vendorId\": \"12345\", \"productId\": \"1\", \"protocols\": []}]}",
                           "{\"usb\": [{\"vendorId\": \"1\", \"productId\": \"1\", \"protocols\": [1]}]}", "{"}) {
    Error error;
    const auto t = AccessoryProtocolTable::parse(text, &error);
    EXPECT_TRUE(t.usbEntries().empty()) << text;
    EXPECT_FALSE(error.description.empty()) << text;
  }
  EXPECT_TRUE(AccessoryProtocolTable::standard().usbEntries().empty() ||
              !AccessoryProtocolTable::standard().usbEntries()[0].protocols.empty());
}

// A pseudo-terminal standing in for the device: the test holds the master end. It is raw from the
// start, so no byte depends on when the session's own raw mode takes hold.
class PtyDevice {
 public:
  PtyDevice() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    termios tio{};
    if (::tcgetattr(master_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(master_, TCSANOW, &tio);
    }
    path_ = ::ptsname(master_);
  }
  ~PtyDevice() { hangUp(); }
  const std::string& path() const { return path_; }
  void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads until `bytes` have arrived whole, or nothing more comes within the hang limit; true when
  // they did. A terminal's number is free to any process once its last owner let it go, and one
  // that still names it (a test beside this one whose device was here before) may write its own
  // frames to it first: those are read past, not taken for the session's.
  bool awaitBytes(const std::string& bytes) {
    while (received_.find(bytes) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, int(testsupport::kHangLimit.count())) <= 0) return false;
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      received_.append(buf, size_t(n));
    }
    received_.erase(0, received_.find(bytes) + bytes.size());
    return true;
  }
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
  std::string received_;  // read and not yet awaited
};

struct EventLog : AccessorySessionDelegate {
  std::vector<std::pair<AccessoryStream, AccessoryStreamEvent>> events;
  std::string received;
  void accessorySessionStreamEvent(AccessorySession& s, AccessoryStream stream, AccessoryStreamEvent e) override {
    events.emplace_back(stream, e);
    if (e == AccessoryStreamEvent::HasBytesAvailable) {
      uint8_t buf[128];
      ssize_t n;
      while ((n = s.read(buf, sizeof buf)) > 0) received.append(reinterpret_cast<char*>(buf), size_t(n));
    }
  }
  bool saw(AccessoryStream stream, AccessoryStreamEvent e) const {
    for (const auto& ev : events)
      if (ev.first == stream && ev.second == e) return true;
    return false;
  }
};

TEST(AccessoryOnPseudoTerminal, AttachReadWriteDetach) {
  PtyDevice device;
  ASSERT_FALSE(device.path().empty());
  NotificationCenter center;
  std::vector<std::string> posted;
  std::vector<Accessory> seen;
  auto onConnect = center.addObserver(kAccessoryDidConnectNotification, nullptr, [&](const Notification& n) {
    posted.push_back(n.name);
    seen.push_back(std::any_cast<Accessory>(n.userObjects.at(kAccessoryKey)));
  });
  auto onDisconnect = center.addObserver(kAccessoryDidDisconnectNotification, nullptr,
                                         [&](const Notification& n) { posted.push_back(n.name); });

  AccessoryManager manager({{}, device.path() + "=com.example.tx@Fake TX", false, &center, {}});
  manager.registerForLocalNotifications();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return posted.size() == 1; }, testsupport::kHangLimit));
  ASSERT_EQ(manager.connectedAccessories().size(), 1u);
  const Accessory accessory = seen.at(0);
  EXPECT_EQ(accessory.name, "Fake TX");
  EXPECT_EQ(manager.connectedAccessoriesSupporting("com.example.earphone").size(), 0u);

  // A session is only for a protocol the accessory declares.
  Error error;
  AccessorySession wrong(accessory, "com.example.tx.other", &error);
  EXPECT_FALSE(wrong.isValid());
  EXPECT_EQ(error.code, 1);

  AccessorySession session(accessory, "com.example.tx", &error);
  ASSERT_TRUE(session.isValid()) << error.description;
  EventLog log;
  session.setDelegate(&log);
  session.open();
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return log.saw(AccessoryStream::Output, AccessoryStreamEvent::HasSpaceAvailable); }, testsupport::kHangLimit));
  EXPECT_TRUE(log.saw(AccessoryStream::Input, AccessoryStreamEvent::OpenCompleted));

  const std::string frame = std::string("\xC4\x05\x00\x00\xFF\x0A", 6);  // raw bytes, no line discipline
  ASSERT_EQ(session.write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()), ssize_t(frame.size()));
  EXPECT_TRUE(device.awaitBytes(frame));

  device.send(std::string("\xCC\x01\x00\x03\x08\x01\x31\x0D", 8));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.received.size() == 8; }, testsupport::kHangLimit));
  EXPECT_EQ(log.received, std::string("\xCC\x01\x00\x03\x08\x01\x31\x0D", 8));
  device.send("more");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.received.size() == 12; }, testsupport::kHangLimit));

  device.hangUp();
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return posted.size() == 2 && log.saw(AccessoryStream::Input, AccessoryStreamEvent::EndEncountered); },
      testsupport::kHangLimit));
  EXPECT_EQ(posted[1], kAccessoryDidDisconnectNotification);
  EXPECT_TRUE(manager.connectedAccessories().empty());
  EXPECT_EQ(session.write(reinterpret_cast<const uint8_t*>("x"), 1), -1);
  session.close();
  manager.unregisterForLocalNotifications();
}

// A connect still queued when the manager goes is not posted to a centre that may be gone too.
TEST(AccessoryOnPseudoTerminal, PostsQueuedAtTheManagersEndAreDropped) {
  PtyDevice device;
  ASSERT_FALSE(device.path().empty());
  int posted = 0;
  {
    auto center = std::make_unique<NotificationCenter>();
    auto token = center->addObserver(kAccessoryDidConnectNotification, nullptr, [&](const Notification&) { ++posted; });
    AccessoryManager manager({{}, device.path() + "=com.example.tx", false, center.get(), {}});
    manager.registerForLocalNotifications();
    ASSERT_EQ(manager.connectedAccessories().size(), 1u);
  }
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(posted, 0);
}

TEST(AccessoryOnPseudoTerminal, AbsentNamedDeviceIsNotListed) {
  NotificationCenter center;
  AccessoryManager manager({{}, "/dev/pts/999999=com.example.tx", false, &center, {}});
  manager.registerForLocalNotifications();
  EXPECT_TRUE(manager.connectedAccessories().empty());
}

// A named device that hung up comes back when its path does (a device unplugged and plugged in
// again): the pseudo-terminal's number is freed by the hang-up and taken again here.
TEST(AccessoryOnPseudoTerminal, NamedDeviceThatHungUpAttachesAgainWhenItsPathComesBack) {
  auto device = std::make_unique<PtyDevice>();
  ASSERT_FALSE(device->path().empty());
  const std::string path = device->path();
  NotificationCenter center;
  std::vector<std::pair<std::string, uint64_t>> posted;
  const auto record = [&](const Notification& n) {
    posted.emplace_back(n.name, std::any_cast<Accessory>(n.userObjects.at(kAccessoryKey)).connectionID);
  };
  auto onConnect = center.addObserver(kAccessoryDidConnectNotification, nullptr, record);
  auto onDisconnect = center.addObserver(kAccessoryDidDisconnectNotification, nullptr, record);
  AccessoryManager manager({{}, path + "=com.example.tx", false, &center, {}});
  manager.registerForLocalNotifications();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return posted.size() == 1; }, testsupport::kHangLimit));

  for (int round = 1; round <= 2; ++round) {
    device.reset();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return posted.size() == size_t(2 * round); }, testsupport::kHangLimit));
    EXPECT_EQ(posted.back().first, kAccessoryDidDisconnectNotification);
    EXPECT_TRUE(manager.connectedAccessories().empty());
    // The lowest free number is handed out next; other terminals taken on the way are held.
    std::vector<std::unique_ptr<PtyDevice>> others;
    while (others.size() < 64) {
      auto next = std::make_unique<PtyDevice>();
      if (next->path() == path) {
        device = std::move(next);
        break;
      }
      if (next->path().empty()) break;
      others.push_back(std::move(next));
    }
    if (!device) GTEST_SKIP() << "another process took " << path << " in between";
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return posted.size() == size_t(2 * round + 1); }, testsupport::kHangLimit))
        << "round " << round;
    EXPECT_EQ(posted.back().first, kAccessoryDidConnectNotification);
    const auto listed = manager.connectedAccessories();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].devicePath, path);
    EXPECT_GT(listed[0].connectionID, posted[2 * round - 2].second);  // a new connection

    // The device that came back carries a session.
    AccessorySession session(listed[0], "com.example.tx");
    ASSERT_TRUE(session.isValid());
    session.open();
    ASSERT_EQ(session.write(reinterpret_cast<const uint8_t*>("\xC4\x01"), 2), 2);
    EXPECT_TRUE(device->awaitBytes(std::string("\xC4\x01", 2)));
    session.close();
  }
  manager.unregisterForLocalNotifications();
}

// Only a terminal is a device: a FIFO swallows the frames (an update "succeeded" with no device)
// and a regular file, or a link to one, is overwritten by them. Neither the manager lists such a
// path nor does a session open it; a terminal is taken, named or reached through links (udev's
// /dev/serial/by-id/... names).
TEST(AccessoryOnPseudoTerminal, OnlyTerminalsAreOpenedAsDevices) {
  PtyDevice terminal;
  ASSERT_FALSE(terminal.path().empty());
  char folderName[] = "/tmp/orvalo-accessory-XXXXXX";
  ASSERT_NE(::mkdtemp(folderName), nullptr);
  const std::string folder = folderName;
  const std::string song = folder + "/song.flac";
  const std::string songBytes = std::string("fLaC\0\0\0\x22", 8) + " the first bytes of a song, kept whole";
  {
    const int fd = ::open(song.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, songBytes.data(), songBytes.size()), ssize_t(songBytes.size()));
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(song.c_str(), (folder + "/song-link").c_str()), 0);
  ASSERT_EQ(::symlink(terminal.path().c_str(), (folder + "/terminal-link").c_str()), 0);
  ASSERT_EQ(::symlink((folder + "/terminal-link").c_str(), (folder + "/link-to-terminal-link").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", (folder + "/fifo-link").c_str()), 0);
  ASSERT_EQ(::symlink((folder + "/absent").c_str(), (folder + "/dangling-link").c_str()), 0);

  struct Case {
    std::string path;
    const char* reason;  // in the session's error; empty: accepted
  };
  const Case cases[] = {
      {folder + "/fifo", "a FIFO, not a terminal"},
      {song, "a regular file, not a terminal"},
      {folder + "/song-link", "a regular file, not a terminal"},
      {folder + "/fifo-link", "a FIFO, not a terminal"},
      {folder + "/dangling-link", "No such file or directory"},
      {folder, "a directory, not a terminal"},
      {"/dev/null", "a character device that is not a terminal"},
      {terminal.path(), ""},
      {folder + "/terminal-link", ""},
      {folder + "/link-to-terminal-link", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    NotificationCenter center;
    AccessoryManager manager({{}, c.path + "=com.example.tx", false, &center, {}});
    manager.registerForLocalNotifications();
    EXPECT_EQ(manager.connectedAccessories().size(), std::string(c.reason).empty() ? 1u : 0u);
    manager.unregisterForLocalNotifications();

    Accessory accessory;
    accessory.devicePath = c.path;
    accessory.protocolStrings = {"com.example.tx"};
    Error error;
    AccessorySession session(accessory, "com.example.tx", &error);
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(session.isValid()) << error.description;
      continue;
    }
    EXPECT_FALSE(session.isValid());
    EXPECT_EQ(error.description, c.path + ": " + c.reason);
    // What a transmitter's open command would have done to the song.
    if (session.isValid()) {
      session.open();
      session.write(reinterpret_cast<const uint8_t*>("\xC4\x00\x00\x20"), 4);
      session.close();
    }
  }
  std::string kept(songBytes.size() + 8, '\0');
  const int fd = ::open(song.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  kept.resize(size_t(std::max<ssize_t>(0, ::read(fd, kept.data(), kept.size()))));
  ::close(fd);
  EXPECT_EQ(kept, songBytes);
  for (const char* name : {"/fifo", "/song-link", "/terminal-link", "/link-to-terminal-link", "/fifo-link",
                           "/dangling-link", "/song.flac"})
    ::unlink((folder + name).c_str());
  ::rmdir(folder.c_str());
}

// A device named by a link, as udev names serial devices (/dev/serial/by-id/...), is attached
// through it; a change to the link's own attributes leaves it attached, and a link made to lead to
// another device (a replug) attaches that one in its place. A second named link, made after the
// first link was touched, marks when the watch has read that change.
TEST(AccessoryOnPseudoTerminal, DeviceNamedByALinkAttachesThroughIt) {
  PtyDevice first, marker, second;
  ASSERT_FALSE(first.path().empty() || marker.path().empty() || second.path().empty());
  char folderName[] = "/tmp/orvalo-by-id-XXXXXX";
  ASSERT_NE(::mkdtemp(folderName), nullptr);
  const std::string folder = folderName;
  const std::string link = folder + "/usb-Maker_TX_1_A1B2-if00";
  const std::string markerLink = folder + "/usb-Maker_TX_1_C3D4-if00";
  ASSERT_EQ(::symlink(first.path().c_str(), link.c_str()), 0);

  NotificationCenter center;
  std::vector<std::pair<std::string, std::string>> posted;  // notification, device path
  const auto record = [&](const Notification& n) {
    posted.emplace_back(n.name, std::any_cast<Accessory>(n.userObjects.at(kAccessoryKey)).devicePath);
  };
  auto onConnect = center.addObserver(kAccessoryDidConnectNotification, nullptr, record);
  auto onDisconnect = center.addObserver(kAccessoryDidDisconnectNotification, nullptr, record);
  AccessoryManager manager({{}, link + "=com.example.tx;" + markerLink + "=com.example.fw", false, &center, {}});
  manager.registerForLocalNotifications();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return posted.size() == 1; }, testsupport::kHangLimit));
  EXPECT_EQ(posted[0], std::make_pair(std::string(kAccessoryDidConnectNotification), link));

  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), now, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(::symlink(marker.path().c_str(), markerLink.c_str()), 0);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return posted.size() >= 2; }, testsupport::kHangLimit));
  ASSERT_EQ(posted.size(), 2u) << "the touched link was detached";
  EXPECT_EQ(posted[1], std::make_pair(std::string(kAccessoryDidConnectNotification), markerLink));

  // The replug: the link now leads to the second device.
  ASSERT_EQ(::symlink(second.path().c_str(), (folder + "/new-link").c_str()), 0);
  ASSERT_EQ(::rename((folder + "/new-link").c_str(), link.c_str()), 0);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return posted.size() == 4; }, testsupport::kHangLimit));
  EXPECT_EQ(posted[2], std::make_pair(std::string(kAccessoryDidDisconnectNotification), link));
  EXPECT_EQ(posted[3], std::make_pair(std::string(kAccessoryDidConnectNotification), link));
  const auto listed = manager.connectedAccessoriesSupporting("com.example.tx");
  ASSERT_EQ(listed.size(), 1u);
  AccessorySession session(listed[0], "com.example.tx");
  ASSERT_TRUE(session.isValid());
  session.open();
  ASSERT_EQ(session.write(reinterpret_cast<const uint8_t*>("\xC4\x02"), 2), 2);
  EXPECT_TRUE(second.awaitBytes(std::string("\xC4\x02", 2)));
  session.close();
  manager.unregisterForLocalNotifications();
  ::unlink(link.c_str());
  ::unlink(markerLink.c_str());
  ::rmdir(folder.c_str());
}

// A channel handed over by the Bluetooth stack (a stream socket) carries a session like a tty:
// raw bytes both ways, and the end once the far side closes.
TEST(AccessoryOnChannel, ReadWriteAndEnd) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Accessory accessory;
  accessory.devicePath = "/org/bluez/hci0/dev_00_11_22_33_44_55";  // no file: the channel is used
  accessory.protocolStrings = {"com.example.tx"};
  accessory.channel = std::make_shared<const AccessoryChannel>(pair[0]);
  const int far = pair[1];

  Error error;
  AccessorySession session(accessory, "com.example.tx", &error);
  ASSERT_TRUE(session.isValid()) << error.description;
  EventLog log;
  session.setDelegate(&log);
  session.open();
  const std::string frame("\xC4\x05\x00\x00\xFF\x0A", 6);
  ASSERT_EQ(session.write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()), ssize_t(frame.size()));
  char got[6] = {};
  ASSERT_EQ(::read(far, got, sizeof got), 6);
  EXPECT_EQ(std::string(got, 6), frame);
  ASSERT_EQ(::write(far, "\xCC\x01\x00\x00", 4), 4);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.received.size() == 4; }, testsupport::kHangLimit));

  // The session's own descriptor outlives the accessory's copies, and the far end's close ends it.
  accessory.channel.reset();
  ::close(far);
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return log.saw(AccessoryStream::Input, AccessoryStreamEvent::EndEncountered); }, testsupport::kHangLimit));
  EXPECT_EQ(session.write(reinterpret_cast<const uint8_t*>("x"), 1), -1);
  session.close();
}

// The udev watch itself, fed by netlink: a child process enters a user and network namespace of
// its own (no root needed), where it may send uevents to the udev group that only its own sockets
// hear, and runs the manager there. The child reports what went wrong through a pipe.
struct ChildOutcome {
  bool skipped = false;
  std::string failure;
};

ChildOutcome runInOwnNetworkNamespace(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {false, "pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string message;
    int code = 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      message = std::string("cannot enter a user and network namespace: ") + std::strerror(errno);
      code = 77;
    } else {
      message = body();
      code = message.empty() ? 0 : 1;
    }
    [[maybe_unused]] auto n = ::write(report[1], message.data(), message.size());
    ::_exit(code);
  }
  ::close(report[1]);
  std::string message;
  char buf[256];
  ssize_t n;
  while ((n = ::read(report[0], buf, sizeof buf)) > 0) message.append(buf, size_t(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return {true, message};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {false, message.empty() ? "the child ended with status " + std::to_string(status) : message};
  return {};
}

// A uevent as the kernel words it: "ACTION@DEVPATH" and KEY=VALUE fields, each ended by a NUL.
bool sendUevent(const std::string& action, const std::vector<std::string>& fields) {
  const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (s < 0) return false;
  std::string devpath;
  for (const auto& f : fields)
    if (f.rfind("DEVPATH=", 0) == 0) devpath = f.substr(8);
  std::string message = action + "@" + devpath;
  message.push_back('\0');
  message += "ACTION=" + action;
  message.push_back('\0');
  for (const auto& f : fields) {
    message += f;
    message.push_back('\0');
  }
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = 2;  // udev's group, where processed events go
  const bool sent = ::sendto(s, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                    ssize_t(message.size());
  ::close(s);
  return sent;
}

TEST(AccessoryUdevWatch, NetlinkEventsAddAndRemoveAccessories) {
  const auto outcome = runInOwnNetworkNamespace([]() -> std::string {
    NotificationCenter center;
    std::vector<std::string> posted;
    std::vector<Accessory> seen;
    auto onConnect = center.addObserver(kAccessoryDidConnectNotification, nullptr, [&](const Notification& n) {
      posted.push_back(n.name);
      seen.push_back(std::any_cast<Accessory>(n.userObjects.at(kAccessoryKey)));
    });
    auto onDisconnect = center.addObserver(kAccessoryDidDisconnectNotification, nullptr,
                                           [&](const Notification& n) { posted.push_back(n.name); });
    AccessoryManager manager({AccessoryProtocolTable::parse(kTableJson), "", true, &center, {}});
    manager.registerForLocalNotifications();
    const std::vector<std::string> tx = {"DEVPATH=/devices/pci0000:00/usb1/1-2/1-2:1.0/tty/ttyACM7", "SUBSYSTEM=tty",
                                         "SEQNUM=41", "DEVNAME=/dev/ttyACM7", "ID_VENDOR_ID=1a2b",
                                         "ID_MODEL_ID=00c3", "ID_VENDOR_ENC=Example\\x20Audio",
                                         "ID_MODEL=TX_1", "ID_SERIAL_SHORT=0042"};
    if (!sendUevent("add", tx)) return "cannot send a uevent";
    if (!RunLoop::main().runUntil([&] { return posted.size() == 1; }, testsupport::kHangLimit))
      return "no connect for the known device";
    const Accessory& a = seen.at(0);
    if (a.devicePath != "/dev/ttyACM7" || a.name != "Transmitter" || a.manufacturer != "Example Audio" ||
        a.serialNumber != "0042" || !a.supportsProtocol("com.example.fw"))
      return "the accessory's fields: " + a.devicePath + ", " + a.name + ", " + a.manufacturer + ", " + a.serialNumber;
    // Another vendor's tty and a device of another subsystem are not accessories.
    sendUevent("add", {"DEVPATH=/devices/usb1/1-3/tty/ttyACM8", "SUBSYSTEM=tty", "SEQNUM=42",
                       "DEVNAME=/dev/ttyACM8", "ID_VENDOR_ID=ffff", "ID_MODEL_ID=00c3"});
    sendUevent("add", {"DEVPATH=/devices/usb1/1-4/sound/card3", "SUBSYSTEM=sound", "SEQNUM=43",
                       "DEVNAME=/dev/snd/controlC3", "ID_VENDOR_ID=1a2b", "ID_MODEL_ID=00c3"});
    sendUevent("remove", {"DEVPATH=/devices/usb1/1-3/tty/ttyACM8", "SUBSYSTEM=tty", "SEQNUM=44",
                          "DEVNAME=/dev/ttyACM8"});
    if (!sendUevent("remove", {tx[0], tx[1], "SEQNUM=45", tx[3]})) return "cannot send a uevent";
    // Events arrive in order: the next post is the known device's going.
    if (!RunLoop::main().runUntil([&] { return posted.size() >= 2; }, testsupport::kHangLimit))
      return "no disconnect for the known device";
    if (posted.at(1) != kAccessoryDidDisconnectNotification || posted.size() != 2)
      return "something other than one disconnect was posted";
    if (!manager.connectedAccessories().empty()) return "the accessory is still listed";
    manager.unregisterForLocalNotifications();
    return {};
  });
  if (outcome.skipped) GTEST_SKIP() << outcome.failure;
  EXPECT_EQ(outcome.failure, "");
}

}  // namespace
