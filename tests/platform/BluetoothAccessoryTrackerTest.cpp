/*
 * Replays what a Bluetooth stack would report to BluetoothAccessoryTracker and compares the
 * tracker's reactions with an expected list of lines. Small helpers build the steps, and runSteps
 * feeds them to a new tracker whose callbacks write to one shared log, so the order of asks,
 * additions and removals is checked along with their content. The protocol table, parsed from
 * JSON, decides which service a device is asked for and how its accessory is named. The remaining
 * tests look at the fields of the finished Accessory and at how the table reads service ids and
 * turns down malformed entries.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/accessory/BluetoothAccessoryTracker.h"

using namespace platform;

namespace {

// The full lower-case form is what the tracker passes to its ask callback, whatever form the
// device or the table used, so expected lines are built from these constants.
constexpr const char* kSpp = "00001101-0000-1000-8000-00805f9b34fb";
constexpr const char* kOther = "0000aaaa-0000-1000-8000-00805f9b34fb";
// Neither table in these tests lists this service, so a device offering it alone is not asked for
// a channel.
constexpr const char* kAudio = "0000110b-0000-1000-8000-00805f9b34fb";

// The two entries differ on purpose in form and content: a short id with a name, then a full
// upper-case id without one, whose accessory is named after the device. Their order matters, since
// the first entry that matches wins.
AccessoryProtocolTable trackerTable() {
  return AccessoryProtocolTable::parse(R"({"bluetooth": [
    {"service": "0x1101", "protocols": ["com.example.tx"], "name": "Transmitter"},
    {"service": "0000AAAA-0000-1000-8000-00805F9B34FB", "protocols": ["com.example.ep"]}]})");
}

// Gives the tracker a channel on a real descriptor without any Bluetooth. The far end is closed at
// once, so no data will ever arrive, and the result is null if the socket pair cannot be made.
std::shared_ptr<const AccessoryChannel> openChannel() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  ::close(pair[1]);
  return std::make_shared<const AccessoryChannel>(pair[0]);
}

// One step the stack reports, and what the tracker then did, as lines:
// "ask PATH SERVICE", "add PATH NAME PROTOCOL", "remove PATH", and "refused" for a channel refused.
struct Step {
  // The kind decides which of the other fields count: update is read for Change only, service for
  // Channel only, and Reset does not even use the path.
  enum Kind { Change, Remove, Channel, Release, Failed, Reset } kind;
  std::string path;
  BluetoothDeviceUpdate update;
  std::string service;
};

// These builders fill Step by position, so their braces must follow the order of its members:
// kind, path, update, service.
Step change(std::string path, BluetoothDeviceUpdate u) { return {Step::Change, std::move(path), std::move(u), {}}; }
Step channel(std::string path, std::string service) { return {Step::Channel, std::move(path), {}, std::move(service)}; }
Step removed(std::string path) { return {Step::Remove, std::move(path), {}, {}}; }
Step released(std::string path) { return {Step::Release, std::move(path), {}, {}}; }
Step failed(std::string path) { return {Step::Failed, std::move(path), {}, {}}; }
Step stackGone() { return {Step::Reset, {}, {}, {}}; }

// A full report, with every field the tests use set. The address and name are fixed, and
// AccessoryCarriesTheDeviceAndItsChannel expects exactly these values back.
BluetoothDeviceUpdate device(std::vector<std::string> uuids, bool connected, std::string alias = "") {
  BluetoothDeviceUpdate u;
  u.address = "00:11:22:33:44:55";
  u.name = "TX-1";
  u.alias = alias;
  u.uuids = std::move(uuids);
  u.connected = connected;
  return u;
}
// A partial report: fields left unset keep what the tracker learnt before. A device first seen
// with its services but not connected is therefore asked for as soon as this says true.
BluetoothDeviceUpdate connectedOnly(bool connected) {
  BluetoothDeviceUpdate u;
  u.connected = connected;
  return u;
}
// The counterpart for services: the connection state is left alone, so a device already connected
// is matched again with its new list.
BluetoothDeviceUpdate uuidsOnly(std::vector<std::string> uuids) {
  BluetoothDeviceUpdate u;
  u.uuids = std::move(uuids);
  return u;
}

// Runs the steps on a tracker of its own, so no state passes from one case to the next. The
// callbacks hold a reference to log, which is declared first and so outlives the tracker. They
// have to run within the calls themselves, because the log is returned right after the last step.
std::vector<std::string> runSteps(const std::vector<Step>& steps, const AccessoryProtocolTable& table = trackerTable()) {
  std::vector<std::string> log;
  BluetoothAccessoryTracker tracker(
      table, {[&](const std::string& p, const std::string& s) { log.push_back("ask " + p + " " + s); },
                       [&](Accessory a) {
                         // A dash stands for an empty protocol list, where at(0) would throw, and
                         // the suffix shows that the accessory came without a channel.
                         log.push_back("add " + a.devicePath + " " + a.name + " " +
                                       (a.protocolStrings.empty() ? std::string("-") : a.protocolStrings.at(0)) +
                                       (a.channel ? "" : " (no channel)"));
                       },
                       [&](const std::string& p) { log.push_back("remove " + p); }});
  for (const auto& s : steps) {
    switch (s.kind) {
      case Step::Change: tracker.deviceChanged(s.path, s.update); break;
      case Step::Remove: tracker.deviceRemoved(s.path); break;
      case Step::Channel:
        // The line comes from the return value and not from a callback, so it follows whatever the
        // tracker logged during the call.
        if (!tracker.channelOpened(s.path, s.service, openChannel())) log.push_back("refused");
        break;
      case Step::Release: tracker.channelReleased(s.path); break;
      case Step::Failed: tracker.connectFailed(s.path); break;
      case Step::Reset: tracker.reset(); break;
    }
  }
  return log;
}

const std::string A = "/org/bluez/hci0/dev_A";
const std::string B = "/org/bluez/hci0/dev_B";
// Built from A and kSpp during initialization, which runs from top to bottom within a file, so A
// has to stay above these two.
const std::string sppAsk = "ask " + A + " " + kSpp;
const std::string sppAdd = "add " + A + " Transmitter com.example.tx";

TEST(BluetoothAccessoryTracker, AddAndRemoveDecisions) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  // Some traces: a repeated report while a request is pending adds no second ask. After
  // connectFailed, the next report of a connected device asks again, and so does a reconnection,
  // which makes three asks. A second channel logs a removal before the new addition. When the
  // stack goes, A is removed but B, which had no accessory yet, leaves no line; B's later channel
  // is refused because the device is forgotten.
  const Case cases[] = {
      {"a connected device offering the service is asked once, its channel becomes the accessory",
       {change(A, device({kAudio, kSpp}, true)), change(A, device({kAudio, kSpp}, true)), channel(A, kSpp)},
       {sppAsk, sppAdd}},
      {"services compare in any case and form", {change(A, device({"00001101-0000-1000-8000-00805F9B34FB"}, true)),
                                                  channel(A, "1101")},
       {sppAsk, sppAdd}},
      {"a device without a known service is never asked", {change(A, device({kAudio}, true)), channel(A, kAudio)},
       {"refused"}},
      {"a device that is not connected is asked when it connects",
       {change(A, device({kSpp}, false)), change(A, connectedOnly(true))}, {sppAsk}},
      {"services learnt after the connection still match", {change(A, device({}, true)), change(A, uuidsOnly({kSpp}))},
       {sppAsk}},
      {"the table's first service wins", {change(A, device({kOther, kSpp}, true))}, {sppAsk}},
      {"the entry without a name takes the device's alias",
       {change(A, device({kOther}, true, "Kitchen")), channel(A, kOther)},
       {"ask " + A + " " + kOther, "add " + A + " Kitchen com.example.ep"}},
      {"a channel for an unknown device is refused", {channel(B, kSpp)}, {"refused"}},
      {"a channel for a service the device does not offer is refused",
       {change(A, device({kOther}, true)), channel(A, kSpp)}, {"ask " + A + " " + kOther, "refused"}},
      {"a channel for a disconnected device is refused", {change(A, device({kSpp}, false)), channel(A, kSpp)},
       {"refused"}},
      {"disconnecting removes the accessory and the next connection asks again",
       {change(A, device({kSpp}, true)), channel(A, kSpp), change(A, connectedOnly(false)),
        change(A, connectedOnly(true))},
       {sppAsk, sppAdd, "remove " + A, sppAsk}},
      {"a removed device's accessory goes", {change(A, device({kSpp}, true)), channel(A, kSpp), removed(A)},
       {sppAsk, sppAdd, "remove " + A}},
      {"a released channel removes the accessory once, the device's disconnection adds nothing",
       {change(A, device({kSpp}, true)), channel(A, kSpp), released(A), change(A, connectedOnly(false)), removed(A)},
       {sppAsk, sppAdd, "remove " + A}},
      {"a second channel replaces the first", {change(A, device({kSpp}, true)), channel(A, kSpp), channel(A, kSpp)},
       {sppAsk, sppAdd, "remove " + A, sppAdd}},
      {"a failed request is made again at the next connection only",
       {change(A, device({kSpp}, true)), failed(A), change(A, device({kSpp}, true)), change(A, connectedOnly(false)),
        change(A, connectedOnly(true))},
       {sppAsk, sppAsk, sppAsk}},
      {"when the stack goes every accessory goes, and its devices are forgotten",
       {change(A, device({kSpp}, true)), change(B, device({kSpp}, true)), channel(A, kSpp), stackGone(),
        channel(B, kSpp), change(A, device({kSpp}, true))},
       {sppAsk, "ask " + B + " " + kSpp, sppAdd, "remove " + A, "refused", sppAsk}},
      {"a device that never had an accessory goes quietly", {change(A, device({kSpp}, false)), removed(A), removed(A)},
       {}},
  };
  // Whole logs are compared, so an unexpected extra callback fails a case just as a missing one
  // does, and an empty list demands silence.
  for (const auto& c : cases) EXPECT_EQ(runSteps(c.steps), c.expected) << c.what;
}

// Devices the table knows only by the name they report: reached through the serial port, after any
// service the table knows by its id; one that speaks no protocol is the accessory while connected.
TEST(BluetoothAccessoryTracker, DevicesKnownByName) {
  // The first and last entries have no service and match by name; an empty protocol list is
  // accepted in such an entry.
  const auto table = AccessoryProtocolTable::parse(R"({"bluetooth": [
    {"name": "VX-T47", "manufacturer": "brevant", "protocols": ["jp.co.brevant.vxt7"]},
    {"service": "aaaa", "protocols": ["com.example.ep"], "name": "Known by id"},
    {"name": "Interactive Headphone", "protocols": []}]})");
  ASSERT_EQ(table.bluetoothEntries().size(), 3u);
  // The serial port appears although no entry names its id: the entry known by name and speaking a
  // protocol brings it in.
  EXPECT_EQ(table.bluetoothServices(), (std::vector<std::string>{kSpp, kOther}));
  // Replaces the fixed name from device(), since the name a device reports is what these entries
  // match.
  const auto named = [](std::string name, std::vector<std::string> uuids, bool connected) {
    BluetoothDeviceUpdate u = device(std::move(uuids), connected);
    u.name = std::move(name);
    return u;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  // In the second case the device lists the serial port first and its name matches the first
  // entry, yet the id from the second entry wins. VX-T470 shows that the whole name must match,
  // not just its beginning. For the headphone, the repeated report while connected adds nothing;
  // only the disconnection and the next connection leave further lines.
  const Case cases[] = {
      {"a device of the name offering the serial port is asked for it and becomes the accessory",
       {change(A, named("VX-T47", {kAudio, kSpp}, true)), channel(A, kSpp)},
       {sppAsk, "add " + A + " VX-T47 jp.co.brevant.vxt7"}},
      {"a service known by its id goes before the name",
       {change(A, named("VX-T47", {kSpp, kOther}, true)), channel(A, kOther)},
       {"ask " + A + " " + kOther, "add " + A + " Known by id com.example.ep"}},
      {"without the serial port a device of the name is never asked", {change(A, named("VX-T47", {kAudio}, true))}, {}},
      {"another name is not asked, and its serial channel is refused",
       {change(A, named("VX-T470", {kSpp}, true)), channel(A, kSpp)}, {"refused"}},
      {"a device that speaks nothing is the accessory while connected, without a channel",
       {change(A, named("Interactive Headphone", {kAudio}, true)), change(A, connectedOnly(true)),
        change(A, connectedOnly(false)), change(A, connectedOnly(true))},
       {"add " + A + " Interactive Headphone - (no channel)", "remove " + A,
        "add " + A + " Interactive Headphone - (no channel)"}},
      {"a serial channel to a device that speaks nothing is refused",
       {change(A, named("Interactive Headphone", {kSpp}, true)), channel(A, kSpp)},
       {"add " + A + " Interactive Headphone - (no channel)", "refused"}},
  };
  for (const auto& c : cases) EXPECT_EQ(runSteps(c.steps, table), c.expected) << c.what;

  std::vector<Accessory> added;
  // The ask and remove callbacks are left empty although the next report calls for an ask, so the
  // tracker has to cope with callbacks that are not set.
  BluetoothAccessoryTracker tracker(table, {{}, [&](Accessory a) { added.push_back(std::move(a)); }, {}});
  tracker.deviceChanged(A, named("VX-T47", {kSpp}, true));
  // The short id is enough for a device that reported the full one, as both are compared in
  // canonical form.
  ASSERT_TRUE(tracker.channelOpened(A, "1101", openChannel()));
  ASSERT_EQ(added.size(), 1u);
  // The manufacturer can come only from the table entry, as the report built here does not set
  // one.
  EXPECT_EQ(added[0].manufacturer, "brevant");
  EXPECT_EQ(added[0].modelNumber, "VX-T47");
}

// Each field has its own source: the serial number is the device's address, the model number its
// reported name, and the display name comes from the table, which goes before the alias "Living
// room".
TEST(BluetoothAccessoryTracker, AccessoryCarriesTheDeviceAndItsChannel) {
  std::vector<Accessory> added;
  BluetoothAccessoryTracker tracker(trackerTable(), {{}, [&](Accessory a) { added.push_back(std::move(a)); }, {}});
  tracker.deviceChanged(A, device({kSpp}, true, "Living room"));
  const auto ch = openChannel();
  ASSERT_TRUE(tracker.channelOpened(A, kSpp, ch));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].devicePath, A);
  // Compares pointers, so the accessory must carry the very channel object that was handed in.
  EXPECT_EQ(added[0].channel, ch);
  EXPECT_EQ(added[0].serialNumber, "00:11:22:33:44:55");
  EXPECT_EQ(added[0].modelNumber, "TX-1");
  EXPECT_EQ(added[0].name, "Transmitter");
  EXPECT_EQ(added[0].protocolStrings, std::vector<std::string>{"com.example.tx"});
}

TEST(AccessoryProtocolTableBluetooth, ServicesInEveryForm) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Four or eight hex digits, with or without 0x in the short form, expand to the full lower-case
  // id. Whatever does not fit gives an empty string: three digits, a letter that is not hex, an
  // underscore in place of a dash, or one digit too many.
  const Case cases[] = {
      {"1101", kSpp},
      {"0x1101", kSpp},
      {"00001101", kSpp},
      {"00001101-0000-1000-8000-00805F9B34FB", kSpp},
      {"0000110b-0000-1000-8000-00805f9b34fb", kAudio},
      {"", ""},
      {"110", ""},
      {"11g1", ""},
      {"00001101-0000-1000-8000_00805f9b34fb", ""},
      {"00001101-0000-1000-8000-00805f9b34fb0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AccessoryProtocolTable::canonicalServiceUuid(c.text), c.canonical) << c.text;

  const auto table = trackerTable();
  ASSERT_EQ(table.bluetoothEntries().size(), 2u);
  // The JSON has this id in upper case; parsing stores it in canonical form, which is what lookups
  // compare with.
  EXPECT_EQ(table.bluetoothEntries()[1].service, kOther);
  // findBluetooth takes the short form too and answers null for a service that no entry has.
  EXPECT_NE(table.findBluetooth("1101"), nullptr);
  EXPECT_EQ(table.findBluetooth("110b"), nullptr);
}

TEST(AccessoryProtocolTableBluetooth, RejectsMalformedEntries) {
  // An entry needs a service or a name that is not empty. An explicitly empty protocol list passes
  // only without a service, and leaving the list out is an error even then. 4353 equals 0x1101,
  // but a service must be given as text.
  const char* bad[] = {
      R"({"bluetooth": {}})",
      R"({"bluetooth": [{"protocols": ["a"]}]})",
      R"({"bluetooth": [{"name": "", "protocols": ["a"]}]})",
      R"({"bluetooth": [{"service": "1101", "name": "TX", "protocols": []}]})",
      R"({"bluetooth": [{"name": "TX"}]})",
      R"({"bluetooth": [{"service": "not-a-uuid", "protocols": ["a"]}]})",
      R"({"bluetooth": [{"service": "1101", "protocols": []}]})",
      R"({"bluetooth": [{"service": "1101", "protocols": [""]}]})",
      R"({"bluetooth": [{"service": 4353, "protocols": ["a"]}]})",
      R"({"bluetooth": ["1101"]})",
  };
  for (const char* text : bad) {
    Error error;
    const auto t = AccessoryProtocolTable::parse(text, &error);
    // One bad entry leaves no Bluetooth entries at all, and the error says why.
    EXPECT_TRUE(t.bluetoothEntries().empty()) << text;
    EXPECT_FALSE(error.description.empty()) << text;
  }
}

}  // namespace
