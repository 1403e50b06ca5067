// The status listener against the fake device: state changes and their answers, copy progress,
// search results, malformed notifications, and notifications from a stranger on another address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "wifidisk/WifiDiskSessionFixture.h"

namespace {

using namespace std::chrono_literals;

// Values are copied out of the context while the callback runs, because the context's disk list is
// empty again afterwards. Each disk becomes one string of name, file system and free bytes, such
// as "SD exfat 12000000000".
struct Seen {
  int kind = 0;
  DmPowerRecord power;
  int diskFolderState = 0;
  std::vector<std::string> disks;
};

class WifiDiskStatus : public WifiDiskSessionFixture {
 protected:
  // The callback is installed before connect(), so it is in place for the first notification the
  // listener handles.
  void SetUp() override {
    WifiDiskSessionFixture::SetUp();
    ctx.statusCallback = [this](dm_service_ctx& c) {
      Seen seen{c.statusKind, c.power, c.diskFolderState, {}};
      for (const DiskNode& disk : c.diskList) seen.disks.push_back(disk.name + " " + disk.fileSystem + " " + std::to_string(disk.free));
      // This is the test's own mutex, not the context's: it guards callbacks, which is filled from
      // the status callback and read by the test body.
      std::lock_guard lock(mutex);
      callbacks.push_back(seen);
    };
    ASSERT_EQ(connect(), 0);
  }

  // Sends a notification, then a state change of kind 4 as a marker; the listener reads one
  // socket in order, so once the marker is answered the first was handled.
  void sendAndSettle(const std::string& text) {
    // Every marker carries the same seq, so the count is taken before sending; otherwise the
    // answer to an earlier marker would end the wait at once.
    const size_t answered = markerAnswers();
    fake.sendNotification(text);
    fake.sendNotification(notification(18, R"([{"status":4,"statusCode":0}])", kMarkerSeq));
    // A fatal assertion leaves this helper but not the calling test, whose later checks still run
    // after a timeout.
    ASSERT_TRUE(fake.waitUntil([&] { return markerAnswers() > answered; }, 20s));
    std::lock_guard lock(mutex);
    // Drop the marker's own callback.
    if (!callbacks.empty() && callbacks.back().kind == 4) callbacks.pop_back();
  }
  static constexpr int kMarkerSeq = 999;
  // The search text includes the space after the colon and the closing comma, so it depends on the
  // exact spelling the listener gives its answers, and a seq such as 9990 does not match.
  size_t markerAnswers() const {
    size_t count = 0;
    for (const std::string& text : answerTexts(19)) count += text.find(R"("seq": 999,)") != std::string::npos;
    return count;
  }
  // The data text is inserted as it is, so callers pass finished JSON. For example,
  // notification(18, "[]") gives
  // {"header":{"cmd":18,"error":0,"session":"fake-session-0001","seq":0},"data":[]}.
  static std::string notification(int cmd, const std::string& data, int seq = 0, int error = 0) {
    return R"({"header":{"cmd":)" + std::to_string(cmd) + R"(,"error":)" + std::to_string(error) +
           R"(,"session":"fake-session-0001","seq":)" + std::to_string(seq) + R"(},"data":)" + data + "}";
  }
  // Keeps the datagrams of one command in the order the fake recorded them and leaves out TCP
  // frames. Tests rely on that order when they index from the front or the back.
  std::vector<std::string> answerTexts(int cmd) const {
    std::vector<std::string> out;
    for (const auto& frame : fake.frames())
      if (!frame.tcp && frame.cmd == cmd) out.push_back(frame.text);
    return out;
  }
  // The listener writes the records under the context's mutex; reads here take it too.
  template <typename Record>
  Record snapshot(const Record& record) {
    std::lock_guard lock(ctx.mutex);
    return record;
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex);
    return callbacks;
  }

  std::mutex mutex;
  std::vector<Seen> callbacks;
};

TEST_F(WifiDiskStatus, StateChangesAreAnsweredAndReported) {
  struct Case {
    const char* what;
    std::string data;
    bool callback;
  };
  // The last column tells whether the status callback runs. Kinds 8 and 3 are answered like the
  // others but must not reach it.
  const std::vector<Case> cases = {
      {"power", R"([{"status":1,"statusCode":2,"statusInfo":{"power":80,"power_status":1}}])", true},
      {"disks", R"([{"status":2,"statusCode":0,"fsType":"exfat","statusInfo":{"diskDir":1,"diskInfoList":[{"displayName":"SD","path":"/mnt/SD","size":31000000,"avSize":12000000000,"diskType":1}]}}])",
       true},
      {"kind 4", R"([{"status":4,"statusCode":0}])", true},
      {"database", R"([{"status":8,"statusCode":0,"dataBaseSeq":42}])", false},
      {"access password", R"([{"status":16,"statusCode":0}])", true},
      {"unknown kind", R"([{"status":3,"statusCode":0}])", false},
  };
  // The seq is raised before use, so the six cases carry 41 to 46. None of them equals the
  // marker's 999, which keeps the two kinds of answer apart.
  int seq = 40;
  for (const Case& c : cases) {
    // sendAndSettle has already removed the marker's callback, so the difference after it is the
    // case's own 0 or 1.
    const size_t before = seen().size();
    sendAndSettle(notification(18, c.data, ++seq, 0));
    EXPECT_EQ(seen().size() - before, c.callback ? 1u : 0u) << c.what;
    const auto answers = answerTexts(19);
    // Guards the index below: size() is unsigned, and subtracting 2 from a smaller size would wrap
    // around to a huge index.
    ASSERT_GE(answers.size(), 2u);
    // The notification's answer comes before the marker's.
    const std::string& mine = answers[answers.size() - 2];
    EXPECT_NE(mine.find(R"("header": { "cmd": 19, "seq": )" + std::to_string(seq) + R"(, "error": 0 })"), std::string::npos)
        << c.what << ": " << mine;
  }
  // Entries 0 and 1 belong to the power and disk cases because the table is run in order and both
  // of them call back.
  const auto all = seen();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].kind, 1);
  EXPECT_EQ(all[0].power.power, 80);
  EXPECT_EQ(all[0].power.power_status, 1);
  EXPECT_EQ(all[1].kind, 2);
  EXPECT_EQ(all[1].diskFolderState, 1);
  // The file system comes from fsType beside statusInfo, not from the disk entry, and the free
  // space from avSize. 12000000000 does not fit into 32 bits, so a narrowed field would show here.
  EXPECT_EQ(all[1].disks, (std::vector<std::string>{"SD exfat 12000000000"}));
  EXPECT_EQ(ctx.databaseSeq, 42);
  EXPECT_TRUE(ctx.diskList.empty()) << "the disk list lives for its callback only";
  // The answer repeats status and statusCode but drops statusInfo, and it puts data before header.
  // The text is compared whole, so a change in spacing or order fails too.
  EXPECT_EQ(answerTexts(19)[0],
            R"({ "data": [ { "status": 1, "statusCode": 2 } ], "header": { "cmd": 19, "seq": 41, "error": 0 } })");
}

TEST_F(WifiDiskStatus, MalformedNotificationsAreNeitherActedOnNorAnswered) {
  // In turn these lack power_status, most fields of the disk entry, dataBaseSeq, and status; then
  // come an empty list and text that is not JSON.
  const std::vector<std::string> bad = {
      notification(18, R"([{"status":1,"statusCode":0,"statusInfo":{"power":80}}])"),
      notification(18, R"([{"status":2,"statusCode":0,"statusInfo":{"diskDir":1,"diskInfoList":[{"displayName":"SD"}]}}])"),
      notification(18, R"([{"status":8,"statusCode":0}])"),
      notification(18, R"([{"statusCode":0}])"),
      notification(18, "[]"),
      "not json",
  };
  for (const std::string& text : bad) {
    // Counts every answer of command 19, whatever its seq, so an answer to the bad text would
    // raise the difference from 1 to 2.
    const size_t answered = fake.received(19);
    sendAndSettle(text);
    EXPECT_EQ(fake.received(19) - answered, 1u) << "only the marker: " << text;
  }
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(ctx.databaseSeq, 7) << "the login's sign stays";
}

TEST_F(WifiDiskStatus, ProgressReachesOnlyItsCopyRecord) {
  // The context receives plain pointers to these locals, so they must leave copyList before the
  // test returns.
  DmCopyRecord five, six;
  five.seq = 5;
  six.seq = 6;
  std::atomic<int> calls{0};
  five.progress = [&](DmCopyRecord&) { ++calls; };
  {
    std::lock_guard lock(ctx.mutex);
    ctx.copyList = {&five, &six};
  }
  // The seq inside data selects the copy record; the header's seq stays 0 here. The total of
  // 5000000000 also shows that sizes above 32 bits survive.
  sendAndSettle(notification(112, R"([{"seq":5,"status":1,"curName":"a.flac","totalSize":5000000000,"curCount":2,"fileCount":9,"curProgress":1234}])"));
  DmCopyRecord seenFive = snapshot(five);
  const DmCopyRecord seenSix = snapshot(six);
  EXPECT_EQ(seenFive.status, 1);
  EXPECT_EQ(seenFive.currentName, "a.flac");
  EXPECT_EQ(seenFive.totalProgress, 5000000000u);
  EXPECT_EQ(seenFive.currentFiles, 2);
  EXPECT_EQ(seenFive.fileCount, 9);
  EXPECT_EQ(seenFive.currentProgress, 1234u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenSix.status, 0);
  EXPECT_EQ(seenSix.currentFiles, 0);

  sendAndSettle(notification(112, R"([{"seq":5,"status":1,"curName":"b.flac","curCount":3}])"));
  seenFive = snapshot(five);
  EXPECT_EQ(seenFive.totalProgress, 5000000000u) << "no totalSize keeps the total";
  EXPECT_EQ(seenFive.currentName, "b.flac");
  EXPECT_EQ(seenFive.currentFiles, 3);
  // The update is dropped as a whole: besides the status, its curCount of 8 is not stored either,
  // and 3 remains.
  sendAndSettle(notification(112, R"([{"seq":5,"status":-1,"curCount":8}])"));
  seenFive = snapshot(five);
  EXPECT_EQ(seenFive.status, 1) << "a negative status is ignored";
  EXPECT_EQ(seenFive.currentFiles, 3);
  // No record has seq 77. The two accepted updates made two calls, so a count of 2 shows that
  // neither the negative status nor the unknown seq added one.
  sendAndSettle(notification(112, R"([{"seq":77,"status":2}])"));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(answerTexts(112).empty()) << "progress is never answered";
  // The lock is declared after the records and is therefore released before they are destroyed,
  // with the list already emptied.
  std::lock_guard lock(ctx.mutex);
  ctx.copyList.clear();
}

TEST_F(WifiDiskStatus, SearchResultsListVisibleEntriesAndAreAnswered) {
  DmSearchRecord search;
  search.searchSeq = 9;
  std::atomic<int> calls{0};
  search.callback = [&](DmSearchRecord&) { ++calls; };
  {
    std::lock_guard lock(ctx.mutex);
    ctx.searchList = {&search};
  }
  // This notification is answered under its own command, 114, so the test can wait for that answer
  // directly and needs no marker.
  const size_t answered = fake.received(114);
  fake.sendNotification(notification(114, R"([{"seq":9,"status":1,"statusCode":0,"curCount":3,"fileList":[)"
                                          R"({"isFolder":0,"filePath":"/SD/a.flac"},{"isFolder":1,"filePath":"/SD/dir"},)"
                                          R"({"isFolder":0,"filePath":"/SD/.secret","attr":true}]}])",
                                          11));
  ASSERT_TRUE(fake.waitUntil([&] { return fake.received(114) > answered; }, 20s));
  EXPECT_EQ(calls, 1);
  const DmSearchRecord found = snapshot(search);
  EXPECT_EQ(found.status, 1);
  // The count is 3 while two nodes are listed: /SD/.secret, with attr true, is counted but not
  // kept.
  EXPECT_EQ(found.results.count, 3) << "every element received counts";
  std::vector<std::string> paths;
  for (const FileNode& node : found.results.nodes) paths.push_back(node.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/SD/a.flac", "/SD/dir"}));
  // The answer repeats 11, the header's seq, not 9, which merely selects the search record.
  EXPECT_NE(answerTexts(114).back().find(R"("header": { "cmd": 114, "seq": 11, "error": 0 })"), std::string::npos);

  {
    std::lock_guard lock(ctx.mutex);
    // Emptied so that the nodes found after the next notification could have come from nowhere
    // else.
    search.results = FileListRecord{};
  }
  const size_t before = fake.received(114);
  // The entry has no filePath. Since no answer is expected, there is nothing of its own to wait
  // for, and the marker shows that it was handled.
  sendAndSettle(notification(114, R"([{"seq":9,"status":1,"statusCode":0,"curCount":1,"fileList":[{"isFolder":0}]}])"));
  EXPECT_EQ(fake.received(114), before) << "a broken result is not answered";
  EXPECT_TRUE(snapshot(search).results.nodes.empty());
  EXPECT_EQ(calls, 1);
  std::lock_guard lock(ctx.mutex);
  ctx.searchList.clear();
}

TEST_F(WifiDiskStatus, StrangersAreIgnored) {
  // A second fake on another loopback address. Its notifications carry the same session text as
  // the device's own, so the sender is what tells them apart.
  FakeWifiDisk::Options strangerOptions;
  strangerOptions.address = "127.0.0.3";
  FakeWifiDisk stranger(strangerOptions);
  DmCopyRecord copy;
  copy.seq = 1;
  {
    std::lock_guard lock(ctx.mutex);
    ctx.copyList = {&copy};
  }
  // Each of these would leave a trace if accepted: a callback of kind 1, a database seq of 99, and
  // a current count of 50.
  for (const std::string& text : {notification(18, R"([{"status":1,"statusCode":0,"statusInfo":{"power":1,"power_status":0}}])"),
                                  notification(18, R"([{"status":8,"statusCode":0,"dataBaseSeq":99}])"),
                                  notification(112, R"([{"seq":1,"status":1,"curCount":50}])")})
    stranger.sendDatagramTo(FakeWifiDisk::frame(text), "127.0.0.1", statusPort());
  // Kind 16 differs from the stranger's kind 1, so the single callback checked below can be traced
  // to the real device.
  sendAndSettle(notification(18, R"([{"status":16,"statusCode":0}])"));
  EXPECT_EQ(stranger.received(19), 0u);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].kind, 16);
  EXPECT_EQ(ctx.databaseSeq, 7);
  EXPECT_EQ(snapshot(copy).currentFiles, 0);
  std::lock_guard lock(ctx.mutex);
  ctx.copyList.clear();
}

}  // namespace
