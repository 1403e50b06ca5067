// Framing, frame readers and the request/reply exchange of the Wi-Fi disk client, on socket
// pairs and against the fake device's command port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "wifidisk/transport/WifiDiskExchange.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

// A connected stream pair: the code under test gets "ours" and the test plays the peer on
// "theirs". If socketpair fails both stay -1, and the destructor then closes nothing.
struct SocketPair {
  int ours = -1, theirs = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      ours = fds[0];
      theirs = fds[1];
    }
  }
  ~SocketPair() {
    if (ours >= 0) ::close(ours);
    closeTheirs();
  }
  // Resetting to -1 lets a test close the peer early and the destructor call this again without
  // closing a descriptor number that may since have been reused.
  void closeTheirs() {
    if (theirs >= 0) ::close(theirs);
    theirs = -1;
  }
  // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper, not the
  // calling test. Empty input writes zero bytes and passes, which the cases that send nothing
  // depend on.
  void send(std::string_view bytes) const { ASSERT_EQ(::write(theirs, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

// Builds the four-byte length field, lowest byte first, without a text, so that a test can claim a
// length that does not match what follows. For example 9000 is 0x2328 and gives the bytes 28 23 00
// 00.
std::string exchangeLengthField(uint32_t length) {
  return std::string{char(length & 0xff), char((length >> 8) & 0xff), char((length >> 16) & 0xff), char(length >> 24)};
}

// A UDP socket on a port the kernel picks. After the bind, getsockname overwrites "address" with
// the real port, so another socket can send to it and a test can compare it with the sender a
// receiver reports.
struct UdpSocket {
  int fd = -1;
  sockaddr_in address{};
  explicit UdpSocket(const char* ip) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &address.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  }
  ~UdpSocket() { ::close(fd); }
};

// The sizes cover the smallest text, one that fills 8192 bytes together with its four-byte length
// field, and one far past that, which only the stream transport carries.
TEST(WifiDiskFrame, TcpRoundTripKeepsEveryTextSize) {
  for (size_t size : {size_t(1), size_t(8188), size_t(100 * 1024)}) {
    SocketPair pair;
    std::string text(size, 'a');
    for (size_t i = 0; i < size; ++i) text[i] = char('a' + i % 26);
    // A sender thread, since 100 KiB is more than a socket pair buffers.
    auto sent = std::async(std::launch::async, [&] { return DM_MsgSend(pair.theirs, text.data(), text.size()); });
    std::string received;
    const int timeout = 10000;
    // The TCP reader returns the text's size without the length field; the UDP reader below counts
    // those four bytes too.
    EXPECT_EQ(DM_MsgReceive(pair.ours, &received, &timeout), int(size)) << size;
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(received, text) << size;
    EXPECT_EQ(received.c_str()[size], '\0');
  }
}

// The limit is 8192 bytes for the whole datagram: 8188 of text plus 4 of length just fits, while
// 8189 makes 8193 and is refused by the sender.
TEST(WifiDiskFrame, UdpRoundTripUpToTheDatagramLimit) {
  UdpSocket receiver("127.0.0.1"), sender("127.0.0.1");
  for (size_t size : {size_t(1), size_t(8188)}) {
    const std::string text(size, 'x');
    ASSERT_EQ(DM_UdpSend(sender.fd, text.data(), text.size(), receiver.address), 0);
    std::string received;
    sockaddr_in from{};
    const int timeout = 5000;
    EXPECT_EQ(DM_UdpReceive(receiver.fd, &received, &timeout, &from), int(size + 4));
    EXPECT_EQ(received, text);
    // The port is compared in network byte order on both sides, so no conversion is needed.
    EXPECT_EQ(from.sin_port, sender.address.sin_port);
  }
  const std::string tooLong(8189, 'x');
  EXPECT_EQ(DM_UdpSend(sender.fd, tooLong.data(), tooLong.size(), receiver.address), DM_ERR_IO);
}

TEST(WifiDiskFrame, TcpReceiverRefusesBrokenFrames) {
  struct Case {
    const char* what;
    std::string bytes;
    // Whether the peer closes after writing. Left open, a reader that waits for more bytes runs
    // into its timeout instead of seeing the end of the stream, so the two kinds of failure give
    // different codes.
    bool closeAfter;
    int expected;
  };
  const std::vector<Case> cases = {
      {"closed before the length", "", true, DM_ERR_PEER_GONE},
      {"closed after one length byte", std::string(1, '\x05'), true, DM_ERR_IO},
      {"closed after three length bytes", std::string("\x05\x00\x00", 3), true, DM_ERR_IO},
      {"closed inside the text", exchangeLengthField(10) + "{\"a\"", true, DM_ERR_IO},
      // Still open: a reader that believed these lengths would wait for the text instead.
      {"length 0xFFFFFFFF", exchangeLengthField(0xFFFFFFFFu) + "{}", false, DM_ERR_TOO_LARGE},
      {"length 2^31", exchangeLengthField(0x80000000u) + "{}", false, DM_ERR_TOO_LARGE},
      {"length one past the cap", exchangeLengthField(uint32_t(kDmTcpMaxFrameBytes + 1)) + "{}", false, DM_ERR_TOO_LARGE},
      {"silent peer", "", false, DM_ERR_TIMEOUT},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    pair.send(c.bytes);
    if (c.closeAfter) pair.closeTheirs();
    // The old content shows that a failing read also clears the caller's string, so a reply from
    // an earlier call cannot be mistaken for a new one.
    std::string received = "stale";
    // Only the silent peer is meant to time out, so it gets a short wait. The others get ten
    // seconds, and a reader that wrongly waits there fails with the timeout code rather than
    // passing by chance.
    const int timeout = c.expected == DM_ERR_TIMEOUT ? 50 : 10000;
    EXPECT_EQ(DM_MsgReceive(pair.ours, &received, &timeout), c.expected) << c.what;
    EXPECT_TRUE(received.empty()) << c.what;
  }
}

// A length of zero is a complete frame with an empty text and returns 0, not an error. The second
// call has nothing to read from a peer that is still open, so the missing buffer has to be refused
// before any wait: with no timeout given, reading first would block.
TEST(WifiDiskFrame, TcpLengthZeroGivesNoText) {
  SocketPair pair;
  pair.send(exchangeLengthField(0));
  std::string received;
  EXPECT_EQ(DM_MsgReceive(pair.ours, &received, nullptr), 0);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(DM_MsgReceive(pair.ours, nullptr, nullptr), DM_ERR_NO_BUFFER);
}

TEST(WifiDiskFrame, ReplyInPiecesIsAssembled) {
  const std::string frame = DM_MsgFrame("{ \"header\": { \"cmd\": 2, \"error\": 0 } }");
  // Cuts inside the length field and inside the text.
  for (std::vector<size_t> cuts : {std::vector<size_t>{1, 3, 9}, std::vector<size_t>{2}, std::vector<size_t>{4, 5, 6}}) {
    SocketPair pair;
    // The thread holds "cuts", "frame" and the pair by reference, so it must be joined before the
    // loop body ends and the pair is closed.
    std::thread writer([&] {
      size_t at = 0;
      // The frame's end is added as the last cut, so the rest goes out as the final piece. With
      // cuts 1, 3 and 9 the writes are byte 0, bytes 1 to 2, bytes 3 to 8, and then everything
      // from byte 9.
      cuts.push_back(frame.size());
      for (size_t cut : cuts) {
        (void)::write(pair.theirs, frame.data() + at, cut - at);
        at = cut;
      }
    });
    std::string received;
    const int timeout = 10000;
    // The frame's size less its four length bytes, as the reader returns the text's size only.
    EXPECT_EQ(DM_MsgReceive_Try(pair.ours, &received, &timeout), int(frame.size() - 4));
    EXPECT_EQ(received, frame.substr(4));
    writer.join();
  }
}

// One datagram has to hold one whole frame, since the rest of a short one will not follow as it
// would on a stream. Bytes after the stated length are tolerated but dropped from the text. The
// return value still counts them: a length of 2 before the ten bytes "{}trailing" gives the text
// "{}" and the result 4 + 10 = 14.
TEST(WifiDiskFrame, UdpReceiverDropsDatagramsWithoutAWholeFrame) {
  struct Case {
    const char* what;
    std::string datagram;
    int expected;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"shorter than the length field", "\x01\x00", DM_ERR_IO, ""},
      {"length past the datagram", exchangeLengthField(100) + "{}", DM_ERR_IO, ""},
      {"length 0xFFFFFFFF", exchangeLengthField(0xFFFFFFFFu) + "{}", DM_ERR_IO, ""},
      {"over 8 KiB", exchangeLengthField(9000) + std::string(9000, ' '), DM_ERR_IO, ""},
      {"length 0", exchangeLengthField(0), 4, ""},
      {"length short of the datagram", exchangeLengthField(2) + "{}trailing", 14, "{}"},
  };
  UdpSocket receiver("127.0.0.1"), sender("127.0.0.1");
  for (const Case& c : cases) {
    ASSERT_EQ(::sendto(sender.fd, c.datagram.data(), c.datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&receiver.address), sizeof receiver.address),
              ssize_t(c.datagram.size()));
    // The cases expect an empty text on failure, so this content must be gone even when the
    // datagram is rejected.
    std::string received = "stale";
    const int timeout = 5000;
    EXPECT_EQ(DM_UdpReceive(receiver.fd, &received, &timeout, nullptr), c.expected) << c.what;
    EXPECT_EQ(received, c.text) << c.what;
  }
}

// Writing to a stream socket whose peer has closed raises SIGPIPE by default, which would end the
// whole test program. Reaching the comparison at all is therefore part of the check.
TEST(WifiDiskFrame, SendToAGonePeerIsAnErrorNotASignal) {
  SocketPair pair;
  pair.closeTheirs();
  EXPECT_EQ(DM_MsgSend(pair.ours, "{}", 2), DM_ERR_PEER_GONE);
  EXPECT_EQ(DM_MsgSend(pair.ours, nullptr, 0), DM_ERR_NO_BUFFER);
}

TEST(WifiDiskFrame, TrySendGivesUpOnAPeerThatNeverReads) {
  SocketPair pair;
  // Non-blocking mode makes a full socket buffer show up as a failed write instead of a wait. The
  // test has no second thread to drain the pair, so a sender that waited without limit would hang
  // here.
  ASSERT_EQ(::fcntl(pair.ours, F_SETFL, O_NONBLOCK), 0);
  // Far larger than what a socket pair buffers by default, so the send cannot complete in one go
  // with nobody reading.
  const std::string text(8 * 1024 * 1024, 'z');
  EXPECT_EQ(DM_MsgSend_Try(pair.ours, text.data(), text.size()), DM_ERR_IO);
}

// The comparison is byte for byte: spaces inside braces and brackets, "/" escaped as "\/", and
// members in the order they were added, which is why "data" comes before "header" here.
TEST(WifiDiskJsonText, RequestsAreWrittenAsTheDeviceWritesThem) {
  EXPECT_EQ(dm_header_request(1024, 0), R"({ "header": { "cmd": 1024, "seq": 0, "error": 0 } })");
  // Only the root has an owner of its own. json_object_object_add and json_object_array_add take
  // over the reference they are given, so the nested objects are released with the root and must
  // not be freed separately.
  DmJson root(json_object_new_object());
  json_object* data = json_object_new_object();
  json_object_object_add(data, "path", json_object_new_string("/a/b"));
  json_object* array = json_object_new_array();
  json_object_array_add(array, data);
  json_object_object_add(root.get(), "data", array);
  json_object* header = json_object_new_object();
  json_object_object_add(header, "cmd", json_object_new_int(101));
  json_object_object_add(root.get(), "header", header);
  EXPECT_EQ(dm_json_spaced(root.get()), R"({ "data": [ { "path": "\/a\/b" } ], "header": { "cmd": 101 } })");
}

// The field size includes room for a terminating NUL, so a 32-byte field holds at most 31 bytes of
// text. 29 ASCII bytes plus a two-byte character make 31 and fit; 30 plus two make 32, and the
// whole character is dropped rather than split. A NUL inside the text ends it, and a field of size
// 0 gives an empty string.
TEST(WifiDiskJsonText, DeviceTextsAreCutToTheirFieldOnACharacterBoundary) {
  struct Case {
    std::string text;
    size_t field;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abc", 32, "abc"},
      {std::string(40, 'm'), 32, std::string(31, 'm')},
      // "é" is two bytes: it does not fit after 30 ASCII bytes in a 32-byte field.
      {std::string(30, 'm') + "\xc3\xa9", 32, std::string(30, 'm')},
      {std::string(29, 'm') + "\xc3\xa9", 32, std::string(29, 'm') + "\xc3\xa9"},
      {std::string("ab\0cd", 5), 32, "ab"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dm_bounded_text(c.text, c.field), c.expected) << c.text;
}

// Two levels of failure are kept apart. A member of the wrong type is ignored and keeps its
// default while the header still counts as read, so the result is 0. Text that does not parse, or
// has no "header" object at its top level, gives -1. A session of 100 characters is cut to 63.
TEST(WifiDiskJsonText, HeaderReaderTakesOnlyWellTypedMembers) {
  struct Case {
    std::string text;
    int result, cmd, seq;
    std::string session;
  };
  const std::vector<Case> cases = {
      {R"({"header":{"cmd":1027,"seq":5,"session":"s1"}})", 0, 1027, 5, "s1"},
      {R"({"header":{"cmd":"1027","seq":1.5,"session":7}})", 0, 0, 0, ""},
      {R"({"header":{"session":")" + std::string(100, 'k') + R"("}})", 0, 0, 0, std::string(63, 'k')},
      {R"({"header":[1]})", -1, 0, 0, ""},
      {R"({"data":{}})", -1, 0, 0, ""},
      {R"([{"header":{"cmd":1}}])", -1, 0, 0, ""},
      {R"({"header":{"cmd":1024})", -1, 0, 0, ""},
      {"not json", -1, 0, 0, ""},
      {"", -1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    client_info info;
    info.rcv_buf = c.text;
    EXPECT_EQ(dm_parse_header(info), c.result) << c.text;
    EXPECT_EQ(info.cmd, c.cmd) << c.text;
    EXPECT_EQ(info.seq, c.seq) << c.text;
    EXPECT_EQ(info.session, c.session) << c.text;
  }
}

// Reply parser of the exchange tests: the reply header's "error".
int headerError(client_info& info) {
  // Parses the raw reply text itself. Text that is not JSON or has no header gives -1, as does an
  // "error" that cannot be read as an integer, so a malformed reply never looks like the success
  // value 0.
  DmJson root = dm_json_parse(info.rcv_buf);
  json_object* header = nullptr;
  if (!root || !json_object_object_get_ex(root.get(), "header", &header)) return -1;
  info.error = dm_json_int(header, "error").value_or(-1);
  return info.error;
}

class WifiDiskExchange : public ::testing::Test {
 protected:
  // Header-only requests carry no session.
  void SetUp() override {
    // Must be set before the first exchange, because exchange() sends requests whose header has no
    // session member.
    fake.withState([](FakeWifiDisk::DeviceState& s) { s.checkSession = false; });
  }
  // Runs one request and reply with a client_info of its own, so nothing from an earlier exchange
  // carries over. The result is the one headerError returns, or the exchange's own failure code
  // when no usable reply came.
  int exchange(int cmd, int timeoutMs = 10000) {
    client_info info;
    info.cmd = cmd;
    info.ip = fake.address();
    info.port = fake.commandPort();
    info.retstr = dm_header_request(cmd, 0);
    return dm_client_prcs_task(info, headerError, timeoutMs);
  }
  FakeWifiDisk fake;
};

// The first exchange takes the fake's built-in reply, the second a scripted one whose error code
// must come back unchanged. Two exchanges must leave exactly two recorded frames, so a request
// split or sent twice would be noticed.
TEST_F(WifiDiskExchange, ResultIsTheReplyParsersAndTheRequestIsOneFrame) {
  EXPECT_EQ(exchange(15), 0);
  fake.setTcpReply(15, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame(R"({"header":{"cmd":15,"error":10103}})")));
  EXPECT_EQ(exchange(15), 10103);
  const auto frames = fake.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].tcp);
  EXPECT_EQ(frames[0].bytes, FakeWifiDisk::frame(R"({ "header": { "cmd": 15, "seq": 0, "error": 0 } })"));
}

TEST_F(WifiDiskExchange, EveryBrokenReplyFailsTheExchange) {
  using Reply = FakeWifiDisk::TcpReply;
  struct Case {
    const char* what;
    FakeWifiDisk::TcpReply reply;
    int timeoutMs;
    // Most broken replies end in the general -1; only the oversized length keeps its transport
    // code on the way up to the caller.
    int result = -1;
  };
  const std::vector<Case> cases = {
      {"length 0", Reply::send(exchangeLengthField(0)), 10000},
      {"length 0xFFFFFFFF", Reply::send(exchangeLengthField(0xFFFFFFFFu) + "{}"), 10000, DM_ERR_TOO_LARGE},
      {"cut inside the length", Reply::send(exchangeLengthField(30).substr(0, 2)), 10000},
      {"not JSON", Reply::send(FakeWifiDisk::frame("<html>")), 10000},
      {"closed at once", Reply::closeAtConnect(), 10000},
      {"silent", Reply::silence(), 100},
  };
  for (const Case& c : cases) {
    fake.setTcpReply(-1, c.reply);
    EXPECT_EQ(exchange(21, c.timeoutMs), c.result) << c.what;
  }
}

// The cuts at 1 and 3 fall inside the length field, those at 6 and 20 inside the JSON text. The 7
// can only be read once the pieces are joined again.
TEST_F(WifiDiskExchange, SplitReplyIsAssembled) {
  const std::string reply = FakeWifiDisk::frame(R"({"header":{"cmd":23,"error":7}})");
  fake.setTcpReply(23, FakeWifiDisk::TcpReply::split(reply, {1, 3, 6, 20}, std::chrono::milliseconds(5)));
  EXPECT_EQ(exchange(23), 7);
}

TEST_F(WifiDiskExchange, RefusedConnectionFails) {
  client_info info;
  info.ip = "127.0.0.2";
  info.port = 1;  // nothing listens there
  info.retstr = dm_header_request(2, 0);
  EXPECT_EQ(dm_client_prcs_task(info, headerError), -1);
  // After a failed connect no descriptor number may remain in the struct, or a later close could
  // hit an unrelated file.
  EXPECT_EQ(info.client_fd, -1);
}

// Debug lines included: they are the ones that speak of replies.
TEST_F(WifiDiskExchange, LogLinesCarryNoMessageBody) {
  // The debug switch and the sink are global to the process, so the old switch is saved here and
  // put back below for the tests that follow.
  const bool debug = dm_log_debug();
  dm_set_log_debug(true);
  std::vector<std::string> lines;
  std::mutex linesMutex;
  // The sink holds local variables by reference and has to be removed before the test returns. The
  // lock covers lines logged from other threads.
  dm_set_log_sink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  fake.setTcpReply(21, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame(
                           R"({"header":{"cmd":21,"error":0,"session":"SESSION-7f3a"},"data":[{"wifi_password":"hunter2-pass"}]})")));
  EXPECT_EQ(exchange(21), 0);
  // This text lacks its closing brace, so parsing fails and the exchange returns -1. That brings
  // the error path's log lines into the check as well.
  fake.setTcpReply(21, FakeWifiDisk::TcpReply::send(
                           FakeWifiDisk::frame(R"({"header":{"cmd":21,"error":0},"data":[{"password":"hunter2-pass"}])")));
  EXPECT_EQ(exchange(21), -1);
  dm_set_log_sink(nullptr);
  dm_set_log_debug(debug);
  // Without any captured line the loop below would pass without checking anything.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("SESSION-7f3a"), std::string::npos) << line;
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    EXPECT_EQ(line.rfind("[DM_CLIENT][", 0), 0u) << line;
  }
}

}  // namespace
