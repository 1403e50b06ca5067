// The file service client against the fake device and its folder tree: storage, listings (paged
// and raw), mkdir, move, exists, copy with its pokes, progress and cancel, delete with and without
// progress messages, and the error codes of broken exchanges.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "wifidisk/WifiDiskSessionFixture.h"
#include "wifidisk/file/FileClient.h"

namespace {

using namespace std::chrono_literals;
using Reply = FakeWifiDisk::TcpReply;
using State = FakeWifiDisk::DeviceState;
namespace fs = std::filesystem;

class WifiDiskFiles : public WifiDiskSessionFixture {
 protected:
  void SetUp() override {
    WifiDiskSessionFixture::SetUp();
    tree = testsupport::makeTempDir("device");
    fs::create_directories(tree / "SD" / "Music" / "Album");
    fs::create_directories(tree / "SD" / "Music" / "Live");
    std::ofstream(tree / "SD" / "Music" / "a.flac") << "aaaa";
    std::ofstream(tree / "SD" / "Music" / "b.flac") << "bb";
    std::ofstream(tree / "SD" / "Music" / ".hidden") << "h";
    fs::last_write_time(tree / "SD" / "Music" / "a.flac", fs::file_time_type::clock::now() - 100h);
    fs::last_write_time(tree / "SD" / "Music" / "Album", fs::file_time_type::clock::now() - 100h);
    fake.withState([&](State& s) { s.root = tree.string(); });
    ctx.config.copyPollMs = 30;
    ASSERT_EQ(connect(), 0);
    setFunctions(0);
  }
  // What the device offers, as the client and the fake both see it.
  void setFunctions(int mask) {
    ctx.connection.functionList = mask;
    fake.withState([&](State& s) { s.functionMask = mask; });
  }
  std::vector<std::string> names(const FileListRecord& list) {
    std::vector<std::string> out;
    for (const FileNode& node : list.nodes) out.push_back(node.name);
    return out;
  }
  std::vector<FakeWifiDisk::Frame> requests(int cmd) const {
    std::vector<FakeWifiDisk::Frame> out;
    for (auto& frame : tcpFrames())
      if (frame.cmd == cmd) out.push_back(frame);
    return out;
  }
  fs::path tree;
};

TEST_F(WifiDiskFiles, StorageAndOrderedListing) {
  DiskList disks;
  int dirState = 0;
  ASSERT_EQ(dmFGetStorage(ctx, &disks, &dirState), 0);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks.front().name, "SD");
  EXPECT_EQ(disks.front().total, 31250000u);
  EXPECT_EQ(disks.front().fileSystem, "exfat");
  EXPECT_EQ(dirState, 1);

  FileListRecord list;
  ASSERT_EQ(dmFGetList(ctx, "/SD/Music", -1, &list), 0);
  // Folders, then files, newest first; the dot-name is hidden.
  EXPECT_EQ(names(list), (std::vector<std::string>{"Live", "Album", "b.flac", "a.flac"}));
  EXPECT_EQ(list.pageTotal, 1) << "the first page is the whole folder";
  EXPECT_EQ(list.count, 5);
  const auto sent = requests(101);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].text.find(R"("pageNum": 0)"), std::string::npos);
  EXPECT_EQ(list.nodes.back().path, "/SD/Music/a.flac");
  EXPECT_EQ(list.nodes.back().size, 4u);

  ctx.listing.hide_type = 1;
  ASSERT_EQ(dmFGetList(ctx, "/SD/Music", 0, &list), 0);
  EXPECT_EQ(list.nodes.size(), 5u);
  EXPECT_EQ(dmFGetList(ctx, "/SD/none", -1, &list), 10020);
}

TEST_F(WifiDiskFiles, RawListingIsReadUntilTheDeviceCloses) {
  for (int i = 0; i < 400; ++i) std::ofstream(tree / "SD" / "Music" / ("track-with-a-long-name-" + std::to_string(i) + ".flac")) << i;
  setFunctions(kDmFuncRawListing);
  FileListRecord list;
  ASSERT_EQ(dmFGetList(ctx, "/SD/Music", -1, &list), 0);
  EXPECT_EQ(list.nodes.size(), 404u);
  // Over 40000 bytes, which the device sent unframed in one go.
  const auto sent = requests(101);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].text.find(R"("pageNum": -1)"), std::string::npos);

  fake.setTcpReply(101, Reply::silence());
  ctx.config.rawListWaitMs = 100;
  EXPECT_EQ(dmFGetList(ctx, "/SD/Music", -1, &list), DM_FILE_ERR_TIMEOUT);
  // A cut reply is a failure, not a time-out: the wait is long again, so a slow device still answers.
  ctx.config.rawListWaitMs = 20000;
  fake.setTcpReply(101, Reply::send("{\"header\":{\"cmd\":101,\"error\":0},\"data\":{\"count\":1"));
  EXPECT_EQ(dmFGetList(ctx, "/SD/Music", -1, &list), -1);
}

TEST_F(WifiDiskFiles, MkdirMoveAndExists) {
  EXPECT_EQ(dmFMkdir(ctx, "/SD/New"), 0);
  EXPECT_TRUE(fs::is_directory(tree / "SD" / "New"));
  EXPECT_EQ(dmFMkdir(ctx, "/SD/New"), 10020);
  EXPECT_EQ(dmFRename(ctx, "/SD/Music/a.flac", "/SD/New/c.flac"), 0);
  EXPECT_TRUE(fs::exists(tree / "SD" / "New" / "c.flac"));
  EXPECT_EQ(dmFIsExisted(ctx, "/SD/New/c.flac"), 0);
  EXPECT_EQ(dmFIsExisted(ctx, "/SD/Music/a.flac"), 10020);
}

TEST_F(WifiDiskFiles, BrokenExchangesHaveTheirCodes) {
  struct Case {
    const char* what;
    Reply reply;
    int result;
    int waitMs;
  };
  // Only the silent device meets the short wait; the others answer, however late a busy machine
  // lets them.
  const std::vector<Case> cases = {
      {"closed without a reply", Reply::send(""), DM_FILE_ERR_CLOSED, 20000},
      {"silent", Reply::silence(), DM_FILE_ERR_TIMEOUT, 200},
      {"not JSON", Reply::send(FakeWifiDisk::frame("<html>")), -1, 20000},
      {"length 0xFFFFFFFF", Reply::send(std::string(4, '\xff') + "{}"), DM_FILE_ERR_TOO_LARGE, 20000},
  };
  for (const Case& c : cases) {
    ctx.config.exchangeTimeoutMs = c.waitMs;
    fake.setTcpReply(-1, c.reply);
    EXPECT_EQ(dmFMkdir(ctx, "/SD/X"), c.result) << c.what;
  }
  fake.clearTcpReply(-1);
  ctx.connection.filePort = 1;  // nothing listens there
  EXPECT_EQ(dmFRename(ctx, "/SD/a", "/SD/b"), DM_FILE_ERR_REQUEST);
}

TEST_F(WifiDiskFiles, CopyPokesWhileItWaitsAndEndsOnlyOnItsReply) {
  fake.withState([](State& s) {
    s.copyPokesBeforeReply = 3;
    s.copyProgressFirst = 2;
  });
  std::vector<int> progress;
  ctx.copyCallback = [&](DmCopyRecord& r) { progress.push_back(r.currentFiles); };
  EXPECT_EQ(dmFCopy(30721, "/SD/Music", "/SD/Copy", ctx), 0);
  EXPECT_TRUE(fs::exists(tree / "SD" / "Copy" / "b.flac"));
  EXPECT_GE(fake.state().pokesReceived, 3);
  EXPECT_TRUE(fake.state().pokesWellFormed);
  EXPECT_EQ(progress, (std::vector<int>{1, 2})) << "progress messages first are progress, not the end";
  EXPECT_NE(requests(110).back().text.find(R"("seq": 30721)"), std::string::npos);
  EXPECT_TRUE(ctx.copyList.empty());

  EXPECT_EQ(dmFCopy(30722, "/SD/Music", "/SD/Copy", ctx), 10020) << "the target exists";
  fake.setTcpReply(110, Reply::send(""));
  EXPECT_EQ(dmFCopy(30723, "/SD/Music", "/SD/Other", ctx), DM_FILE_ERR_CLOSED);
}

// A final reply that arrives in two parts further apart than one wait of the poll is read whole:
// the finished copy or delete is a success, not a frame cut in two and a failure.
TEST_F(WifiDiskFiles, AFinalReplyInTwoPartsStillEndsInSuccess) {
  fake.withState([&](State& s) { s.finalReplyGapMs = 5 * ctx.config.copyPollMs; });
  EXPECT_EQ(dmFCopy(30731, "/SD/Music", "/SD/Copy", ctx), 0);
  EXPECT_TRUE(fs::exists(tree / "SD" / "Copy" / "b.flac"));
  EXPECT_EQ(dmFDeleteCb(40971, "/SD/Copy/a.flac", ctx), 0) << "a plain delete";
  EXPECT_FALSE(fs::exists(tree / "SD" / "Copy" / "a.flac"));
  setFunctions(kDmFuncDeleteProgress);
  // Each wait of a delete with progress also bounds its first answer: long enough for a loaded
  // two-core machine, with the two parts of the final reply two waits apart.
  ctx.config.deleteWaitMs = 1500;
  fake.withState([&](State& s) { s.finalReplyGapMs = 2 * ctx.config.deleteWaitMs; });
  EXPECT_EQ(dmFDeleteCb(40972, "/SD/Copy", ctx), 0) << "a delete with progress";
  EXPECT_FALSE(fs::exists(tree / "SD" / "Copy"));
}

TEST_F(WifiDiskFiles, CopyEndsOnCancelOrWhenNothingComes) {
  fake.setTcpReply(110, Reply::silence());
  auto copy = std::async(std::launch::async, [&] { return dmFCopy(7, "/SD/Music", "/SD/Copy", ctx); });
  ASSERT_TRUE(fake.waitUntil([&] { return fake.received(110) >= 1; }, 20s));
  // The record is listed while the copy runs.
  ASSERT_TRUE(fake.waitUntil([&] {
    std::lock_guard lock(ctx.mutex);
    return !ctx.copyList.empty();
  }, 20s));
  EXPECT_EQ(dmFCopyTaskCancel(7, ctx), 0);
  ASSERT_EQ(copy.wait_for(20s), std::future_status::ready);
  EXPECT_NE(copy.get(), 0);

  ctx.config.copyIdleLimitMs = 200;
  EXPECT_EQ(dmFCopy(8, "/SD/Music", "/SD/Copy", ctx), DM_FILE_ERR_TIMEOUT);
}

TEST_F(WifiDiskFiles, DeleteWithAndWithoutProgress) {
  EXPECT_EQ(dmFDeleteCb(40961, "/SD/Music/a.flac", ctx), 0);
  EXPECT_FALSE(fs::exists(tree / "SD" / "Music" / "a.flac"));
  EXPECT_EQ(requests(109).size(), 1u);
  EXPECT_EQ(dmFDeleteCb(40962, nullptr, ctx), -1);
  EXPECT_EQ(requests(109).size() + requests(139).size(), 1u) << "nothing sent without a path";

  setFunctions(kDmFuncDeleteProgress);
  struct Report {
    int files, of;
  };
  std::vector<Report> reports;
  ctx.copyCallback = [&](DmCopyRecord& r) { reports.push_back({r.currentFiles, r.fileCount}); };
  ASSERT_EQ(dmFDeleteCb(40963, "/SD/Music/Album", ctx), 0);
  EXPECT_FALSE(fs::exists(tree / "SD" / "Music" / "Album"));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].files, 1);
  EXPECT_EQ(reports[0].of, 100) << "a fileCount below 1 reports 100";
  EXPECT_EQ(reports[2].files, 100);
  EXPECT_EQ(reports[2].of, 100);

  // The device may end a delete with progress by its final reply or by closing the connection
  // after its messages: the close is its successful end, told as 100 of 100.
  struct Case {
    const char* what;
    std::function<void(State&)> change;
    int result;
    bool wholeReported;
  };
  const std::vector<Case> cases = {
      {"final reply with an error", [](State& s) { s.deleteFinalError = 7; }, 7, false},
      {"closed without a final reply", [](State& s) { s.deleteCloseWithoutFinal = true; }, 0, true},
  };
  for (const Case& c : cases) {
    fake.withState([&](State& s) {
      s.deleteFinalError = 0;
      s.deleteCloseWithoutFinal = false;
      c.change(s);
    });
    fs::create_directories(tree / "SD" / "Gone");
    reports.clear();
    EXPECT_EQ(dmFDeleteCb(40964, "/SD/Gone", ctx), c.result) << c.what;
    const bool whole = !reports.empty() && reports.back().files == 100 && reports.back().of == 100;
    EXPECT_EQ(whole, c.wholeReported) << c.what;
    if (!c.wholeReported) {
      for (const Report& r : reports) EXPECT_NE(r.files, 100) << c.what << ": no 100 of 100 for a failed delete";
    }
  }
}

}  // namespace
