// The client service and the session against the fake device: connect sequence and its failures,
// the session file, disconnect, a second start, no session id or pass phrase in any log line, and
// the client commands no screen issues (1, 4, 8, 14, 16).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "support/TestSupport.h"
#include "wifidisk/router/DmRouter.h"
#include "wifidisk/session/DmClient.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/WifiDiskSessionFixture.h"

namespace {

using State = FakeWifiDisk::DeviceState;

// Connect is four commands in a fixed order: 2 logs in, 15 asks for the function list, 54 for the
// firmware information and 17 registers the status listener. The login's reply issues the session
// id that the three later headers carry.
TEST_F(WifiDiskSessionFixture, ConnectSendsLoginFunctionListFirmwareAndListenerInOrder) {
  ASSERT_EQ(connect(), 0);
  EXPECT_EQ(tcpCommands(), (std::vector<int>{2, 15, 54, 17}));
  const auto frames = tcpFrames();
  // No session file yet: the login names no session.
  EXPECT_EQ(frames[0].text,
            R"({ "data": [ { "username": "", "password": "", "deviceType": 1, "deviceUuid": "FAKE-0001", )"
            R"("deviceName": "Fake Disk" } ], "header": { "cmd": 2, "seq": 0, "error": 0 } })");
  EXPECT_EQ(frames[1].text, R"({ "header": { "cmd": 15, "session": "fake-session-0001", "seq": 0, "error": 0 } })");
  EXPECT_EQ(frames[2].text, R"({ "header": { "cmd": 54, "session": "fake-session-0001", "seq": 0, "error": 0 } })");
  // The status port is known only at run time, so the expected text is put together here. The same
  // port and the flag 31 must then turn up in the fake's state, which shows the registration was
  // understood.
  EXPECT_EQ(frames[3].text, R"({ "data": [ { "port": )" + std::to_string(statusPort()) +
                                R"(, "statusFlag": 31 } ], "header": { "cmd": 17, "session": "fake-session-0001", "seq": 0, "error": 0 } })");
  EXPECT_EQ(fake.state().statusPort, statusPort());
  EXPECT_EQ(fake.state().statusFlag, 31);

  EXPECT_EQ(readFile(kit / "session.json"), R"({"session":"fake-session-0001","device":"|FAKE-0001|127.0.0.2"})");
  struct stat info {};
  ASSERT_EQ(::stat((kit / "session.json").c_str(), &info), 0);
  // The mask 0777 drops the file type bits from st_mode and leaves the permissions to compare with
  // 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the session id is readable by its owner only";
  EXPECT_EQ(ctx.connection.deviceIp, "127.0.0.2");
  EXPECT_EQ(ctx.connection.functionList, 0x3ff);
  EXPECT_EQ(ctx.connection.version, "1.0");
  EXPECT_EQ(ctx.connection.statusChangeFlag, 31);
  EXPECT_EQ(ctx.connection.funcListFlag, 1);
  EXPECT_EQ(ctx.databaseSeq, 7);
  EXPECT_EQ(ctx.firmware.name, "FAKE");
  EXPECT_EQ(ctx.firmware.version, "2.1.7");
  EXPECT_EQ(ctx.firmware.versionFlag, 1);
  // The result is a status code and not a truth value: 0 means connected and -1 means not
  // connected.
  EXPECT_EQ(dmIsConnected(ctx), 0);
}

TEST_F(WifiDiskSessionFixture, StoredSessionIsOfferedAtLoginOnlyToItsOwnDevice) {
  dmStopService(ctx);
  // The file is written while the service is stopped, so that the start below finds it. The
  // unnamed stream is destroyed at the end of this statement, which flushes and closes the file
  // before the start.
  std::ofstream(kit / "session.json") << R"({"session":"fake-session-0001","device":"|FAKE-0001|127.0.0.2"})";
  ASSERT_EQ(dmStartService(ctx), 0);
  ASSERT_EQ(connect(), 0);
  // The login header places the session between seq and error, whereas commands such as 15 put it
  // before seq. The search is for exact text, so that order matters.
  EXPECT_NE(tcpFrames()[0].text.find(R"("header": { "cmd": 2, "seq": 0, "session": "fake-session-0001", "error": 0 })"),
            std::string::npos)
      << tcpFrames()[0].text;
}

// Whatever device connects next, at another address or under another id, never sees the id the
// first one issued: not at its login, not in any later command; nor does a file naming no device
// hand its id to anyone.
TEST_F(WifiDiskSessionFixture, ASessionIdNeverReachesAnotherDevice) {
  ASSERT_EQ(connect(), 0);
  dmDisconnectDevice(ctx);
  // The second fake listens at another loopback address but on the first one's command port,
  // because the cases below change only the address and the id in the connect parameters.
  FakeWifiDisk::Options options;
  options.address = "127.0.0.3";
  options.commandPort = fake.commandPort();
  FakeWifiDisk other(options);
  other.withState([](State& s) { s.issuedSession = "other-session-0002"; });
  struct Case {
    const char* what;
    std::string ip, id;
    FakeWifiDisk* device;
  };
  const Case cases[] = {{"another address", "127.0.0.3", "FAKE-0001", &other},
                        {"another id at the same address", "127.0.0.2", "FAKE-9999", &fake}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first device's id, stored as it was when the program last ran.
    dmStopService(ctx);
    std::ofstream(kit / "session.json", std::ios::trunc) << R"({"session":"fake-session-0001","device":"|FAKE-0001|127.0.0.2"})";
    ASSERT_EQ(dmStartService(ctx), 0);
    // The device is made to issue a different id, so any sighting of fake-session-0001 from here
    // on can only come from what the client had stored.
    c.device->withState([](State& s) { s.issuedSession = "its-own-session-0003"; });
    const size_t seen = c.device->frames().size();
    DmConnectParams params = connectParams();
    params.device.ip = c.ip;
    params.device.device_id = c.id;
    // The result is not checked, since the test is about what was sent. The ASSERT_GT below makes
    // sure frames did arrive, so the loop cannot pass by looking at nothing.
    dmConnectDevice(params, ctx);
    const auto frames = c.device->frames();
    ASSERT_GT(frames.size(), seen);
    // The search covers the raw bytes of every new frame and does not filter by kind, so frames
    // other than TCP commands are included.
    for (size_t i = seen; i < frames.size(); ++i)
      EXPECT_EQ(frames[i].bytes.find("fake-session-0001"), std::string::npos) << frames[i].text;
    dmDisconnectDevice(ctx);
  }
  dmStopService(ctx);
  // This file has a session id but no device member, so it cannot be matched to any device and its
  // id must not be offered.
  std::ofstream(kit / "session.json", std::ios::trunc) << R"({"session":"fake-session-0001"})";
  ASSERT_EQ(dmStartService(ctx), 0);
  // Here the fake issues the very id that is in the file. After the login the client rightly
  // carries it, which is why the loop below looks only at command 2.
  fake.withState([](State& s) { s.issuedSession = "fake-session-0001"; });
  const size_t seen = fake.frames().size();
  connect();
  const auto frames = fake.frames();
  for (size_t i = seen; i < frames.size(); ++i) {
    if (frames[i].cmd == 2) {
      EXPECT_EQ(frames[i].bytes.find("fake-session-0001"), std::string::npos) << frames[i].text;
    }
  }
}

// Each case names the commands expected on the wire: a refusal ends the sequence at the refused
// command, and its error number becomes the result of connect. The login is the exception, as its
// failure alone does not stop the sequence.
TEST_F(WifiDiskSessionFixture, ConnectFailuresStopAtTheirStep) {
  struct Case {
    const char* what;
    std::function<void(FakeWifiDisk::DeviceState&)> change;
    int result;
    std::vector<int> commands;
  };
  // The order of the cases matters. The first one leaves the client with a session, so in the
  // second, where the login is refused with 9, connect goes on to command 15 with that stored id.
  // The device now expects "other", so the result is 10001 from command 15 and not 9 from the
  // login.
  const std::vector<Case> cases = {
      {"login without databaseSign: the session counts", [](State& s) { s.loginOmit = {4}; }, 0, {2, 15, 54, 17}},
      {"login refused, stored session refused too", [](State& s) { s.errors[2] = 9; s.issuedSession = "other"; },
       10001, {2, 15}},
      {"function list refused", [](State& s) { s.errors[15] = 5; }, 5, {2, 15}},
      {"firmware information refused", [](State& s) { s.errors[54] = 12; }, 12, {2, 15, 54}},
      {"listener registration refused", [](State& s) { s.errors[17] = 3; }, 3, {2, 15, 54, 17}},
  };
  for (const Case& c : cases) {
    // The whole state is reset before the case's change, so errors set for one case do not carry
    // over to the next.
    fake.withState([&](State& s) { s = FakeWifiDisk::DeviceState{}; c.change(s); });
    // The fake keeps frames from earlier cases too, so the count taken here marks where this
    // connect begins.
    const size_t before = fake.frames().size();
    EXPECT_EQ(connect(), c.result) << c.what;
    std::vector<int> sent;
    const auto frames = fake.frames();
    for (size_t i = before; i < frames.size(); ++i)
      if (frames[i].tcp) sent.push_back(frames[i].cmd);
    EXPECT_EQ(sent, c.commands) << c.what;
  }
}

// The login reports -1 when the sign is missing, but by then it has already stored the session in
// the connection and in the file. That is what lets the full connect in the table above go on and
// succeed with the same reply.
TEST_F(WifiDiskSessionFixture, LoginWithoutDatabaseSignKeepsTheSessionAndFails) {
  fake.withState([](State& s) { s.loginOmit = {4}; });
  DmConnectParams params = connectParams();
  // The login is called directly here, without the connect that would otherwise set the address
  // and port, so the test fills them in first.
  ctx.connection.deviceIp = "127.0.0.2";
  ctx.connection.clientPort = fake.commandPort();
  EXPECT_EQ(DM_LoginHidisk(params, ctx), -1);
  EXPECT_EQ(ctx.connection.session, "fake-session-0001");
  EXPECT_EQ(readFile(kit / "session.json"), R"({"session":"fake-session-0001","device":"|FAKE-0001|127.0.0.2"})");
}

TEST_F(WifiDiskSessionFixture, DisconnectLogsOutAndLaterCommandsSendNothing) {
  ASSERT_EQ(connect(), 0);
  EXPECT_EQ(dmDisconnectDevice(ctx), 0);
  // This snapshot serves twice: its last frame is the logout, and its size is the count that must
  // not grow after the later commands. The logout names the session in its data and not in its
  // header.
  const auto frames = tcpFrames();
  EXPECT_EQ(frames.back().text,
            R"({ "data": [ { "session": "fake-session-0001" } ], "header": { "cmd": 3, "seq": 0, "error": 0 } })");
  EXPECT_FALSE(fake.state().loggedIn);
  EXPECT_TRUE(ctx.connection.deviceIp.empty());
  EXPECT_TRUE(ctx.connection.version.empty());
  EXPECT_EQ(ctx.connection.funcListFlag, 0);
  EXPECT_EQ(ctx.connection.session, "fake-session-0001") << "kept for the next login";
  EXPECT_EQ(dmIsConnected(ctx), -1);
  // With the connection cleared both commands return -1 on the client's side. The frame count at
  // the end tells this apart from a refusal by the device.
  int flags = 0;
  EXPECT_EQ(dmRGetFuncList(ctx, &flags), -1);
  std::string version;
  EXPECT_EQ(DM_RouterGetFwVersion(ctx, &version), -1);
  EXPECT_EQ(tcpFrames().size(), frames.size()) << "nothing reached the device";
}

// The fixture has already started the service, so the first start here is the second one. It must
// return -1 and leave the counter at 1, while stopping is repeatable and returns 0 both times.
TEST_F(WifiDiskSessionFixture, SecondStartIsRefusedAndAStoppedServiceStartsAgain) {
  EXPECT_EQ(dmStartService(ctx), -1);
  EXPECT_EQ(ctx.startCounter, 1);
  EXPECT_EQ(dmStopService(ctx), 0);
  EXPECT_EQ(ctx.startCounter, 0);
  EXPECT_EQ(dmStopService(ctx), 0) << "stopping a stopped service";
  EXPECT_EQ(dmStartService(ctx), 0);
  // Both files exist after a start, with all their settings at 0.
  EXPECT_EQ(readFile(kit / "sort.json"), R"({"sort_type":0,"sort_reverse":0})");
  EXPECT_EQ(readFile(kit / "hide.json"), R"({"hide_type":0})");
}

// The listeners' receives and the heartbeat's pause wait for an hour here: a stop that waited
// them out would never end within the bound. Twice, since each start has a wake of its own.
TEST_F(WifiDiskSessionFixture, StopWakesTheListenersInsteadOfWaitingThemOut) {
  // The service is stopped before its timeouts are changed, so the starts in the loop run with the
  // new values. 3600000 ms is one hour.
  ASSERT_EQ(dmStopService(ctx), 0);
  ctx.config.listenTimeoutMs = 3600000;
  ctx.config.cycleMs = 3600000;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(dmStartService(ctx), 0);
    // The stop runs on a thread of its own so that this one can put a time limit on it. Twenty
    // seconds is generous for a wake but far below the hour the waits would take.
    auto stopped = std::async(std::launch::async, [this] { return dmStopService(ctx); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 0);
  }
  ASSERT_EQ(dmStartService(ctx), 0);  // for the fixture's own stop
}

// Debug lines included: they are the ones that speak of replies.
TEST_F(WifiDiskSessionFixture, NoSessionIdOrPassPhraseReachesTheLog) {
  // The debug setting outlives this test, so its value is saved here and put back at the end.
  const bool debug = dm_log_debug();
  dm_set_log_debug(true);
  std::vector<std::string> lines;
  std::mutex linesMutex;
  // The service's listeners run beside the test and may log at the same time, so each line is
  // added under the lock. The line arrives as a view and is copied into a string, because it is
  // read long after the call.
  dm_set_log_sink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  // The scan entry is marked as remembered and carries a password, so the scan reply itself brings
  // a secret the log must not show.
  fake.withState([](State& s) {
    s.scan = {fakejson::Value(fakejson::Object{{"ssid", "Home"}, {"mac", "m"}, {"channel", 6}, {"encrypt", "WPA2"},
                                               {"tkip_aes", "aes"}, {"wifi_signal", 70}, {"record", 1},
                                               {"password", "home-secret-9"}})};
  });
  ASSERT_EQ(connect(), 0);
  DmWifiInfo wifi;
  EXPECT_EQ(DM_RouterGetWifiSetting(ctx, &wifi), 0);
  DmScanList scan;
  EXPECT_EQ(DM_RouterGetRemoteAPList(ctx, &scan), 0);
  DmRemoteApInfo ap;
  ap.ssid = "Home";
  ap.password = "join-secret-5";
  EXPECT_EQ(DM_RouterSetRemoteAP(ctx, &ap), 0);
  wifi.wifi_password = "new-ap-secret";
  EXPECT_EQ(DM_RouterSetWifiSetting(ctx, &wifi), 0);
  EXPECT_EQ(dmDisconnectDevice(ctx), 0);
  // The sink refers to local variables of this test, and the service is still running after the
  // disconnect. It has to be removed before those variables go away, and before the lines are read
  // without the lock.
  dm_set_log_sink(nullptr);
  dm_set_log_debug(debug);
  // Without any captured line the search below would pass without having checked anything.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines)
    for (const char* secret : {"fake-session-0001", "ap-secret-1", "home-secret-9", "join-secret-5", "new-ap-secret"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// By default the kit writes its errors only; its debug lines (several at every start and connect)
// only once asked for.
TEST_F(WifiDiskSessionFixture, DebugLinesAreWrittenOnlyWhenAskedFor) {
  const bool debug = dm_log_debug();
  std::vector<std::string> lines;
  std::mutex linesMutex;
  dm_set_log_sink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  // Returns which level tags occurred since the last call and empties the list, so each round is
  // judged by its own lines only.
  const auto levels = [&] {
    std::lock_guard lock(linesMutex);
    std::set<std::string> seen;
    for (const std::string& line : lines)
      for (const char* level : {"[DEBUG]", "[ERROR]"})
        if (line.find(level) != std::string::npos) seen.insert(level);
    lines.clear();
    return seen;
  };
  // This reply is well framed but is not JSON, so command 16 fails in both rounds. That gives each
  // round an error line, and the round without debug shows that errors are still written.
  fake.setTcpReply(16, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame("<html>")));
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    dm_set_log_debug(on);
    // The service is running at this point, and a start would be refused with -1, so it is stopped
    // first. The debug setting is changed before the stop, so the lines of the stop belong to the
    // new round.
    dmStopService(ctx);
    ASSERT_EQ(dmStartService(ctx), 0);
    ASSERT_EQ(connect(), 0);
    DmClientStatus status;
    EXPECT_EQ(DM_GetClientStatus(ctx, &status), -1);
    const std::set<std::string> expected = on ? std::set<std::string>{"[DEBUG]", "[ERROR]"} : std::set<std::string>{"[ERROR]"};
    EXPECT_EQ(levels(), expected);
  }
  dm_set_log_sink(nullptr);
  dm_set_log_debug(debug);
}

// What the client commands 1, 4 and 16 fill; anything else in them means a failed command wrote.
struct ClientResults {
  // The starting values are ones the tests' replies do not contain, so any write by a failed
  // command can be seen.
  std::string version = "kept";
  // The function is called on the spot because only count is to differ from the default, and a
  // member initializer has no room for a separate assignment.
  DmNamedPortList portList = [] {
    DmNamedPortList list;
    list.count = -1;
    return list;
  }();
  DmClientStatus status{-1, -1};
  // Commands 8 and 14 are not given this record, so for them the check holds whatever they do;
  // their effect shows in the fake's state instead.
  bool untouched() const { return version == "kept" && portList.count == -1 && status.status == -1 && status.statusCode == -1; }
};

using ClientCommand = std::function<int(dm_service_ctx&, ClientResults&)>;

// Maps each command number to a call with one common signature, so tests can loop over all of them
// or pick one by number. The map is built on first use and returned as const; a test that needs
// more commands takes a copy.
const std::map<int, ClientCommand>& clientCommands() {
  static const std::map<int, ClientCommand> commands = {
      {1, [](dm_service_ctx& ctx, ClientResults& r) { return DM_GetClientVersion(ctx, &r.version); }},
      {4, [](dm_service_ctx& ctx, ClientResults& r) { return DM_GetNamedPorts(ctx, &r.portList); }},
      {8, [](dm_service_ctx& ctx, ClientResults&) { return DM_SendUserPassword(ctx, "admin", "pa/ss"); }},
      {14, [](dm_service_ctx& ctx, ClientResults&) { return DM_ClientCommand14(ctx); }},
      {16, [](dm_service_ctx& ctx, ClientResults& r) { return DM_GetClientStatus(ctx, &r.status); }},
  };
  return commands;
}

// Unlike the router fixture this one does not connect by itself, because one of its tests needs a
// client that has never logged in.
class WifiDiskClientCommands : public WifiDiskSessionFixture {
 protected:
  // The lookup with at() throws for a number that is not in the map, so a mistyped command cannot
  // pass unnoticed.
  int run(int cmd, ClientResults& results) { return clientCommands().at(cmd)(ctx, results); }
  std::string lastText() const { return tcpFrames().back().text; }
};

TEST_F(WifiDiskClientCommands, SendTheirRequestsAndReadTheirReplies) {
  // The state is set before the connect, and the values differ from the defaults so that the
  // results below must come from the replies.
  fake.withState([](State& s) {
    s.version = "3.2.1";
    s.status = 2;
    s.statusCode = 17;
  });
  struct Case {
    int cmd;
    std::string request;
  };
  // The place of the session differs by command and is checked as text: 1 and 4 put it last in the
  // header, 14 and 16 put it right after cmd, and 8 sends none.
  const std::vector<Case> cases = {
      {1, R"({ "header": { "cmd": 1, "seq": 0, "error": 0, "session": "fake-session-0001" } })"},
      {4, R"({ "header": { "cmd": 4, "seq": 0, "error": 0, "session": "fake-session-0001" } })"},
      {8, R"({ "data": [ { "username": "admin", "password": "pa\/ss" } ], "header": { "cmd": 8, "seq": 0, "error": 0 } })"},
      {14, R"({ "header": { "cmd": 14, "session": "fake-session-0001", "seq": 0, "error": 0 } })"},
      {16, R"({ "header": { "cmd": 16, "session": "fake-session-0001", "seq": 0, "error": 0 } })"},
  };
  ASSERT_EQ(connect(), 0);
  // One record can serve all the cases, since each command that fills it writes a different
  // member.
  ClientResults results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(run(c.cmd, results), 0);
    EXPECT_EQ(lastText(), c.request);
  }
  EXPECT_EQ(results.version, "3.2.1");
  // This has to be an ASSERT, as the lines below index the ports and must not run on a shorter
  // list.
  ASSERT_EQ(results.portList.count, 2);
  EXPECT_EQ(results.portList.ports[0].name, "client");
  EXPECT_EQ(results.portList.ports[0].port, 13111);
  EXPECT_EQ(results.portList.ports[1].name, "file");
  EXPECT_EQ(results.portList.ports[1].port, 13112);
  EXPECT_EQ(results.status.status, 2);
  EXPECT_EQ(results.status.statusCode, 17);
  // Command 14 fills nothing on the client's side, so its arrival is checked by the fake's
  // counter. The password arrives as pa/ss, with the escape of the request undone.
  const State device = fake.state();
  EXPECT_EQ(device.username, "admin");
  EXPECT_EQ(device.password, "pa/ss");
  EXPECT_EQ(device.command14Count, 1);
}

// Before any login the client holds no session id: 1 and 4 then send none at all.
TEST_F(WifiDiskClientCommands, VersionAndPortsNameNoSessionWhenThereIsNone) {
  // No connect has run, so the address and port it would set are filled in by hand.
  ctx.connection.deviceIp = fake.address();
  ctx.connection.clientPort = fake.commandPort();
  ClientResults results;
  EXPECT_EQ(run(1, results), 0);
  EXPECT_EQ(lastText(), R"({ "header": { "cmd": 1, "seq": 0, "error": 0 } })");
  EXPECT_EQ(results.version, "1.0");
  EXPECT_EQ(run(4, results), 0);
  EXPECT_EQ(lastText(), R"({ "header": { "cmd": 4, "seq": 0, "error": 0 } })");
  EXPECT_EQ(results.portList.count, 2);
}

TEST_F(WifiDiskClientCommands, RefusalsAndRepliesWithoutTheirValuesLeaveTheRecordAlone) {
  ASSERT_EQ(connect(), 0);
  for (const auto& [cmd, command] : clientCommands()) {
    SCOPED_TRACE(cmd);
    // The error depends on the command, for example 54 for command 14 and 56 for command 16, so a
    // result mixed up with another command's would be noticed. The capture makes a copy because
    // C++17 does not let a lambda capture a structured binding directly.
    fake.withState([cmd = cmd](State& s) { s.errors[cmd] = 40 + cmd; });
    ClientResults results;
    EXPECT_EQ(command(ctx, results), 40 + cmd);
    EXPECT_TRUE(results.untouched());
    fake.withState([cmd = cmd](State& s) { s.errors.erase(cmd); });
  }

  struct Case {
    const char* what;
    int cmd;
    std::string reply;
  };
  // All these replies carry error 0, so the -1 comes from the client's own reading of them. In
  // "port without its number" the first port is complete, and the record must still stay
  // untouched, so a partly read list may not be handed over.
  const std::vector<Case> cases = {
      {"version without ver", 1, R"({"header":{"cmd":1,"error":0},"data":[{"version":"1.0"}]})"},
      {"version without data", 1, R"({"header":{"cmd":1,"error":0}})"},
      {"version answered as the function list", 1, R"({"header":{"cmd":15,"error":0},"data":[{"statusFlag":3}]})"},
      {"ports without data", 4, R"({"header":{"cmd":4,"error":0}})"},
      {"port without its number", 4, R"({"header":{"cmd":4,"error":0},"data":[{"name":"a","port":1},{"name":"b"}]})"},
      {"port without its name", 4, R"({"header":{"cmd":4,"error":0},"data":[{"port":1}]})"},
      {"ports answered as the version", 4, R"({"header":{"cmd":1,"error":0},"data":[{"ver":"9"}]})"},
      {"status without statusCode", 16, R"({"header":{"cmd":16,"error":0},"data":[{"status":1}]})"},
      {"status without status", 16, R"({"header":{"cmd":16,"error":0},"data":[{"statusCode":1}]})"},
      {"status answered as the ports", 16, R"({"header":{"cmd":4,"error":0},"data":[{"name":"a","port":1}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.setTcpReply(c.cmd, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame(c.reply)));
    ClientResults results;
    EXPECT_EQ(run(c.cmd, results), -1);
    EXPECT_TRUE(results.untouched());
    // The fixed reply is removed after each case so that it does not answer later requests for
    // this command.
    fake.clearTcpReply(c.cmd);
  }
}

// A reply naming another command answers nothing asked: a login reply would hand over its
// session id and version, a function list reply would pass for the command's success. Each is
// -1 and leaves the record and the connection as they were, the login itself included.
TEST_F(WifiDiskClientCommands, RepliesNamingAnotherCommandFailAndChangeNothing) {
  ASSERT_EQ(connect(), 0);
  struct Reply {
    const char* what;
    int cmd;  // the command it names
    std::string text;
  };
  // The login reply is filled with values that differ from the connection's, such as version 6.6.6
  // against 1.0 and databaseSign 99 against 7, so taking over any of them would show below.
  const std::vector<Reply> replies = {
      {"a login reply", 2, R"({"header":{"cmd":2,"seq":0,"error":0,"session":"intruder-0002"},"data":[)"
                        R"({"session":"intruder-0001"},{"ver":"6.6.6"},{"statusFlag":1},{"funcListFlag":0},)"
                        R"({"databaseSign":99}]})"},
      {"a function list reply", 15, R"({"header":{"cmd":15,"error":0},"data":[{"statusFlag":3}]})"},
      {"a refusal of another command", 17, R"({"header":{"cmd":17,"error":5}})"},
  };
  // The shared map is const, so login and logout are added to a copy. That makes seven commands,
  // and with three replies and one skipped pair, the login reply to the login itself, 20
  // combinations run.
  std::map<int, ClientCommand> commands = clientCommands();
  commands[2] = [this](dm_service_ctx& c, ClientResults&) { return DM_LoginHidisk(connectParams(), c); };
  commands[3] = [](dm_service_ctx& c, ClientResults&) { return DM_LogoutHidisk(c); };
  for (const Reply& reply : replies) {
    for (const auto& [cmd, command] : commands) {
      if (cmd == reply.cmd) continue;
      SCOPED_TRACE(std::string(reply.what) + " to " + std::to_string(cmd));
      fake.setTcpReply(cmd, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame(reply.text)));
      ClientResults results;
      // The refusal carries error 5, but since it names command 17 the result must be -1 and not
      // 5.
      EXPECT_EQ(command(ctx, results), -1);
      EXPECT_TRUE(results.untouched());
      EXPECT_EQ(ctx.connection.session, "fake-session-0001");
      EXPECT_EQ(ctx.connection.version, "1.0");
      EXPECT_EQ(ctx.connection.statusChangeFlag, 31);
      EXPECT_EQ(ctx.connection.databaseSign, 7);
      fake.clearTcpReply(cmd);
    }
  }
  // The file is compared once at the end: none of the wrong replies, those to login and logout
  // included, may have changed the stored session.
  EXPECT_EQ(readFile(kit / "session.json"), R"({"session":"fake-session-0001","device":"|FAKE-0001|127.0.0.2"})");
}

// A named port is a TCP port: 1-65535. A reply naming one outside that range fails whole.
TEST_F(WifiDiskClientCommands, NamedPortsOutsideTheirRangeFailTheCommand) {
  ASSERT_EQ(connect(), 0);
  struct Case {
    int64_t port;
    int result;
  };
  // The values sit on both sides of each limit: 0 and 65536 fail, 1 and 65535 pass. The last
  // failing one is 8589934592, more than a 32-bit int can hold; the cast comes before the shift
  // because shifting a 32-bit int by 33 is undefined.
  const Case cases[] = {{0, -1}, {-1, -1}, {65536, -1}, {int64_t(1) << 33, -1}, {1, 0}, {65535, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    fake.withState([&](State& s) {
      // The first port is always valid, so a bad second one shows that the whole reply is refused
      // and the good entry is not kept.
      s.namedPorts = {fakejson::Value(fakejson::Object{{"name", "client"}, {"port", 13111}}),
                      fakejson::Value(fakejson::Object{{"name", "odd"}, {"port", c.port}})};
    });
    ClientResults results;
    EXPECT_EQ(run(4, results), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(results.untouched());
    } else {
      ASSERT_EQ(results.portList.count, 2);
      EXPECT_EQ(results.portList.ports[1].port, c.port);
    }
  }
}

// The list holds eight ports: a longer reply keeps its first eight and reads nothing past them,
// names cut to their field; an empty one is an empty list.
TEST_F(WifiDiskClientCommands, NamedPortsKeepTheFirstEight) {
  ASSERT_EQ(connect(), 0);
  const std::string longName(40, 'n');
  fake.withState([&](State& s) {
    s.namedPorts.clear();
    // Only the eighth port, index 7, gets the 40-character name, so the cut to 31 is checked in
    // the last place of the list.
    for (int i = 0; i < 8; ++i)
      s.namedPorts.push_back(fakejson::Object{{"name", i == 7 ? longName : "p" + std::to_string(i)}, {"port", 2000 + i}});
    s.namedPorts.push_back(fakejson::Object{{"name", "ninth"}});  // unread, so its gap does not count
    s.namedPorts.push_back(fakejson::Object{{"name", "tenth"}, {"port", 3000}});
  });
  ClientResults results;
  ASSERT_EQ(run(4, results), 0);
  ASSERT_EQ(results.portList.count, 8);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(results.portList.ports[size_t(i)].name, "p" + std::to_string(i));
    EXPECT_EQ(results.portList.ports[size_t(i)].port, 2000 + i);
  }
  EXPECT_EQ(results.portList.ports[7].name, std::string(31, 'n'));
  EXPECT_EQ(results.portList.ports[7].port, 2007);

  // The same record is used again on purpose: count has to go from 8 to 0, which shows that an
  // empty reply is a success that overwrites the old list.
  fake.withState([](State& s) { s.namedPorts.clear(); });
  ASSERT_EQ(run(4, results), 0);
  EXPECT_EQ(results.portList.count, 0);
}

}  // namespace
