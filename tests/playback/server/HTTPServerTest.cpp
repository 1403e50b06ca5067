#include "playback/server/HTTPServerManager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <future>
#include <thread>

#include "engine/io/OvByteStream.h"
#include "platform/Url.h"
#include "playback/server/AVTransportHTTPConnection.h"
#include "playback/server/HTTPByteRanges.h"
#include "playback/server/HTTPRequestPath.h"
#include "support/TestSupport.h"
#include "CurlFetch.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileBytes = 5000;

std::string pattern(size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return data;
}

using httptest::Fetch;
using httptest::fetch;
using testsupport::readFile;
using testsupport::writeFile;

// A raw TCP connection from `source` (a loopback address) to the server; -1 when it fails.
int connectFrom(const std::string& source, const std::string& host, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &remote.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Reads until the server closes the connection; what it sent, or none when it kept the
// connection open past `limit`.
std::optional<std::string> readUntilClosed(int fd, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

struct ServerFixture : ::testing::Test {
  fs::path root = testsupport::makeTempDir("served");
  HTTPServerManager server;
  std::string content = pattern(kFileBytes);

  void SetUp() override {
    ASSERT_TRUE(testsupport::haveProgram("curl"));
    server.setAllowedRoots({root});
    server.setConnectionClass(AVTransportHTTPConnection::connectionClass());
    platform::Error error;
    ASSERT_TRUE(server.restart(&error)) << error.description;
    writeFile(root / "a b.flac", content);
  }
  std::string base() const {
    return "http://" + server.ipaddress() + ":" + std::to_string(server.listeningPort());
  }
  std::string urlOf(const std::string& path) {
    auto url = AVTransportHTTPConnection::URIFromFilePath(path, server);
    EXPECT_TRUE(url.has_value()) << path;
    return url.value_or("");
  }
};

}  // namespace

TEST(HTTPRequestPathTest, SplitsDecodesAndRefusesClimbingSegments) {
  using Components = std::vector<std::string>;
  const std::pair<const char*, std::optional<Components>> cases[] = {
      {"/", Components{}},
      {"/r/abc/a%20b.flac", Components{"r", "abc", "a b.flac"}},
      {"//r///x?query=1#f", Components{"r", "x"}},
      {"/Tom%20%26%20Jerry.flac", Components{"Tom & Jerry.flac"}},
      {"/%e3%81%82.flac", Components{"\xe3\x81\x82.flac"}},
      {"", std::nullopt},
      {"r/x", std::nullopt},
      {"http://host/x", std::nullopt},
      {"/r/../x", std::nullopt},
      {"/r/./x", std::nullopt},
      {"/r/%2e%2e/x", std::nullopt},
      {"/r/%2E%2e/x", std::nullopt},
      {"/r/.%2e/x", std::nullopt},
      {"/r/a%00b", std::nullopt},
      {"/r/a%2Fb", std::nullopt},
      {"/r/a%2", std::nullopt},
      {"/r/a%zz", std::nullopt},
      {"/r/%", std::nullopt},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(HTTPRequestPath::componentsOfTarget(target), expected) << target;
  }
  EXPECT_EQ(HTTPRequestPath::componentsOfTarget(std::string_view("/r/a\0b", 6)), std::nullopt);
  EXPECT_EQ(HTTPRequestPath::encodedSegment("Tom & Jerry/1.flac"), "Tom%20%26%20Jerry%2F1.flac");
  EXPECT_EQ(HTTPRequestPath::encodedSegment("a-b_c.d~"), "a-b_c.d~");
  // Encoding then decoding gives the name back, whatever bytes it holds.
  std::string every;
  for (int c = 1; c < 256; ++c) {
    if (c != '/') every.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(HTTPRequestPath::componentsOfTarget("/" + HTTPRequestPath::encodedSegment(every)), Components{every});
}

TEST(HTTPByteRangesTest, ResolvesAgainstTheLength) {
  using Kind = HTTPByteRanges::Resolved::Kind;
  using Ranges = std::vector<HTTPByteRanges::Range>;
  struct Case {
    const char* header;
    uint64_t length;
    Kind kind;
    Ranges ranges;
  };
  const Case cases[] = {
      {"", 5000, Kind::Whole, {}},
      {"bytes=0-99", 5000, Kind::Ranges, {{0, 100}}},
      {"bytes=1000-", 5000, Kind::Ranges, {{1000, 4000}}},
      {"bytes=-500", 5000, Kind::Ranges, {{4500, 500}}},
      {"bytes=-9000", 5000, Kind::Ranges, {{0, 5000}}},
      {"bytes=4000-9999", 5000, Kind::Ranges, {{4000, 1000}}},
      {"Bytes = 0-9 , 20-29,", 5000, Kind::Ranges, {{0, 10}, {20, 10}}},
      {"bytes=0-9,6000-7000", 5000, Kind::Ranges, {{0, 10}}},
      {"bytes=5000-", 5000, Kind::Unsatisfiable, {}},
      {"bytes=-0", 5000, Kind::Unsatisfiable, {}},
      {"bytes=0-", 0, Kind::Unsatisfiable, {}},
      {"bytes=9-5", 5000, Kind::Whole, {}},
      {"bytes=a-5", 5000, Kind::Whole, {}},
      {"bytes=5", 5000, Kind::Whole, {}},
      {"bytes=", 5000, Kind::Whole, {}},
      {"items=0-5", 5000, Kind::Whole, {}},
      {"bytes=0-99999999999999999999", 5000, Kind::Whole, {}},
      {"bytes=18446744073709551615-", 5000, Kind::Whole, {}},
      // Overlapping and touching ranges are coalesced in ascending order.
      {"bytes=0-,0-,0-", 5000, Kind::Ranges, {{0, 5000}}},
      {"bytes=50-149,0-99", 5000, Kind::Ranges, {{0, 150}}},
      {"bytes=4000-4009,0-9,10-19", 5000, Kind::Ranges, {{0, 20}, {4000, 10}}},
      {"bytes=-100,4800-", 5000, Kind::Ranges, {{4800, 200}}},
  };
  for (const Case& c : cases) {
    auto resolved = HTTPByteRanges::resolve(c.header, c.length);
    EXPECT_EQ(resolved.kind, c.kind) << c.header;
    EXPECT_EQ(resolved.ranges, c.kind == Kind::Ranges ? c.ranges : Ranges{}) << c.header;
  }
  std::string many = "bytes=0-0";
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (size_t i = 1; i <= HTTPByteRanges::kMaxRanges; ++i) many += "," + std::to_string(i) + "-" + std::to_string(i);
#pragma GCC diagnostic pop
  EXPECT_EQ(HTTPByteRanges::resolve(many, 5000).kind, Kind::Whole);
}

TEST_F(ServerFixture, HeadAndByteRangesAnswerAsCurlAsksThem) {
  std::string url = urlOf((root / "a b.flac").string());
  EXPECT_NE(url.find("/a%20b.flac"), std::string::npos) << url;

  struct Case {
    const char* options;
    int code;
    std::string body;
    const char* header;
  };
  const Case cases[] = {
      {"", 200, content, "Content-Length: 5000"},
      {"-I", 200, "", "Content-Length: 5000"},
      {"-r 0-99", 206, content.substr(0, 100), "Content-Range: bytes 0-99/5000"},
      {"-r 1000-", 206, content.substr(1000), "Content-Range: bytes 1000-4999/5000"},
      {"-r -500", 206, content.substr(4500), "Content-Range: bytes 4500-4999/5000"},
      {"-r 4999-4999", 206, content.substr(4999), "Content-Range: bytes 4999-4999/5000"},
      {"-r 6000-", 416, "", "Content-Range: bytes */5000"},
  };
  for (const Case& c : cases) {
    Fetch got = fetch(url, c.options);
    EXPECT_EQ(got.code, c.code) << c.options;
    EXPECT_EQ(got.body.size(), c.body.size()) << c.options;
    EXPECT_TRUE(got.body == c.body) << c.options;
    EXPECT_NE(got.headers.find(c.header), std::string::npos) << c.options << "\n" << got.headers;
    if (c.code < 400) {
      EXPECT_NE(got.headers.find("Accept-Ranges: bytes"), std::string::npos) << c.options;
      EXPECT_NE(got.headers.find("Content-Type: audio/x-flac"), std::string::npos) << c.options;
    }
  }

  // Two ranges in one request: a multipart body with each part and its range.
  Fetch two = fetch(url, "-r 0-9,4000-4009");
  EXPECT_EQ(two.code, 206);
  EXPECT_NE(two.headers.find("multipart/byteranges"), std::string::npos) << two.headers;
  for (const auto& [range, bytes] : {std::pair{"bytes 0-9/5000", content.substr(0, 10)},
                                     std::pair{"bytes 4000-4009/5000", content.substr(4000, 10)}}) {
    size_t at = two.body.find(std::string("Content-Range: ") + range);
    ASSERT_NE(at, std::string::npos) << range << "\n" << two.body;
    size_t data = two.body.find("\r\n\r\n", at);
    ASSERT_NE(data, std::string::npos);
    EXPECT_TRUE(two.body.compare(data + 4, 10, bytes) == 0) << range;
  }
}

TEST_F(ServerFixture, OnlyRegisteredFilesAreFoundAndNothingClimbsOut) {
  writeFile(root / "unregistered.flac", content);
  fs::create_directories(root / "sub");
  writeFile(root / "sub" / "inner.flac", content);
  std::string url = urlOf((root / "a b.flac").string());
  std::string path = url.substr(base().size());  // "/r/<token>/a%20b.flac"
  std::string token = path.substr(3, 32);

  const std::string notFound[] = {
      "/",
      "/a%20b.flac",
      "/unregistered.flac",
      "/r/" + token,
      "/r/" + token + "/",
      "/r/" + token + "/unregistered.flac",
      "/r/" + token + "/a%20b.flacx",
      "/r/" + token + "/../" + token + "/a%20b.flac",
      "/r/" + token + "/%2e%2e/a%20b.flac",
      "/r/" + token + "/a%20b.flac%00",
      "/r/" + token + "/a%00b.flac",
      "/r/" + token + "/sub%2Finner.flac",
      "/r/00000000000000000000000000000000/a%20b.flac",
      "/r/" + token + "/a%20b.flac/x",
      "/../../../../etc/passwd",
      "/%2e%2e/%2e%2e/etc/passwd",
  };
  for (const std::string& target : notFound) {
    Fetch got = fetch(base() + target);
    EXPECT_EQ(got.code, 404) << target;
    EXPECT_TRUE(got.body.empty() || got.body.find(content.substr(0, 20)) == std::string::npos) << target;
  }
  EXPECT_EQ(fetch(url).code, 200);

  // Other methods are refused whatever the path.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    EXPECT_EQ(fetch(url, std::string("-X ") + method).code, 405) << method;
  }
}

TEST_F(ServerFixture, FilesOutsideTheAllowedFoldersGetNoURL) {
  fs::path outside = testsupport::makeTempDir("outside");
  writeFile(outside / "secret.flac", content);
  fs::create_symlink(outside / "secret.flac", root / "link.flac");
  fs::create_directory_symlink(outside, root / "linked");
  fs::create_directories(root / "folder");
  const std::string refused[] = {
      (outside / "secret.flac").string(),
      (root / "link.flac").string(),
      (root / "linked" / "secret.flac").string(),
      (root / ".." / fs::path(outside).filename() / "secret.flac").string(),
      (root / "folder").string(),
      (root / "missing.flac").string(),
      platform::Url::fileUrl(outside / "secret.flac").string(),
      "wireless://192.0.2.7/a.flac",
      "http://192.0.2.7/a.flac",
      "storage:///../a.flac",
      "storage:///a/./b.flac",
      "storage:///folder/",
      "",
      "a b.flac",
  };
  for (const std::string& path : refused) {
    EXPECT_EQ(AVTransportHTTPConnection::URIFromFilePath(path, server), std::nullopt) << path;
  }

  // A file URL text (percent-encoded) and the plain path name the same file and get one URL,
  // and a name with "&" and blanks is encoded segment by segment.
  std::string byPath = urlOf((root / "a b.flac").string());
  EXPECT_EQ(urlOf(platform::Url::fileUrl(root / "a b.flac").string()), byPath);
  writeFile(root / "Tom & Jerry.flac", "tom");
  std::string tom = urlOf((root / "Tom & Jerry.flac").string());
  EXPECT_TRUE(tom.ends_with("/Tom%20%26%20Jerry.flac")) << tom;
  EXPECT_EQ(fetch(tom).body, "tom");
  EXPECT_TRUE(byPath.starts_with(base() + "/r/")) << byPath;

  // A registered file replaced by a link to a file outside is not served.
  fs::remove(root / "Tom & Jerry.flac");
  fs::create_symlink(outside / "secret.flac", root / "Tom & Jerry.flac");
  Fetch swapped = fetch(tom);
  EXPECT_EQ(swapped.code, 404);
  EXPECT_TRUE(swapped.body.find(content.substr(0, 20)) == std::string::npos);

  // So is one whose folder is replaced by a link to a folder outside holding the same name;
  // the folder put back, the file is served again.
  fs::create_directories(root / "album");
  writeFile(root / "album" / "secret.flac", "inside");
  std::string inAlbum = urlOf((root / "album" / "secret.flac").string());
  EXPECT_EQ(fetch(inAlbum).body, "inside");
  fs::rename(root / "album", root / "album.moved");
  fs::create_directory_symlink(outside, root / "album");
  for (const char* options : {"", "-I", "-r 0-9"}) {
    Fetch throughLink = fetch(inAlbum, options);
    EXPECT_EQ(throughLink.code, 404) << options;
    EXPECT_TRUE(throughLink.body.find(content.substr(0, 20)) == std::string::npos) << options;
  }
  fs::remove(root / "album");
  fs::rename(root / "album.moved", root / "album");
  EXPECT_EQ(fetch(inAlbum).body, "inside");
}

TEST_F(ServerFixture, OnlyTheRendererAddressIsAnswered) {
  std::string url = urlOf((root / "a b.flac").string());
  struct Case {
    const char* renderer;
    const char* from;  // curl's source address
    int code;          // 0: the connection is closed without an answer
  };
  const Case cases[] = {
      {"", "127.0.0.1", 200},
      {"", "127.0.0.2", 0},
      {"127.0.0.2", "127.0.0.2", 200},
      {"127.0.0.2", "127.0.0.1", 0},
      {"127.0.0.2", "127.0.0.3", 0},
  };
  for (const Case& c : cases) {
    server.setRendererAddress(c.renderer);
    ASSERT_TRUE(server.restart());
    Fetch got = fetch(url, std::string("--interface ") + c.from);
    EXPECT_EQ(got.code, c.code) << c.renderer << " from " << c.from;
    if (c.code == 0) {
      EXPECT_EQ(got.body.find(content.substr(0, 20)), std::string::npos);
    }
  }
}

// Strangers are closed at accept, so idle and half-sent connections from another address hold
// nothing the renderer needs (they used to take every worker thread).
TEST_F(ServerFixture, StrangersAreClosedAtAcceptAndDoNotDelayTheRenderer) {
  std::string url = urlOf((root / "a b.flac").string());
  std::vector<int> strangers;
  for (int i = 0; i < 100; ++i) {
    int fd = connectFrom("127.0.0.2", server.ipaddress(), server.listeningPort());
    ASSERT_GE(fd, 0);
    if (i % 2) sendAll(fd, "GET " + url.substr(base().size()) + " HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    strangers.push_back(fd);
  }
  Fetch got = fetch(url, "-r 100-199 --max-time 10");
  EXPECT_EQ(got.code, 206);
  EXPECT_TRUE(got.body == content.substr(100, 100));
  for (int fd : strangers) {
    auto answer = readUntilClosed(fd);
    EXPECT_EQ(answer, std::optional<std::string>(""));  // closed, and not a byte of answer
    ::close(fd);
  }
}

// Even the renderer's own address gets a deadline for its headers (idle or trickling alike),
// a bound on their size and on its connections.
struct LimitedServer {
  fs::path root = testsupport::makeTempDir("limits");
  HTTPServerManager server;
  std::string host;
  uint16_t port = 0;
  std::string target;

  explicit LimitedServer(const HTTPServerManager::Limits& limits) {
    writeFile(root / "x.flac", "payload");
    server.setLimits(limits);
    server.setAllowedRoots({root});
    server.setConnectionClass(AVTransportHTTPConnection::connectionClass());
    EXPECT_TRUE(server.restart());
    host = server.ipaddress();
    port = server.listeningPort();
    auto url = AVTransportHTTPConnection::URIFromFilePath((root / "x.flac").string(), server);
    EXPECT_TRUE(url);
    if (url) target = url->substr(url->find('/', 7));
  }
  std::string request() const { return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"; }
};

TEST(HTTPServerLimitsTest, HeadersHaveADeadlineAndASizeLimit) {
  HTTPServerManager::Limits limits;
  // Generous, for the request sent in time below: it is read whole only once the server's thread
  // runs, which a busy machine may hold back.
  limits.headerDeadline = std::chrono::seconds(2);
  limits.idleSeconds = 600;  // only the header deadline can close the quiet connection below
  limits.memoryPerConnection = 16 * 1024;
  LimitedServer s(limits);

  // Half-sent headers, then silence: closed at the deadline without an answer.
  int slow = connectFrom("127.0.0.1", s.host, s.port);
  ASSERT_GE(slow, 0);
  sendAll(slow, "GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(readUntilClosed(slow), std::optional<std::string>(""));
  ::close(slow);

  // A header line longer than a connection's memory: refused with an error status, closed.
  int huge = connectFrom("127.0.0.1", s.host, s.port);
  ASSERT_GE(huge, 0);
  sendAll(huge, "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(256 * 1024, 'a') + "\r\n\r\n");
  auto answer = readUntilClosed(huge);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->empty() || answer->starts_with("HTTP/1.1 4")) << answer->substr(0, 80);
  ::close(huge);

  // A request sent in time is served.
  int prompt = connectFrom("127.0.0.1", s.host, s.port);
  ASSERT_GE(prompt, 0);
  sendAll(prompt, s.request());
  auto served = readUntilClosed(prompt);
  ASSERT_TRUE(served);
  EXPECT_NE(served->find("payload"), std::string::npos) << *served;
  ::close(prompt);
}

// A full share of connections makes way for a newcomer from the same address: the oldest one
// still waiting for its headers is closed (a flood of idle connections used to lock the
// renderer out until their deadline).
TEST(HTTPServerLimitsTest, AFullShareMakesWayForANewcomer) {
  HTTPServerManager::Limits limits;
  limits.connectionsPerAddress = 2;
  limits.headerDeadline = std::chrono::seconds(60);
  LimitedServer s(limits);
  int first = connectFrom("127.0.0.1", s.host, s.port), second = connectFrom("127.0.0.1", s.host, s.port);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  int third = connectFrom("127.0.0.1", s.host, s.port);
  ASSERT_GE(third, 0);
  sendAll(third, s.request());
  auto served = readUntilClosed(third);
  ASSERT_TRUE(served);
  EXPECT_NE(served->find("payload"), std::string::npos);
  ::close(third);
  // The oldest waiting connection made way, without an answer; the other is still served.
  EXPECT_EQ(readUntilClosed(first), std::optional<std::string>(""));
  ::close(first);
  sendAll(second, s.request());
  served = readUntilClosed(second);
  ASSERT_TRUE(served);
  EXPECT_NE(served->find("payload"), std::string::npos);
  ::close(second);
}

// Connections busy with a request never make way: then the newcomer is the one closed.
TEST(HTTPServerLimitsTest, BusyConnectionsKeepTheirPlace) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  // A request hook that holds its request until the gate opens, then finds nothing.
  class HeldConnection : public HTTPConnection {
   public:
    HeldConnection(HTTPServerManager& server, std::shared_ptr<Gate> gate) : HTTPConnection(server), gate_(gate) {}
    std::unique_ptr<HTTPResponse> httpResponseForMethod(const std::string&, const std::string&) override {
      std::unique_lock lock(gate_->mutex);
      ++gate_->entered;
      gate_->changed.notify_all();
      gate_->changed.wait(lock, [&] { return gate_->open; });
      return nullptr;
    }

   private:
    std::shared_ptr<Gate> gate_;
  };
  HTTPServerManager::Limits limits;
  limits.connectionsPerAddress = 2;
  limits.headerDeadline = std::chrono::seconds(60);
  LimitedServer s(limits);
  s.server.setConnectionClass({"held", [gate](HTTPServerManager& server) {
                                 return std::make_unique<HeldConnection>(server, gate);
                               }});
  const std::string request = "GET /r/x/y HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  int busy[2];
  for (int& fd : busy) {
    fd = connectFrom("127.0.0.1", s.host, s.port);
    ASSERT_GE(fd, 0);
    sendAll(fd, request);
  }
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->entered == 2; }));
  }
  int newcomer = connectFrom("127.0.0.1", s.host, s.port);
  ASSERT_GE(newcomer, 0);
  sendAll(newcomer, request);
  EXPECT_EQ(readUntilClosed(newcomer), std::optional<std::string>(""));
  ::close(newcomer);
  {
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->entered, 2);
    gate->open = true;
  }
  gate->changed.notify_all();
  for (int fd : busy) {
    auto answer = readUntilClosed(fd);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 404")) << answer->substr(0, 40);
    ::close(fd);
  }
}

// As many silent connections from the renderer's own address as its share allows do not keep
// the renderer from its music.
TEST_F(ServerFixture, IdleConnectionsFromTheRenderersAddressDoNotLockItOut) {
  std::string url = urlOf((root / "a b.flac").string());
  std::vector<int> idle;
  for (unsigned i = 0; i < server.limits().connectionsPerAddress; ++i) {
    int fd = connectFrom("127.0.0.1", server.ipaddress(), server.listeningPort());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  Fetch got = fetch(url, "-r 100-199 --max-time 10");
  EXPECT_EQ(got.code, 206);
  EXPECT_TRUE(got.body == content.substr(100, 100));
  for (int fd : idle) ::close(fd);
}

TEST_F(ServerFixture, MalformedRangesAreIgnoredAndOverlapsMerged) {
  std::string url = urlOf((root / "a b.flac").string());
  struct Case {
    const char* range;
    int code;
    std::string body;
  };
  std::string thirtyTwo = "bytes=0-";
  for (int i = 1; i < 32; ++i) thirtyTwo += ",0-";
  const Case cases[] = {
      {"items=0-5", 200, content},
      {"bytes=9-5", 200, content},
      {"bytes=a-b", 200, content},
      {"bytes", 200, content},
      {"0-10", 200, content},
      {thirtyTwo.c_str(), 206, content},
      {"bytes=0-99,50-149", 206, content.substr(0, 150)},
  };
  for (const Case& c : cases) {
    Fetch got = fetch(url, std::string("-H 'Range: ") + c.range + "'");
    EXPECT_EQ(got.code, c.code) << c.range;
    EXPECT_EQ(got.body.size(), c.body.size()) << c.range;
    EXPECT_TRUE(got.body == c.body) << c.range;
  }
}

TEST_F(ServerFixture, RestartOnTheSameAddressKeepsThePortAndTheRegistrations) {
  uint16_t port = server.listeningPort();
  std::string url = urlOf((root / "a b.flac").string());
  EXPECT_EQ(server.ipaddress(), "127.0.0.1");
  ASSERT_TRUE(server.restart());
  EXPECT_EQ(server.listeningPort(), port);
  EXPECT_EQ(urlOf((root / "a b.flac").string()), url);
  EXPECT_EQ(fetch(url).code, 200);

  // The oldest registration goes once too many files are registered.
  for (size_t i = 0; i < HTTPServerManager::kMaxServedFiles; ++i) {
    // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
    // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    writeFile(root / ("f" + std::to_string(i) + ".flac"), "x");
    urlOf((root / ("f" + std::to_string(i) + ".flac")).string());
#pragma GCC diagnostic pop
  }
  EXPECT_EQ(fetch(url).code, 404);

  server.stop();
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(server.listeningPort(), 0);
}

// A stop straight after a start ends the listener even when its thread has not begun to
// accept yet (the stop used to find nothing running, and the join then waited for good).
TEST(HTTPServerLifecycleTest, AStopRightAfterAStartEndsTheListener) {
  HTTPServerManager server;
  server.setConnectionClass(AVTransportHTTPConnection::connectionClass());
  for (int i = 0; i < 500; ++i) {
    platform::Error error;
    ASSERT_TRUE(server.start(&error)) << error.description;
    server.stop();
    ASSERT_FALSE(server.isRunning());
  }
}

TEST_F(ServerFixture, ConcurrentDownloadsAreServedIndependently) {
  std::string big = pattern(3 << 20);
  writeFile(root / "big.wav", big);
  std::string url = urlOf((root / "big.wav").string());
  std::vector<std::future<Fetch>> fetches;
  for (int i = 0; i < 4; ++i) {
    std::string range = i % 2 ? "" : "-r " + std::to_string(i * 1000) + "-";
    fetches.push_back(std::async(std::launch::async, [url, range] { return fetch(url, range); }));
  }
  for (int i = 0; i < 4; ++i) {
    Fetch got = fetches[i].get();
    std::string expected = i % 2 ? big : big.substr(i * 1000);
    EXPECT_EQ(got.code, i % 2 ? 200 : 206) << i;
    EXPECT_TRUE(got.body == expected) << i;
    EXPECT_NE(got.headers.find("Content-Type: audio/x-wav"), std::string::npos);
  }
}

TEST(HTTPServerContentTypeTest, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.flac", "audio/x-flac"}, {"a.FLAC", "audio/x-flac"}, {"a.wav", "audio/x-wav"}, {"a.mp3", "audio/mpeg"},
      {"a.m4a", "audio/m4a"},     {"a.mp4", "audio/m4a"},     {"a.dsf", "audio/dsd"},  {"a.dff", "audio/dsd"},
      {"x.jpg", "image/jpeg"},    {"noext", "application/octet-stream"},
      {".flac", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(HTTPServerManager::contentTypeForName(name), type) << name;
}
