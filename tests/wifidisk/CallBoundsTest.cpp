// Every client call ends in bounded time whatever the device does: a dripped reply, a trickled
// download, a copy or delete that only ever reports progress, a connect that is never answered.
// Calls end by their deadline, by a cancel, and wifidisk-cli by a signal; a transfer that stuck
// leaves the way free for the next one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "support/ChildTest.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "wifidisk/WifiDiskSessionFixture.h"
#include "wifidisk/file/FileClient.h"
#include "wifidisk/transfer/Transfer.h"
#include "wifidisk/transport/WifiDiskCall.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using State = FakeWifiDisk::DeviceState;
using Reply = FakeWifiDisk::TcpReply;
using namespace std::chrono_literals;

// Far beyond every deadline of these tests, far below what a call without one takes.
constexpr auto kCallEnds = 20s;

// Runs call on a thread of its own; nullopt when it did not end within kCallEnds (the thread is
// then left to the process's end, as the call hangs).
std::optional<int> boundedCall(std::function<int()> call) {
  auto task = std::make_shared<std::packaged_task<int()>>(std::move(call));
  std::future<int> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(kCallEnds) != std::future_status::ready) return std::nullopt;
  return result.get();
}

std::string listingReply(int cmd) {
  return FakeWifiDisk::frame(R"({"header":{"cmd":)" + std::to_string(cmd) +
                             R"(,"error":0},"data":[{"fileList":[{"name":"a.flac","isDir":0,"size":10,"date":1}]}]})");
}

class WifiDiskCallBounds : public WifiDiskSessionFixture {
 protected:
  void SetUp() override {
    WifiDiskSessionFixture::SetUp();
    device = testsupport::makeTempDir("device");
    fs::create_directories(device / "SD" / "Music");
    std::ofstream(device / "SD" / "Music" / "song.flac", std::ios::binary) << std::string(64 * 1024, 's');
    local = testsupport::makeTempDir("local");
    fake.withState([&](State& s) {
      s.root = device.string();
      s.functionMask = 0x3ff;
    });
    ASSERT_EQ(connect(), 0);
    ctx.config.callDeadlineMs = 500;
    ctx.config.copyDeadlineMs = 500;
    ctx.config.connectTimeoutMs = 300;
  }
  fs::path device, local;
};

TEST_F(WifiDiskCallBounds, HostileDevicesMeetTheDeadline) {
  struct Case {
    const char* what;
    std::function<void()> hostile;
    std::function<int()> call;
    int expected;  // 0: any failure
  };
  const std::vector<Case> cases = {
      {"a dripped reply to a folder's creation", [&] { fake.setTcpReply(102, Reply::drip(FakeWifiDisk::frame(R"({"header":{"cmd":102,"error":0}})"), 60ms)); },
       [&] { return dmFMkdir(ctx, "/SD/New"); }, DM_FILE_ERR_TIMEOUT},
      {"a dripped page of a listing", [&] { fake.setTcpReply(101, Reply::drip(listingReply(101), 30ms)); },
       [&] { return dmFGetList(ctx, "/SD/Music", 0, nullptr); }, DM_FILE_ERR_TIMEOUT},
      {"a raw listing that never closes", [&] { fake.setTcpReply(101, Reply::drip(listingReply(101).substr(4), 30ms)); },
       [&] { return dmFGetList(ctx, "/SD/Music", -1, nullptr); }, DM_FILE_ERR_TIMEOUT},
      {"a trickled download", [&] { fake.withState([](State& s) { s.downloadTrickleGapMs = 20; }); },
       [&] { return dmFDownload(1, local.string(), "/SD/Music/song.flac", ctx); }, DM_FILE_ERR_TIMEOUT},
      {"a copy that only reports progress", [&] { fake.withState([](State& s) { s.endlessProgressGapMs = 20; }); },
       [&] { return dmFCopy(2, "/SD/Music/song.flac", "/SD/Copy.flac", ctx); }, DM_FILE_ERR_TIMEOUT},
      {"a delete that only reports progress", [&] { fake.withState([](State& s) { s.endlessProgressGapMs = 20; }); },
       [&] { return dmFDeleteCb(3, "/SD/Music/song.flac", ctx); }, DM_FILE_ERR_TIMEOUT},
  };
  for (const Case& c : cases) {
    c.hostile();
    const auto rc = boundedCall(c.call);
    ASSERT_TRUE(rc.has_value()) << c.what << ": the call did not end";
    EXPECT_EQ(*rc, c.expected) << c.what;
    fake.clearTcpReply(101);
    fake.clearTcpReply(102);
    fake.withState([](State& s) {
      s.downloadTrickleGapMs = 0;
      s.endlessProgressGapMs = 0;
    });
  }
  // A download that missed its deadline published nothing.
  EXPECT_FALSE(fs::exists(local / "song.flac"));
}

TEST_F(WifiDiskCallBounds, DrippedLoginEndsTheConnect) {
  dmDisconnectDevice(ctx);
  const std::string login = FakeWifiDisk::frame(
      R"({"header":{"cmd":2,"error":0},"data":[{"session":"fake-session-0001"},{"ver":"1.0"},{"statusFlag":31},{"funcListFlag":1},{"databaseSign":7}]})");
  // Dripped whole, this reply would take half a minute.
  fake.setTcpReply(2, Reply::drip(login, 200ms));
  const size_t logins = fake.received(2);
  const auto rc = boundedCall([&] { return connect(); });
  ASSERT_TRUE(rc.has_value()) << "the connect did not end";
  EXPECT_EQ(fake.received(2), logins + 1);
}

TEST_F(WifiDiskCallBounds, UnansweredConnectEndsAtItsTimeOut) {
  FakeWifiDisk::BlackHole hole(fake.address());
  {
    std::lock_guard lock(ctx.connectionMutex);
    ctx.connection.filePort = hole.port();
  }
  ctx.config.callDeadlineMs = 60000;  // only the connect's own time-out may end these
  for (const auto& call : std::vector<std::function<int()>>{
           [&] { return dmFMkdir(ctx, "/SD/New"); },
           [&] { return dmFDownload(4, local.string(), "/SD/Music/song.flac", ctx); },
       }) {
    const auto rc = boundedCall(call);
    ASSERT_TRUE(rc.has_value()) << "a connect to a silent address did not end";
    EXPECT_EQ(*rc, DM_FILE_ERR_REQUEST);
  }
}

TEST_F(WifiDiskCallBounds, CancelEndsTheWaitAtOnce) {
  ctx.config.callDeadlineMs = 60000;
  ctx.config.copyDeadlineMs = 60000;
  struct Case {
    const char* what;
    std::function<void(State&)> hostile;
    int cmd;                           // the request that must have reached the device first
    size_t requests;                   // how many of them
    std::function<int()> call;
    std::function<void()> cancel;
  };
  const std::vector<Case> cases = {
      {"download", [](State& s) { s.downloadTrickleGapMs = 20; }, 106, 2,
       [&] { return dmFDownload(5, local.string(), "/SD/Music/song.flac", ctx); }, [&] { dmFDownloadCancel(ctx); }},
      {"copy", [](State& s) { s.endlessProgressGapMs = 20; }, 110, 1,
       [&] { return dmFCopy(6, "/SD/Music/song.flac", "/SD/Copy.flac", ctx); }, [&] { dmFCopyTaskCancel(6, ctx); }},
  };
  for (const Case& c : cases) {
    fake.withState(c.hostile);
    const size_t before = fake.received(c.cmd);
    auto task = std::make_shared<std::packaged_task<int()>>(c.call);
    std::future<int> result = task->get_future();
    std::thread runner([task] { (*task)(); });
    ASSERT_TRUE(fake.waitUntil([&] { return fake.received(c.cmd) >= before + c.requests; }, testsupport::kHangLimit))
        << c.what;
    // The job's record may not be listed yet when its request arrives: cancel until it ends.
    while (result.wait_for(10ms) != std::future_status::ready) c.cancel();
    runner.join();
    EXPECT_EQ(result.get(), DM_FILE_ERR_CANCELLED) << c.what;
    fake.withState([](State& s) {
      s.downloadTrickleGapMs = 0;
      s.endlessProgressGapMs = 0;
    });
  }
  EXPECT_FALSE(fs::exists(local / "song.flac"));
}

// A wait the device leaves unanswered is noted on its call and every call around it, so a
// caller can tell the user why; a wait that a cancel ends is not.
TEST(WifiDiskCallScopes, AnUnansweredWaitIsNotedAndACancelledOneIsNot) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  {
    DmCallScope outer(0, 0);
    {
      DmCallScope inner(1, 0);
      EXPECT_EQ(dm_call_wait(pipeFds[0], POLLIN, -1), 0);
      EXPECT_TRUE(inner.unanswered());
    }
    EXPECT_TRUE(outer.unanswered()) << "the watching call hears of its inner call's silence";
  }
  {
    DmCancel cancel;
    DmCallScope outer(0, 0, &cancel);
    std::thread canceller([&] { cancel.cancel(); });
    EXPECT_EQ(dm_call_wait(pipeFds[0], POLLIN, -1), 0);
    canceller.join();
    EXPECT_FALSE(outer.unanswered());
  }
  {
    DmCallScope outer(0, 0);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_GT(dm_call_wait(pipeFds[0], POLLIN, -1), 0);
    EXPECT_FALSE(outer.unanswered()) << "an answer is no silence";
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(WifiDiskCallBounds, StuckTransferLeavesTheWayFree) {
  fake.withState([](State& s) { s.downloadTrickleGapMs = 20; });
  const auto stuck = boundedCall([&] { return dmFDownload(7, local.string(), "/SD/Music/song.flac", ctx); });
  ASSERT_TRUE(stuck.has_value());
  EXPECT_EQ(*stuck, DM_FILE_ERR_TIMEOUT);
  fake.withState([](State& s) { s.downloadTrickleGapMs = 0; });
  // The next transfer of the same file runs at the device's own pace and completes.
  ctx.config.callDeadlineMs = 60000;
  const auto next = boundedCall([&] { return dmFDownload(8, local.string(), "/SD/Music/song.flac", ctx); });
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, 0);
  EXPECT_EQ(testsupport::readFile(local / "song.flac"), std::string(64 * 1024, 's'));
}

TEST(WifiDiskCallScopes, NestedCallsKeepTheEarliestDeadlineAndEveryCancel) {
  EXPECT_EQ(dm_call_end_code(), 0);
  EXPECT_EQ(dm_call_connect_timeout_ms(), kDmDefaultConnectTimeoutMs);
  DmCancel outerCancel;
  DmCallScope outer(0, 1234, &outerCancel);
  EXPECT_EQ(dm_call_connect_timeout_ms(), 1234);
  {
    DmCallScope inner(1, 0);
    EXPECT_EQ(dm_call_connect_timeout_ms(), 1234) << "an inner call without its own keeps the outer time-out";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Nothing will be readable: only the inner call's deadline ends the wait.
    EXPECT_EQ(dm_call_wait(pipeFds[0], POLLIN, -1), 0);
    EXPECT_EQ(dm_call_end_code(), DM_ERR_TIMEOUT);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  }
  EXPECT_EQ(dm_call_end_code(), 0) << "the outer call has no deadline";
  // A cancel from another thread wakes a wait that has no limit of its own.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::thread canceller([&] { outerCancel.cancel(); });
  EXPECT_EQ(dm_call_wait(pipeFds[0], POLLIN, -1), 0);
  canceller.join();
  EXPECT_EQ(dm_call_end_code(), DM_ERR_CANCELLED);
  {
    DmCallScope inner(60000, 0);
    EXPECT_EQ(dm_call_end_code(), DM_ERR_CANCELLED) << "an inner call hears the outer cancel";
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(WifiDiskCallBounds, CliEndsOnSigtermWhileBlocked) {
  const std::string cli = testsupport::toolPath("wifidisk-cli");
  if (!fs::exists(cli)) GTEST_SKIP() << "tools/wifidisk-cli is not built";
  fake.setTcpReply(102, Reply::drip(FakeWifiDisk::frame(R"({"header":{"cmd":102,"error":0}})"), 200ms));
  const fs::path kitDir = testsupport::makeTempDir("cli-kit");
  const fs::path errPath = local / "err.txt";
  const std::vector<std::string> args = {cli, "mkdir", "/SD/Blocked", "--device", fake.address(),
                                         "--command-port", std::to_string(fake.commandPort()), "--device-port",
                                         std::to_string(fake.discoveryPort()), "--listen-port", "0", "--status-port",
                                         "0", "--kit", kitDir.string()};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const size_t before = fake.received(102);
  ASSERT_TRUE(fake.waitUntil([&] { return fake.received(102) > before; }, testsupport::kHangLimit));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  const int exitFd = int(::syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(exitFd, 0);
  pollfd exited{exitFd, POLLIN, 0};
  const bool ended = ::poll(&exited, 1, int(std::chrono::milliseconds(kCallEnds).count())) == 1;
  ::close(exitFd);
  if (ended) {
    ::waitpid(pid, &status, 0);
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "wifidisk-cli went on after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(testsupport::readFile(errPath).find("stopped by a signal"), std::string::npos) << testsupport::readFile(errPath);
}

constexpr const char* kQuitVariable = "ORVALO_WIFIDISK_QUIT_CHILD";

// The child of TheProgramsQuitEndsTheCallsOfADeviceThatStoppedAnswering (a quit is for good): a
// copy whose device stopped answering, with an hour left to its deadline, and a call after it.
TEST_F(WifiDiskCallBounds, QuitChild) {
  if (!std::getenv(kQuitVariable)) GTEST_SKIP() << "only runs as the child of WifiDiskQuit.TheProgramsQuit...";
  ctx.config.copyDeadlineMs = 3600000;
  ctx.config.callDeadlineMs = 3600000;
  fake.setTcpReply(DM_FILE_COPY, Reply::silence());
  auto copy = std::async(std::launch::async, [&] { return dmFCopy(2, "/SD/Music/song.flac", "/SD/Copy.flac", ctx); });
  ASSERT_TRUE(fake.waitUntil([&] { return fake.received(DM_FILE_COPY) == 1; }, testsupport::kHangLimit));

  dm_end_calls_at_quit();
  ASSERT_EQ(copy.wait_for(kCallEnds), std::future_status::ready) << "the copy held the quit";
  EXPECT_EQ(copy.get(), DM_FILE_ERR_CANCELLED);
  fake.clearTcpReply(DM_FILE_COPY);
  const auto later = boundedCall([&] { return dmFMkdir(ctx, "/SD/New"); });
  ASSERT_TRUE(later.has_value()) << "a call after the quit waited for the device";
  // Its connect ends at its first wait: the request is not sent.
  EXPECT_EQ(*later, DM_FILE_ERR_REQUEST);
}

TEST(WifiDiskQuit, TheProgramsQuitEndsTheCallsOfADeviceThatStoppedAnswering) {
  const testsupport::ChildEnd child =
      testsupport::runTestInChild("WifiDiskCallBounds.QuitChild", {std::string(kQuitVariable) + "=1"});
  EXPECT_FALSE(child.hung) << child.output;
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

}  // namespace
