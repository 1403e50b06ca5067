// What a device's reply may cost: each command takes a reply up to the length its kind needs and
// refuses a longer one before reading it, and no reply is parsed into a tree larger than the parse
// budget, however short its text.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "wifidisk/WifiDiskSessionFixture.h"
#include "wifidisk/file/FileClient.h"
#include "wifidisk/router/DmRouter.h"
#include "wifidisk/transport/WifiDiskExchange.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

using Reply = FakeWifiDisk::TcpReply;

// The reply text {"pad":"x...x",<members>} made exactly `length` bytes long.
std::string paddedTo(size_t length, const std::string& members) {
  const std::string head = R"({"pad":")";
  const std::string tail = "\"," + members + "}";
  return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

// An array of n empty objects: 3 bytes of text each, about 800 bytes of tree each once parsed.
std::string emptyObjects(size_t n) {
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) text += i ? ",{}" : "{}";
  return text + "]";
}

// A login answered with 16 MiB (the most a frame may hold) is refused after its length field:
// the session id and version in it are not taken, the log says why, and the connect goes on
// without them (the device then refuses the function list for want of a session id).
TEST_F(WifiDiskSessionFixture, ALoginReplyOfTheLargestFrameIsRefusedUnread) {
  const std::string members =
      R"("header":{"cmd":2,"seq":0,"error":0},"data":[{"session":"huge-session"},{"ver":"6.6"},)"
      R"({"statusFlag":31},{"funcListFlag":1},{"databaseSign":7}])";
  fake.setTcpReply(2, Reply::send(FakeWifiDisk::frame(paddedTo(kDmTcpMaxFrameBytes, members))));
  std::vector<std::string> errors;
  std::mutex errorsMutex;
  dm_set_log_sink([&](std::string_view line) {
    std::lock_guard lock(errorsMutex);
    if (line.find("[ERROR]") != std::string_view::npos) errors.emplace_back(line);
  });
  const int rc = connect();
  dm_set_log_sink(nullptr);
  EXPECT_EQ(rc, FakeWifiDisk::DeviceState{}.sessionError);
  EXPECT_EQ(ctx.connection.session, "");
  EXPECT_EQ(ctx.connection.version, "");
  bool told = false;
  for (const std::string& line : errors)
    told = told || line.find("reply to cmd 2 refused: longer than its 16384 bytes") != std::string::npos;
  EXPECT_TRUE(told);
}

class WifiDiskReplyCaps : public WifiDiskSessionFixture {
 protected:
  void SetUp() override {
    WifiDiskSessionFixture::SetUp();
    ASSERT_EQ(connect(), 0);
  }
};

// A command and the value it read, "" when it read none.
struct CappedCommand {
  const char* what;
  int cmd;
  std::string members;  // of a good reply
  size_t cap;
  int refused;  // the command's result past its cap
  std::function<int(dm_service_ctx&, std::string* read)> run;
  std::string read;  // what a good reply gives
};

std::vector<CappedCommand> cappedCommands() {
  return {
      {"version", 1, R"("header":{"cmd":1,"error":0},"data":[{"ver":"9.9"}])", kDmCommandReplyMaxBytes,
       DM_ERR_TOO_LARGE, [](dm_service_ctx& ctx, std::string* read) { return DM_GetClientVersion(ctx, read); }, "9.9"},
      {"named ports", 4, R"("header":{"cmd":4,"error":0},"data":[{"name":"music","port":2000}])",
       kDmCommandReplyMaxBytes, DM_ERR_TOO_LARGE,
       [](dm_service_ctx& ctx, std::string* read) {
         DmNamedPortList ports;
         const int rc = DM_GetNamedPorts(ctx, &ports);
         if (rc == 0 && ports.count > 0) *read = ports.ports[0].name;
         return rc;
       },
       "music"},
      {"status", 16, R"("header":{"cmd":16,"error":0},"data":[{"status":4,"statusCode":2}])", kDmCommandReplyMaxBytes,
       DM_ERR_TOO_LARGE,
       [](dm_service_ctx& ctx, std::string* read) {
         DmClientStatus status{-1, -1};
         const int rc = DM_GetClientStatus(ctx, &status);
         if (status.status >= 0) *read = std::to_string(status.status);
         return rc;
       },
       "4"},
      {"the device's Wi-Fi", 21,
       R"("header":{"cmd":21,"error":0},"data":[{"mac":"m","ssid":"Padded","wifi_password":"p","encrypt":"WPA2"}])",
       kDmCommandReplyMaxBytes, DM_ERR_TOO_LARGE,
       [](dm_service_ctx& ctx, std::string* read) {
         DmWifiInfo wifi;
         const int rc = DM_RouterGetWifiSetting(ctx, &wifi);
         *read = wifi.ssid;
         return rc;
       },
       "Padded"},
      {"the networks seen", 28,
       R"("header":{"cmd":28,"error":0},"data":[{"ssid":"Home","mac":"m","channel":6,"encrypt":"WPA2",)"
       R"("tkip_aes":"aes","wifi_signal":70,"record":0}])",
       kDmScanReplyMaxBytes, DM_ERR_TOO_LARGE,
       [](dm_service_ctx& ctx, std::string* read) {
         DmScanList scan;
         const int rc = DM_RouterGetRemoteAPList(ctx, &scan);
         if (!scan.entries.empty()) *read = scan.entries[0].ssid;
         return rc;
       },
       "Home"},
      {"storage", 100,
       R"("header":{"cmd":100,"error":0},"data":[{"displayName":"Card","path":"/Card","size":100,"avSize":50}])",
       kDmFileReplyMaxBytes, DM_FILE_ERR_TOO_LARGE,
       [](dm_service_ctx& ctx, std::string* read) {
         DiskList disks;
         const int rc = dmFGetStorage(ctx, &disks, nullptr);
         if (!disks.empty()) *read = disks.front().name;
         return rc;
       },
       "Card"},
      {"exists", 104, R"("header":{"cmd":104,"error":0},"data":[{"status":1}])", kDmFileReplyMaxBytes,
       DM_FILE_ERR_TOO_LARGE, [](dm_service_ctx& ctx, std::string*) { return dmFIsExisted(ctx, "/SD/a.flac"); }, ""},
  };
}

// A good reply as long as the command's cap is read; one byte more is refused unread, and the
// command's record stays as it was.
TEST_F(WifiDiskReplyCaps, EachCommandTakesRepliesUpToItsCapAndRefusesALongerOne) {
  for (const CappedCommand& c : cappedCommands()) {
    SCOPED_TRACE(c.what);
    fake.setTcpReply(c.cmd, Reply::send(FakeWifiDisk::frame(paddedTo(c.cap, c.members))));
    std::string read;
    EXPECT_EQ(c.run(ctx, &read), 0);
    EXPECT_EQ(read, c.read);

    fake.setTcpReply(c.cmd, Reply::send(FakeWifiDisk::frame(paddedTo(c.cap + 1, c.members))));
    read.clear();
    EXPECT_EQ(c.run(ctx, &read), c.refused);
    EXPECT_EQ(read, "");
    fake.clearTcpReply(c.cmd);
  }
}

// Replies within their caps whose trees would cost more than the budget: a scan with a member of
// empty objects beside its networks, and a listing page with one among its members. Both are
// refused unparsed, and their records stay as they were.
TEST_F(WifiDiskReplyCaps, ReplyTreesOverTheBudgetAreRefusedUnparsed) {
  const std::string heavy = emptyObjects(20000);  // 60 KB of text, about 16 MB of tree
  fake.setTcpReply(28, Reply::send(FakeWifiDisk::frame(
                           R"({"header":{"cmd":28,"error":0},"pad":)" + heavy +
                           R"(,"data":[{"ssid":"Home","mac":"m","channel":6,"encrypt":"WPA2","tkip_aes":"aes",)"
                           R"("wifi_signal":70,"record":0}]})")));
  DmScanList scan;
  scan.count = -1;
  EXPECT_EQ(DM_RouterGetRemoteAPList(ctx, &scan), -1);
  EXPECT_EQ(scan.count, -1);
  EXPECT_TRUE(scan.entries.empty());

  fake.setTcpReply(DM_FILE_LIST, Reply::send(FakeWifiDisk::frame(
                                     R"({"header":{"cmd":101,"error":0},"data":{"count":1,"totalCount":1,"pad":)" +
                                     heavy + R"(,"filelist":[{"size":1,"data":1,"isFolder":0,"name":"a.flac"}]}})")));
  FileListRecord list;
  EXPECT_EQ(dmFGetList(ctx, "/SD", 0, &list), DM_FILE_ERR_TOO_LARGE);
  EXPECT_TRUE(list.nodes.empty());
}

// The estimate behind the budget: a text's bytes plus a weight per object, array and member.
TEST(WifiDiskJsonBudget, TextsAreCostedByTheTreeTheyMake) {
  const auto numbers = [](size_t n) {
    std::string text = "[1";
    for (size_t i = 1; i < n; ++i) text += ",1";
    return text + "]";
  };
  struct Case {
    const char* what;
    std::string text;
    bool parsed;
  };
  const std::vector<Case> cases = {
      {"6000 empty objects, 18 KB", emptyObjects(6000), true},
      {"8000 empty objects, 24 KB", emptyObjects(8000), false},
      {"a text of 4 MB", "\"" + std::string(4u << 20, 'x') + "\"", true},
      {"a text of 9 MB", "\"" + std::string(9u << 20, 'x') + "\"", false},
      {"objects inside a text cost nothing", "[\"" + emptyObjects(8000) + "\"]", true},
      {"escaped quotes do not end a text", "\"\\\"" + emptyObjects(8000) + "\"", true},
      {"a million numbers, 2 MB", numbers(1000000), false},
      {"ten thousand numbers", numbers(10000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dm_json_cost(c.text) <= kDmJsonParseBudgetBytes, c.parsed);
    EXPECT_EQ(dm_json_parse(c.text) != nullptr, c.parsed);
  }
  // The value at the start alone is costed, as it alone is parsed.
  EXPECT_LT(dm_json_cost("{} " + emptyObjects(8000)), 2048u);
  EXPECT_LT(dm_json_cost("12, " + emptyObjects(8000)), 2048u);
}

}  // namespace
