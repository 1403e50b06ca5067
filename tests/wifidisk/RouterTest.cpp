// The device's Wi-Fi settings commands against the fake device: request texts, reply parsing
// with required and optional members, device errors, and the state the fake keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wifidisk/WifiDiskSessionFixture.h"
#include "wifidisk/router/DmRouter.h"

namespace {

using Reply = FakeWifiDisk::TcpReply;
using namespace fakejson;

// The fixture connects in SetUp, so each test starts logged in, with the login's frames already
// recorded. Should that connect fail, the ASSERT there makes GoogleTest skip the test body.
class WifiDiskRouter : public WifiDiskSessionFixture {
 protected:
  void SetUp() override {
    WifiDiskSessionFixture::SetUp();
    ASSERT_EQ(connect(), 0);
  }
  // Puts a fixed reply in place of the one the fake would build from its state. Commands not set
  // this way still get the fake's own answers, so one test can mix both.
  void answer(int cmd, const std::string& text) { fake.setTcpReply(cmd, Reply::send(FakeWifiDisk::frame(text))); }
  // Calling back() needs at least one recorded frame, which the connect in SetUp provides.
  std::string lastRequest() const { return tcpFrames().back().text; }
};

// Empty data leaves the data member out altogether, which is not the same as passing "[]". For
// instance reply(21, "") gives {"header":{"cmd":21,"error":0}}. The data text is pasted in as it
// is, so it must already be valid JSON.
std::string reply(int cmd, const std::string& data, int error = 0) {
  return R"({"header":{"cmd":)" + std::to_string(cmd) + R"(,"error":)" + std::to_string(error) + "}" +
         (data.empty() ? "" : R"(,"data":)" + data) + "}";
}

// A missing required member, a device error or missing data must leave the caller's record as it
// was, while the device's own error number is returned unchanged. An over-long ssid is no failure:
// 80 characters are cut to 63 and the call still returns 0.
TEST_F(WifiDiskRouter, WifiSettingsParseTable) {
  struct Case {
    const char* what;
    std::string reply;
    int result;
    std::string ssid, password, addr;
    int wifiType;  // an absent optional member keeps the caller's value
  };
  const std::vector<Case> cases = {
      {"all members", reply(21, R"([{"mac":"m","ssid":"AP","wifi_password":"pw","encrypt":"WPA2","disabled":1,"wifi_type":2,"addr":"10.0.0.1"}])"),
       0, "AP", "pw", "10.0.0.1", 2},
      {"required only", reply(21, R"([{"mac":"m","ssid":"AP","wifi_password":"pw","encrypt":"WPA2"}])"), 0, "AP", "pw", "", 9},
      {"no encrypt", reply(21, R"([{"mac":"m","ssid":"AP","wifi_password":"pw"}])"), -1, "untouched", "", "", 9},
      {"device error 5", reply(21, R"([{"mac":"m","ssid":"AP","wifi_password":"pw","encrypt":"x"}])", 5), 5, "untouched", "", "", 9},
      {"no data", reply(21, ""), -1, "untouched", "", "", 9},
      {"over-long ssid", reply(21, R"([{"mac":"m","ssid":")" + std::string(80, 's') + R"(","wifi_password":"pw","encrypt":"e"}])"),
       0, std::string(63, 's'), "pw", "", 9},
  };
  for (const Case& c : cases) {
    answer(21, c.reply);
    // A fresh record for each case keeps values of an earlier reply from passing as this one's. No
    // reply in the table holds "untouched" or 9, so finding them afterwards proves the member was
    // not written.
    DmWifiInfo info;
    info.ssid = "untouched";
    info.wifi_type = 9;
    EXPECT_EQ(DM_RouterGetWifiSetting(ctx, &info), c.result) << c.what;
    EXPECT_EQ(info.ssid, c.ssid) << c.what;
    EXPECT_EQ(info.wifi_password, c.password) << c.what;
    EXPECT_EQ(info.addr, c.addr) << c.what;
    EXPECT_EQ(info.wifi_type, c.wifiType) << c.what;
  }
}

// Mode 0 still sends command 22 and returns 0, but with an empty data array; modes 1 and 2 carry
// the settings object.
TEST_F(WifiDiskRouter, SetWifiSendsOneObjectOnlyForTheTwoModes) {
  DmWifiInfo info;
  info.ssid = "Disk/AP";
  info.encrypt = "WPA2";
  info.tkip_aes = "aes";
  info.wifi_password = "pass-1";
  info.disabled = 1;
  info.wifi_type = 0;
  EXPECT_EQ(DM_RouterSetWifiSetting(ctx, &info), 0);
  EXPECT_EQ(lastRequest(), R"({ "data": [ ], "header": { "cmd": 22, "session": "fake-session-0001", "seq": 0, "error": 0 } })");
  info.wifi_type = 1;
  EXPECT_EQ(DM_RouterSetWifiSetting(ctx, &info), 0);
  // Requests are compared as whole texts, so member order, spacing and the escaped slash all
  // count: the ssid Disk/AP goes out as Disk\/AP. The integer disabled = 1 is sent as the JSON
  // value true.
  EXPECT_EQ(lastRequest(),
            R"({ "data": [ { "wifi_type": 1, "disabled": true, "ssid": "Disk\/AP", "encrypt": "WPA2", "tkip_aes": "aes", )"
            R"("wifi_password": "pass-1" } ], "header": { "cmd": 22, "session": "fake-session-0001", "seq": 0, "error": 0 } })");
  // Reading back through the client shows that the fake kept the settings: the slash comes back
  // unescaped and disabled is the integer 1 again.
  DmWifiInfo read;
  ASSERT_EQ(DM_RouterGetWifiSetting(ctx, &read), 0);
  EXPECT_EQ(read.ssid, "Disk/AP");
  EXPECT_EQ(read.disabled, 1);
  info.disabled = 0;
  info.wifi_type = 2;
  EXPECT_EQ(DM_RouterSetWifiSetting(ctx, &info), 0);
  EXPECT_NE(lastRequest().find(R"("disabled": false)"), std::string::npos);
  EXPECT_EQ(DM_RouterSetWifiSetting(ctx, nullptr), -1);
}

TEST_F(WifiDiskRouter, JoinedNetworkIsReportedOnceTheDeviceHasJoined) {
  DmRemoteApInfo ap;
  ap.ssid = "Home";
  ap.password = "home-pass";
  ap.mac = "aa:bb";
  ap.channel = 11;
  ap.tkip_aes = "aes";
  ap.encrypt = "WPA2";
  ASSERT_EQ(DM_RouterSetRemoteAP(ctx, &ap), 0);
  EXPECT_EQ(lastRequest(),
            R"({ "data": [ { "ssid": "Home", "password": "home-pass", "mac": "aa:bb", "channel": 11, "tkip_aes": "aes", )"
            R"("encrypt": "WPA2" } ], "header": { "cmd": 24, "session": "fake-session-0001", "seq": 0, "error": 0 } })");
  // The fake reports the join on the second read after the set, so these two reads must stay in
  // this order with no other read of the remote AP between them.
  DmRemoteApInfo first;
  first.ssid = "stale";
  ASSERT_EQ(DM_RouterGetRemoteAP(ctx, &first), 0);
  EXPECT_EQ(first.is_connect, 0);
  EXPECT_EQ(first.ssid, "stale") << "not joined yet: only is_connect is filled";
  DmRemoteApInfo joined;
  ASSERT_EQ(DM_RouterGetRemoteAP(ctx, &joined), 0);
  EXPECT_EQ(joined.is_connect, 1);
  EXPECT_EQ(joined.ssid, "Home");
  EXPECT_EQ(joined.password, "home-pass");
  EXPECT_EQ(joined.channel, 11);
  // The gateway was not part of the request, so this value can only come from the device's reply.
  EXPECT_EQ(joined.gateway, "192.168.1.1");

  // A reply that says it is connected must also carry the password, or the whole read fails.
  answer(23, reply(23, R"([{"is_connect":1,"mac":"m","ssid":"s","encrypt":"e","tkip_aes":"t"}])"));
  DmRemoteApInfo noPassword;
  EXPECT_EQ(DM_RouterGetRemoteAP(ctx, &noPassword), -1);
  answer(23, reply(23, R"([{"ssid":"s"}])"));
  EXPECT_EQ(DM_RouterGetRemoteAP(ctx, &noPassword), -1) << "is_connect is required";
}

// The record flag and the password are chosen separately, so a test can build an entry that claims
// to be remembered yet lacks its password. scanEntry(3, 1, true) gives ssid "net3" with password
// "p3".
std::string scanEntry(int i, int record, bool password) {
  std::string e = R"({"ssid":"net)" + std::to_string(i) + R"(","mac":"m","channel":1,"encrypt":"e","tkip_aes":"t","wifi_signal":50,"record":)" +
                  std::to_string(record);
  if (password) e += R"(,"password":"p)" + std::to_string(i) + R"(")";
  return e + "}";
}

// One bad entry fails the whole list: in the third case the first network is complete, yet the
// call returns -1 and count keeps its preset -7. Too many entries are no error; 150 are cut to
// 100.
TEST_F(WifiDiskRouter, ScanListTable) {
  std::string many = "[";
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 150; ++i) many += (i ? "," : "") + scanEntry(i, 0, false);
#pragma GCC diagnostic pop
  many += "]";
  struct Case {
    const char* what;
    std::string data;
    int result, count;
  };
  const std::vector<Case> cases = {
      {"150 networks fill 100", many, 0, 100},
      {"remembered with its password", "[" + scanEntry(0, 1, true) + "," + scanEntry(1, 0, false) + "]", 0, 2},
      {"remembered without a password", "[" + scanEntry(0, 0, false) + "," + scanEntry(1, 1, false) + "]", -1, -7},
      {"a member missing", R"([{"ssid":"x"}])", -1, -7},
      {"none", "[]", 0, 0},
  };
  for (const Case& c : cases) {
    answer(28, reply(28, c.data));
    DmScanList list;
    list.count = -7;
    EXPECT_EQ(DM_RouterGetRemoteAPList(ctx, &list), c.result) << c.what;
    EXPECT_EQ(list.count, c.count) << c.what;
    // The entries are checked against count only after a success, since on failure count still
    // holds the -7 marker.
    if (c.result == 0) {
      EXPECT_EQ(list.entries.size(), size_t(c.count)) << c.what;
    }
  }
  answer(28, reply(28, "[" + scanEntry(3, 1, true) + "]"));
  DmScanList list;
  ASSERT_EQ(DM_RouterGetRemoteAPList(ctx, &list), 0);
  EXPECT_EQ(list.entries[0].password, "p3");
  EXPECT_EQ(list.entries[0].wifi_signal, 50);
}

TEST_F(WifiDiskRouter, FirmwareRepliesAndAReplyOfAnotherCommand) {
  std::string version;
  ASSERT_EQ(DM_RouterGetFwVersion(ctx, &version), 0);
  EXPECT_EQ(version, "2.1.7");
  // The version is cut to 31 characters, so 40 come back as 31 with result 0.
  answer(52, reply(52, R"([{"fw_version":")" + std::string(40, 'v') + R"("}])"));
  ASSERT_EQ(DM_RouterGetFwVersion(ctx, &version), 0);
  EXPECT_EQ(version, std::string(31, 'v'));

  answer(54, reply(54, R"([{"customCode":"C"}])"));
  DmOtaInfo ota;
  EXPECT_EQ(DM_RouterGetOtaInfo(ctx, &ota), -1) << "versionCode is required";
  answer(54, reply(54, R"([{"customCode":"C","versionCode":"V"}])"));
  // The record is reset so that the version_flag of 0 checked below cannot be a leftover of the
  // failed read.
  ota = DmOtaInfo{};
  EXPECT_EQ(DM_RouterGetOtaInfo(ctx, &ota), 0);
  EXPECT_EQ(ota.versionCode, "V");
  EXPECT_EQ(ota.version_flag, 0);

  // A reply naming another command is read by that command's row, never into this record.
  answer(21, reply(52, R"([{"fw_version":"9"}])"));
  DmWifiInfo wifi;
  wifi.ssid = "kept";
  EXPECT_EQ(DM_RouterGetWifiSetting(ctx, &wifi), 0);
  EXPECT_EQ(wifi.ssid, "kept");
  // The reply is held to the rules of the command it names: the entry lacks fw_version, so command
  // 21 fails although the reply before it, also naming 52, gave 0.
  answer(21, reply(52, R"([{}])"));
  EXPECT_EQ(DM_RouterGetWifiSetting(ctx, &wifi), -1) << "52's row needs fw_version";
}

TEST_F(WifiDiskRouter, WrongSessionIsTheDevicesError) {
  // Only the client's copy of the session id changes, so the request still goes out and the
  // refusal 10001 comes from the device, passed on as the result.
  ctx.connection.session = "forged";
  std::string version;
  EXPECT_EQ(DM_RouterGetFwVersion(ctx, &version), 10001);
}

}  // namespace
