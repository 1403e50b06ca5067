// The companion session over its Unix socket: the socket's mode, commands answered through the
// main thread, pushes and file transfers to the peer, and what ends a connection (bad frames,
// oversized lengths, another user).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extras/watch/RecordingResponderDelegate.h"
#include "extras/watch/WatchCompanion.h"
#include "extras/watch/WatchAPIManager.h"
#include "extras/watch/WatchConnectivityManager.h"
#include "extras/watch/WatchSocketSession.h"
#include "extras/watch/WatchWireFormat.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/ChildTest.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

int connectTo(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  const timeval limit{testsupport::kHangLimit.count() / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return fd;
}

// The companion's end, speaking frames on a connected socket.
class TestPeer {
 public:
  explicit TestPeer(const std::filesystem::path& path) : fd_(connectTo(path)) {}
  ~TestPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void sendBytes(const std::vector<uint8_t>& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  void send(const WatchDictionary& frame) { sendBytes(WatchWireFormat::encodeFrame(WatchValue(frame))); }
  // The next frame, or nullopt when the player closed the connection.
  std::optional<WatchDictionary> receive() {
    uint8_t header[4];
    if (!readAll(header, 4)) return std::nullopt;
    auto length = WatchWireFormat::readFrameLength(header);
    if (!length) return std::nullopt;
    std::vector<uint8_t> body(*length);
    if (!readAll(body.data(), body.size())) return std::nullopt;
    auto value = WatchWireFormat::decodeValue(body);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->dictionaryValue();
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }
  bool closedByPlayer() {
    uint8_t byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  bool readAll(uint8_t* out, size_t count) {
    while (count > 0) {
      const ssize_t n = ::recv(fd_, out, count, 0);
      if (n <= 0) return false;
      out += n;
      count -= size_t(n);
    }
    return true;
  }
  int fd_;
};

WatchDictionary commandFrame(int64_t id, const std::string& name, WatchDictionary data = {}) {
  return {{"kind", "message"},
          {"id", WatchValue::int64(id)},
          {"message", WatchDictionary{{"command", name}, {"data", std::move(data)}}}};
}

// A socket path must fit in 108 bytes, which the test's own folder (named after the test) may
// not: a short folder of its own.
std::filesystem::path shortSocketFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ovw-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

class WatchSocketSessionTest : public ::testing::Test {
 protected:
  WatchSocketSessionTest() : folder_(shortSocketFolder()), path_(folder_ / "watch.sock"), session_(path_), manager_(session_) {
    manager_.phoneResponder().setDelegate(&delegate_);
    EXPECT_TRUE(manager_.activateWatchSession());
    EXPECT_TRUE(std::filesystem::exists(path_));
  }
  ~WatchSocketSessionTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Until the session has taken the peer (the connection is accepted on its own thread).
  bool waitReachable() {
    return platform::RunLoop::main().runUntil([&] { return session_.isReachable(); }, testsupport::kHangLimit);
  }

  // A reply that needs the main thread: the test thread runs the main queue meanwhile.
  std::optional<WatchDictionary> replyTo(TestPeer& peer, const WatchDictionary& frame) {
    peer.send(frame);
    std::optional<WatchDictionary> reply;
    std::thread reader([&] { reply = peer.receive(); });
    std::atomic<bool> done{false};
    std::thread marker([&] {
      reader.join();
      done = true;
      platform::MainQueue::async([] {});
    });
    platform::RunLoop::main().runUntil([&] { return done.load(); }, testsupport::kHangLimit);
    marker.join();
    return reply;
  }

  std::filesystem::path folder_;
  std::filesystem::path path_;
  WatchSocketSession session_;
  RecordingResponderDelegate delegate_;
  WatchConnectivityManager manager_;
};

TEST_F(WatchSocketSessionTest, TheSocketIsTheUsersAlone) {
  struct stat st{};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(session_.isReachable());
}

// An orderly end leaves no socket behind, with or without a companion connected, and the session
// can listen again afterwards.
TEST_F(WatchSocketSessionTest, DeactivatingRemovesTheSocketAndLetsThePeerGo) {
  for (const bool withPeer : {true, false}) {
    std::optional<TestPeer> peer;
    if (withPeer) {
      peer.emplace(path_);
      ASSERT_TRUE(peer->connected());
      ASSERT_TRUE(waitReachable());
    }
    session_.deactivate();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_))) << withPeer;
    EXPECT_FALSE(session_.isReachable());
    if (peer) {
      EXPECT_TRUE(peer->closedByPlayer());
    }
    session_.deactivate();  // twice is harmless
    EXPECT_TRUE(manager_.activateWatchSession());
    EXPECT_TRUE(std::filesystem::exists(path_));
  }
}

TEST_F(WatchSocketSessionTest, CommandsAreCarriedOutOnTheMainThreadAndAnswered) {
  TestPeer peer(path_);
  ASSERT_TRUE(peer.connected());
  auto reply = replyTo(peer, commandFrame(7, "GetAlbumList", {{"SourceType", WatchValue::int32(1)}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("kind"), WatchValue("reply"));
  EXPECT_EQ(reply->at("id"), WatchValue::int64(7));
  EXPECT_EQ(reply->at("message").dictionaryValue().at("errorCode"), WatchValue::int32(0));
  EXPECT_EQ(reply->at("message").dictionaryValue().at("data").arrayValue().size(), 1u);

  // A wrongly typed key: the failure reply, the connection stays.
  reply = replyTo(peer, commandFrame(8, "GetAlbumList", {{"SourceType", "1"}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("message"), WatchValue(Response::failure().messageDictionary()));

  // An application context is carried out and never answered: the next reply is the Back's.
  peer.send({{"kind", "context"}, {"message", WatchDictionary{{"command", "Next"}, {"data", WatchDictionary{}}}}});
  reply = replyTo(peer, commandFrame(9, "Back"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("id"), WatchValue::int64(9));
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"requestAlbumList 1", "responderRequestNext", "responderRequestBack"}));
}

TEST_F(WatchSocketSessionTest, ACommandTheMainThreadDoesNotTakeInTimeGetsTheFailureReplyAndIsDropped) {
  manager_.setHandlerTimeout(std::chrono::milliseconds(0));
  TestPeer peer(path_);
  peer.send(commandFrame(1, "Next"));
  auto reply = peer.receive();  // the main queue is not run meanwhile
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("message"), WatchValue(Response::failure().messageDictionary()));
  ASSERT_TRUE(testsupport::drainMainQueue());
  EXPECT_TRUE(delegate_.calls.empty());
}

// A command that the main thread has taken and that does not end (here: it waits for the reply
// the companion gets) is not waited for without end: the companion gets the failure reply and
// its next command is served.
TEST_F(WatchSocketSessionTest, ACommandRunningOnTheMainThreadIsWaitedForOnlySoLong) {
  manager_.setHandlerTimeout(testsupport::kHangLimit);
  manager_.setRunningHandlerTimeout(std::chrono::milliseconds(0));
  TestPeer peer(path_);
  ASSERT_TRUE(peer.connected());
  std::optional<WatchDictionary> replyWhileRunning;
  delegate_.whileAnswering = [&] { replyWhileRunning = peer.receive(); };
  peer.send(commandFrame(1, "Next"));
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !delegate_.calls.empty(); }, testsupport::kHangLimit));
  ASSERT_TRUE(replyWhileRunning);
  EXPECT_EQ(replyWhileRunning->at("id"), WatchValue::int64(1));
  EXPECT_EQ(replyWhileRunning->at("message"), WatchValue(Response::failure().messageDictionary()));

  delegate_.whileAnswering = nullptr;
  manager_.setRunningHandlerTimeout(WatchConnectivityManager::kDefaultRunningHandlerTimeout);
  auto reply = replyTo(peer, commandFrame(2, "Back"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("id"), WatchValue::int64(2));
  EXPECT_EQ(reply->at("message").dictionaryValue().at("errorCode"), WatchValue::int32(0));
}

TEST_F(WatchSocketSessionTest, BadFramesEndTheConnection) {
  std::vector<uint8_t> oversized = {0x01, 0x00, 0x00, 0x01};
  // Lengths alone, no body: longer than any command of the companion's, so refused at once
  // rather than read (16 MiB of them took over a gigabyte).
  std::vector<uint8_t> sixteenMiB = {0x01, 0x00, 0x00, 0x00};
  std::vector<uint8_t> pastTheCommandLimit = {uint8_t((kMaxWatchCommandFrameBytes + 1) >> 24),
                                              uint8_t((kMaxWatchCommandFrameBytes + 1) >> 16),
                                              uint8_t((kMaxWatchCommandFrameBytes + 1) >> 8),
                                              uint8_t(kMaxWatchCommandFrameBytes + 1)};
  std::vector<uint8_t> unknownType = {0, 0, 0, 1, 'q'};
  std::vector<uint8_t> notADictionary = WatchWireFormat::encodeFrame(WatchValue::int32(1));
  std::vector<uint8_t> unknownKind = WatchWireFormat::encodeFrame(WatchValue(WatchDictionary{{"kind", "hello"}}));
  std::vector<uint8_t> messageWithoutId =
      WatchWireFormat::encodeFrame(WatchValue(WatchDictionary{{"kind", "message"}, {"message", WatchDictionary{}}}));
  for (const auto& bytes : {oversized, sixteenMiB, pastTheCommandLimit, unknownType, notADictionary, unknownKind,
                            messageWithoutId}) {
    TestPeer peer(path_);
    ASSERT_TRUE(peer.connected());
    peer.sendBytes(bytes);
    EXPECT_TRUE(peer.closedByPlayer());
  }
  // The session goes on accepting.
  TestPeer peer(path_);
  auto reply = replyTo(peer, commandFrame(1, "Next"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("message").dictionaryValue().at("errorCode"), WatchValue::int32(0));
}

TEST_F(WatchSocketSessionTest, PushesReachThePeerAndItsReplyComesBack) {
  WatchAPIManager api(session_);
  platform::Error error;
  EXPECT_FALSE(api.updatePlayingItemWithPlayingItem(PlayingItem::item(), WatchUpdateTypeMusic, &error));
  EXPECT_EQ(error.domain, kWatchAPIClientErrorDomain);
  EXPECT_EQ(error.code, WatchAPIClientErrorNotReachable);

  TestPeer peer(path_);
  ASSERT_TRUE(waitReachable());
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Response> answer;
  std::optional<platform::Error> answerError;
  bool called = false;
  Request request{"UpdatePlayingItem", {{"UpdateType", WatchValue::int32(16)}}, {}};
  ASSERT_TRUE(api.sendRequest(request, [&](std::optional<Response> r, std::optional<platform::Error> e) {
    std::lock_guard lock(mutex);
    answer = std::move(r);
    answerError = std::move(e);
    called = true;
    changed.notify_all();
  }));
  auto pushed = peer.receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->at("kind"), WatchValue("message"));
  EXPECT_EQ(pushed->at("message").dictionaryValue().at("command"), WatchValue("UpdatePlayingItem"));
  EXPECT_EQ(pushed->at("message").dictionaryValue().at("data").dictionaryValue().at("UpdateType"), WatchValue::int32(16));
  // A reply of the wrong form reaches the completion as InvalidResponse.
  peer.send({{"kind", "reply"}, {"id", pushed->at("id")}, {"message", WatchDictionary{{"errorCode", WatchValue::int32(0)}}}});
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, testsupport::kHangLimit, [&] { return called; }));
  EXPECT_FALSE(answer);
  ASSERT_TRUE(answerError);
  EXPECT_EQ(answerError->code, WatchAPIClientErrorInvalidResponse);
}

platform::Image smallImage() {
  return std::move(*platform::Image::fromPixels(2, 2, platform::Data(16, 0x80)));
}

// Counts the error handlers called, on whatever thread.
struct ErrorCount {
  std::atomic<int> count{0};
  WatchSession::ErrorHandler handler() {
    return [this](const platform::Error& error) {
      EXPECT_EQ(error.code, WatchAPIClientErrorNotReachable);
      ++count;
    };
  }
  bool waitFor(int expected) {
    return platform::RunLoop::main().runUntil([&] { return count == expected; }, testsupport::kHangLimit);
  }
};

WatchDictionary pushOf(int n, size_t bytes) {
  return {{"command", "UpdatePlayingItem"}, {"n", WatchValue::int32(n)}, {"blob", std::string(bytes, 'x')}};
}

// A companion that does not read holds no sender (the main thread here): what is sent waits in
// the peer's queue and reaches it in order once it reads; a peer that falls behind by more than
// the queue holds is dropped, and whatever waited for it gets its error.
TEST_F(WatchSocketSessionTest, APeerThatDoesNotReadHoldsNoSenderAndIsDroppedOnceTooFarBehind) {
  TestPeer peer(path_);
  ASSERT_TRUE(waitReachable());
  ErrorCount errors;
  constexpr size_t kMiB = 1024 * 1024;
  constexpr int kQueued = 8;  // far more than the socket itself holds
  for (int n = 0; n < kQueued; ++n) session_.sendMessage(pushOf(n, kMiB), {}, errors.handler());
  EXPECT_EQ(errors.count, 0);
  EXPECT_TRUE(session_.isReachable());
  for (int n = 0; n < kQueued; ++n) {
    auto frame = peer.receive();
    ASSERT_TRUE(frame) << n;
    EXPECT_EQ(frame->at("message").dictionaryValue().at("n"), WatchValue::int32(n));
  }

  // Beyond the queue, with room for what the socket itself takes.
  const int beyond = int(WatchSocketSession::kMaxQueuedBytes / (4 * kMiB)) + 4;
  for (int n = 0; n < beyond; ++n) session_.sendMessage(pushOf(n, 4 * kMiB), {}, errors.handler());
  // The unanswered ones of before go too.
  ASSERT_TRUE(errors.waitFor(kQueued + beyond));
  EXPECT_FALSE(session_.isReachable());
  while (peer.receive()) {
  }
  TestPeer next(path_);
  auto reply = replyTo(next, commandFrame(1, "Next"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("message").dictionaryValue().at("errorCode"), WatchValue::int32(0));
}


TEST_F(WatchSocketSessionTest, CoverArtFilesGoAsPathAndMetadataAndAreRemovedOnceTaken) {
  // The cache lies in the temporary folder: one of this test's own, since other test programs
  // running beside it use theirs.
  const testsupport::ScopedEnv tmpdir("TMPDIR", testsupport::makeTempDir("watch-tmp").string());
  WatchAPIManager api(session_);
  platform::Error error;
  EXPECT_FALSE(api.transferAlbumCoverArtWithImage(smallImage(), 1, int64_t(1) << 35, &error));
  EXPECT_EQ(error.code, WatchAPIClientErrorNotReachable);
  // Not reachable: no file is left behind.
  EXPECT_TRUE(!std::filesystem::exists(WatchAPIManager::watchCacheFolder()) ||
              std::filesystem::is_empty(WatchAPIManager::watchCacheFolder()));

  TestPeer peer(path_);
  ASSERT_TRUE(waitReachable());
  ASSERT_TRUE(api.transferAlbumCoverArtWithImage(smallImage(), 1, int64_t(1) << 35, &error));
  auto file = peer.receive();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->at("kind"), WatchValue("file"));
  const std::filesystem::path path = file->at("path").stringValue();
  EXPECT_EQ(path.parent_path(), WatchAPIManager::watchCacheFolder());
  EXPECT_EQ(path.extension(), ".jpg");
  const auto content = testsupport::readFile(path);
  ASSERT_GE(content.size(), 2u);
  EXPECT_EQ(uint8_t(content[0]), 0xFF);
  EXPECT_EQ(uint8_t(content[1]), 0xD8);
  const auto& metadata = file->at("metadata").dictionaryValue();
  EXPECT_EQ(metadata.at("command"), WatchValue("kFileTransferAlbumCoverArt"));
  EXPECT_EQ(metadata.at("data").dictionaryValue().at("SourceType"), WatchValue::int32(1));
  EXPECT_EQ(metadata.at("data").dictionaryValue().at("AlbumId"), WatchValue::int64(int64_t(1) << 35));

  peer.send({{"kind", "fileDone"}, {"id", file->at("id")}});
  // The next reply comes after the fileDone frame was handled.
  auto reply = replyTo(peer, commandFrame(2, "Next"));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(std::filesystem::exists(path));

  // A file never taken goes when the peer leaves.
  ASSERT_TRUE(api.transferAlbumCoverArtWithImage(smallImage(), 1, 3, &error));
  file = peer.receive();
  ASSERT_TRUE(file);
  const std::filesystem::path untaken = file->at("path").stringValue();
  EXPECT_TRUE(std::filesystem::exists(untaken));
  peer.close();
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !std::filesystem::exists(untaken); },
                                                 testsupport::kHangLimit));
}

// A companion that answers nothing and takes no file: what waits for it is bounded. The oldest
// unanswered message is given up for a new one; a file beyond the bound is refused and removed.
TEST_F(WatchSocketSessionTest, UnansweredMessagesAndUntakenFilesAreBoundedPerPeer) {
  const testsupport::ScopedEnv tmpdir("TMPDIR", testsupport::makeTempDir("watch-tmp").string());
  TestPeer peer(path_);
  ASSERT_TRUE(waitReachable());
  ErrorCount errors;
  for (size_t n = 0; n < WatchSocketSession::kMaxPendingReplies; ++n)
    session_.sendMessage(pushOf(int(n), 1), {}, errors.handler());
  EXPECT_EQ(errors.count, 0);
  session_.sendMessage(pushOf(-1, 1), {}, errors.handler());
  EXPECT_EQ(errors.count, 1);

  WatchAPIManager api(session_);
  platform::Error error;
  for (size_t n = 0; n < WatchSocketSession::kMaxPendingFiles; ++n)
    ASSERT_TRUE(api.transferAlbumCoverArtWithImage(smallImage(), 1, int64_t(n), &error)) << n;
  EXPECT_FALSE(api.transferAlbumCoverArtWithImage(smallImage(), 1, 1000, &error));
  EXPECT_EQ(error.code, WatchAPIClientErrorNotReachable);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(WatchAPIManager::watchCacheFolder())) ++files;
  EXPECT_EQ(files, WatchSocketSession::kMaxPendingFiles);
  EXPECT_TRUE(session_.isReachable());

  // The peer leaves: what waited for it is answered and removed.
  peer.close();
  ASSERT_TRUE(errors.waitFor(int(WatchSocketSession::kMaxPendingReplies) + 1));
  EXPECT_TRUE(platform::RunLoop::main().runUntil(
      [] { return std::filesystem::is_empty(WatchAPIManager::watchCacheFolder()); }, testsupport::kHangLimit));
}

TEST_F(WatchSocketSessionTest, TransferWithoutAFileIsAnInvalidParameter) {
  WatchAPIManager api(session_);
  TestPeer peer(path_);
  ASSERT_TRUE(waitReachable());
  platform::Error error;
  EXPECT_FALSE(api.transferFileRequest(Request{"kFileTransferAlbumCoverArt", {}, {}}, &error));
  EXPECT_EQ(error.code, WatchAPIClientErrorInvalidParameter);
}

TEST_F(WatchSocketSessionTest, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Open to everyone so that the credential check, not the file mode, is what refuses.
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  // The test's own folders only, up to the shared temporary folder.
  const auto top = std::filesystem::temp_directory_path();
  for (auto p = path_.parent_path(); p != top && p != p.root_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    const int fd = connectTo(path_);
    if (fd < 0) ::_exit(3);
    const auto frame = WatchWireFormat::encodeFrame(WatchValue(commandFrame(1, "Next")));
    [[maybe_unused]] auto n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    uint8_t byte;
    // Closed without a reply: an orderly end, or a reset when the session closed before it read
    // what was sent.
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(delegate_.calls.empty());
  EXPECT_FALSE(session_.isReachable());
}

constexpr const char* kCompanionChildVariable = "ORVALO_WATCH_COMPANION_CHILD";

// The program's own start of the companion, in a process of its own (its session is the
// process's one socket under $XDG_RUNTIME_DIR): off unless the user default says so; on, a
// companion connecting there is answered from the program's library; at the end the socket goes.
TEST(WatchCompanion, TheProgramsStartServesACompanionOnlyWhenSwitchedOn) {
  const std::filesystem::path runtime = shortSocketFolder();
  ASSERT_FALSE(runtime.empty());
  for (const char* role : {"off", "on"}) {
    SCOPED_TRACE(role);
    const testsupport::ChildEnd end = testsupport::runTestInChild(
        "WatchCompanionChild.Runs",
        {std::string(kCompanionChildVariable) + "=" + role, "XDG_RUNTIME_DIR=" + runtime.string()});
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_FALSE(testsupport::hasSanitizerReport(end.output)) << end.output;
    EXPECT_NE(end.output.find("[  PASSED  ] 1 test"), std::string::npos) << end.output;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(runtime / "orvalo-watch.sock")));
  }
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
}

// Run by the test above in a process of its own.
TEST(WatchCompanionChild, Runs) {
  const char* role = std::getenv(kCompanionChildVariable);
  if (!role) GTEST_SKIP() << "only runs as the child of WatchCompanion.TheProgramsStartServesACompanionOnlyWhenSwitchedOn";
  const std::filesystem::path socket = WatchSocketSession::defaultSocketPath();
  ASSERT_EQ(socket.parent_path(), std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")));
  if (std::string(role) == "off") {
    EXPECT_FALSE(startWatchCompanionIfEnabled());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
    EXPECT_FALSE(TestPeer(socket).connected());
    return;
  }
  platform::UserDefaults::standard().setBool(true, kWatchCompanionEnabledKey);
  ASSERT_TRUE(startWatchCompanionIfEnabled());
  {
    TestPeer peer(socket);
    ASSERT_TRUE(peer.connected());
    peer.send(commandFrame(3, "GetAlbumList", {{"SourceType", WatchValue::int32(1)}}));
    // The command is carried out on the main thread: it runs while the reply is awaited.
    std::optional<WatchDictionary> reply;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      reply = peer.receive();
      done = true;
      platform::MainQueue::async([] {});
    });
    platform::RunLoop::main().runUntil([&] { return done.load(); }, testsupport::kHangLimit);
    reader.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("id"), WatchValue::int64(3));
    const WatchDictionary message = reply->at("message").dictionaryValue();
    EXPECT_EQ(message.at("errorCode"), WatchValue::int32(0)) << "the fresh home's library answers, with no albums";
    EXPECT_TRUE(message.at("data").arrayValue().empty());
  }
  stopWatchCompanion();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
}

}  // namespace
