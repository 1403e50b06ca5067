#include "engine/net/OvNetworkFileHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "engine/ByteStreamTestSupport.h"
#include "engine/io/OvBufferedReader.h"
#include "engine/io/OvFileHandle.h"
#include "engine/io/OvFileReader.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"

namespace {

using platform::Url;
using Options = OvNetworkFileHandle::Options;
using namespace std::chrono_literals;

constexpr uint64_t kFileBytes = 3'000'000;

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t count) {
  from = std::min<uint64_t>(from, bytes.size());
  count = std::min<uint64_t>(count, bytes.size() - from);
  return {bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + count)};
}

// Reads to the end in pieces of the given size.
std::vector<uint8_t> readToEnd(OvByteStream& stream, uint64_t piece = 100'003) {
  std::vector<uint8_t> all, buffer(piece);
  while (const uint64_t got = stream.read(piece, buffer.data())) all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
  return all;
}

class NetworkFileHandle : public ::testing::Test {
 protected:
  FakeHttpServer server;
  std::vector<uint8_t> bytes = testBytes(kFileBytes);

  void SetUp() override { server.serve("song.flac", bytes); }

  std::shared_ptr<OvNetworkFileHandle> open(const Options& options = {}, const std::string& name = "song.flac") {
    return OvNetworkFileHandle::initWithContentsOfURL(Url::parse(server.url(name)), options);
  }

  std::vector<std::string> rangesAsked() const {
    std::vector<std::string> ranges;
    for (const auto& r : server.requests()) ranges.push_back(r.range);
    return ranges;
  }
};

TEST_F(NetworkFileHandle, ReadsTheWholeFileExactly) {
  auto handle = open();
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->fileSize(), kFileBytes);
  EXPECT_EQ(readToEnd(*handle), bytes);
  EXPECT_EQ(handle->tell(), kFileBytes);
  uint8_t b;
  EXPECT_EQ(handle->read(1, &b), 0u) << "at the end, at once";
  EXPECT_EQ(rangesAsked(), std::vector<std::string>{""}) << "one request, without a range";
}

// Every kind of seek lands on the same bytes as in the file; seeks into data already held
// cost no request, others ask for "bytes=target-size".
TEST_F(NetworkFileHandle, SeeksLandOnTheFilesBytes) {
  auto handle = open();
  ASSERT_TRUE(handle);
  struct Step {
    int64_t offset;
    int32_t origin;
    uint64_t expectTell;
    uint64_t readBytes;
  } steps[] = {
      {1000, kOvFileSeekSet, 1000, 5000},
      {-10, kOvFileSeekCurrent, 5990, 20},          // back within the packet read
      {-3000, kOvFileSeekCurrent, 3010, 100},       // back among the consumed packets
      {200'000, kOvFileSeekCurrent, 203'110, 10},   // forward into what was received, or a new request
      {2'500'000, kOvFileSeekSet, 2'500'000, 4096},
      {-100, kOvFileSeekEnd, kFileBytes - 100, 1000},  // the last 100 bytes
      {0, kOvFileSeekEnd, kFileBytes, 10},
      {5, kOvFileSeekEnd, kFileBytes, 10},          // clamped to the size
      {-int64_t(kFileBytes) - 7, kOvFileSeekEnd, 0, 300},  // clamped to the start
      {1'234'567, kOvFileSeekSet, 1'234'567, 70'000},
      {17, kOvFileSeekSet, 17, 1},
      {kFileBytes - 1, kOvFileSeekSet, kFileBytes - 1, 8},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.offset) + " from " + std::to_string(s.origin));
    ASSERT_EQ(handle->seek(s.offset, s.origin), 0u);
    EXPECT_EQ(handle->tell(), s.expectTell);
    std::vector<uint8_t> got(s.readBytes);
    got.resize(handle->read(s.readBytes, got.data()));
    EXPECT_EQ(got, slice(bytes, s.expectTell, s.readBytes));
  }
  EXPECT_EQ(handle->seek(-1, kOvFileSeekSet), kOvFileFailed);
  EXPECT_EQ(handle->seek(0, 9), kOvFileFailed);
}

TEST_F(NetworkFileHandle, NearSeeksCostNoRequestAndFarOnesAskForTheRestOfTheFile) {
  const uint64_t size = 12'000'000;
  bytes = testBytes(size);
  server.serve("song.flac", bytes);
  auto handle = open();
  ASSERT_TRUE(handle);
  // More than the 32 packets kept behind the reader can hold.
  std::vector<uint8_t> buffer(32 * OvNetworkFileHandle::kPacketBytesMax + 100'000);
  ASSERT_EQ(handle->read(buffer.size(), buffer.data()), buffer.size());
  ASSERT_EQ(handle->seek(-10, kOvFileSeekCurrent), 0u);
  ASSERT_EQ(handle->read(10, buffer.data()), 10u);
  EXPECT_EQ(handle->requestCount(), 1u);
  // Far behind what is kept: a new request for the rest of the file.
  ASSERT_EQ(handle->seek(10, kOvFileSeekSet), 0u);
  ASSERT_EQ(handle->read(10, buffer.data()), 10u);
  EXPECT_EQ(slice(buffer, 0, 10), slice(bytes, 10, 10));
  EXPECT_EQ(rangesAsked(), (std::vector<std::string>{"", "bytes=10-" + std::to_string(size)}));
}

// Local file, buffered reader and network handle agree on where origin 2 lands inside the file:
// the size plus the offset. Outside it the buffered reader and the network handle keep within
// [0, size], where the local file does as standard I/O (covered with the local handle).
TEST_F(NetworkFileHandle, EndRelativeSeeksAgreeAcrossHandles) {
  const auto path = testsupport::makeTempDir("local") / "song.flac";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto local = OvFileOpen(Url::fileUrl(path), kOvFileModeRead);
  auto network = open();
  ASSERT_TRUE(local && network);
  OvBufferedReader buffered(OvFileOpen(Url::fileUrl(path), kOvFileModeRead));
  for (int64_t offset : {int64_t(0), int64_t(-1), int64_t(-128), int64_t(40), -int64_t(kFileBytes) - 40}) {
    SCOPED_TRACE(offset);
    const bool inside = offset <= 0 && -offset <= int64_t(kFileBytes);
    const uint64_t want = uint64_t(std::clamp<int64_t>(int64_t(kFileBytes) + offset, 0, int64_t(kFileBytes)));
    ASSERT_EQ(network->seek(offset, kOvFileSeekEnd), 0u);
    ASSERT_TRUE(buffered.seek(offset, kOvFileSeekEnd));
    EXPECT_EQ(network->tell(), want);
    EXPECT_EQ(buffered.tell(), want);
    std::vector<uint8_t> b(64), c(64);
    b.resize(network->read(64, b.data()));
    c.resize(buffered.read(64, c.data()));
    EXPECT_EQ(b, slice(bytes, want, 64));
    EXPECT_EQ(c, b);
    if (!inside) continue;
    ASSERT_EQ(local->seek(offset, kOvFileSeekEnd), 0u);
    EXPECT_EQ(local->tell(), want);
    std::vector<uint8_t> a(64);
    a.resize(local->read(64, a.data()));
    EXPECT_EQ(a, b);
  }
  buffered.close();
}

// The file readers and OvFileOpen work over the network handle as over a local file.
TEST_F(NetworkFileHandle, ReadersWorkOverHttp) {
  const Url url = Url::parse(server.url("song.flac"));
  OvFileReader plain(OvFileOpen(url, kOvFileModeRead));
  OvBufferedReader buffered(OvFileOpen(url, kOvFileModeRead));
  for (IOvFileReader* reader : {static_cast<IOvFileReader*>(&plain), static_cast<IOvFileReader*>(&buffered)}) {
    ASSERT_EQ(reader->getFileSize(), kFileBytes);
    std::vector<uint8_t> all;
    std::vector<uint8_t> piece(4096);
    while (const uint64_t got = reader->read(piece.size(), piece.data()))
      all.insert(all.end(), piece.begin(), piece.begin() + std::ptrdiff_t(got));
    EXPECT_EQ(all, bytes);
    for (uint64_t at : {uint64_t(7), uint64_t(262'140), uint64_t(1'999'999), kFileBytes - 5}) {
      ASSERT_TRUE(reader->seek(int64_t(at), kOvFileSeekSet));
      std::vector<uint8_t> got(10);
      got.resize(reader->read(10, got.data()));
      EXPECT_EQ(got, slice(bytes, at, 10)) << at;
    }
    reader->close();
  }
  EXPECT_FALSE(OvFileOpen(url, kOvFileModeWrite)) << "network files are read only";
}

// What each misbehaving server leads to: a clear open failure, the exact bytes, or the real
// bytes cut short (a short count, then 0), never other bytes.
TEST_F(NetworkFileHandle, FaultyServersGiveAClearOutcome) {
  enum class Outcome { OpenFails, Exact, CutShort };
  struct Case {
    const char* name;
    FakeHttpServer::Faults faults;
    bool redirect;
    bool seekFirst;  // seek to 777,777 before reading
    Outcome outcome;
    uint64_t cutAt;
  };
  FakeHttpServer::Faults notFound, serverError, noRange, dropped, longer, shorter, trickle;
  notFound.status = 404;
  serverError.status = 500;
  noRange.ignoreRange = true;
  dropped.dropAt = 1'000'000;
  longer.lengthError = 5000;
  shorter.lengthError = -5000;
  trickle.trickleBytes = 4096;
  trickle.tricklePause = 1ms;
  const Case cases[] = {
      {"404", notFound, false, false, Outcome::OpenFails, 0},
      {"500", serverError, false, false, Outcome::OpenFails, 0},
      {"redirect", {}, true, false, Outcome::Exact, 0},
      {"redirect then seek", {}, true, true, Outcome::Exact, 0},
      {"no range support, seek", noRange, false, true, Outcome::Exact, 0},
      {"dropped connection", dropped, false, false, Outcome::CutShort, 1'000'000},
      {"longer Content-Length", longer, false, false, Outcome::CutShort, kFileBytes},
      {"shorter Content-Length", shorter, false, false, Outcome::CutShort, kFileBytes - 5000},
      {"slow trickle", trickle, false, false, Outcome::Exact, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFaults(c.faults);
    const std::string url = c.redirect ? server.redirectUrl("song.flac") : server.url("song.flac");
    auto handle = OvNetworkFileHandle::initWithContentsOfURL(Url::parse(url), Options{});
    if (c.outcome == Outcome::OpenFails) {
      EXPECT_FALSE(handle);
      continue;
    }
    ASSERT_TRUE(handle);
    const uint64_t start = c.seekFirst ? 777'777 : 0;
    if (c.seekFirst) {
      ASSERT_EQ(handle->seek(int64_t(start), kOvFileSeekSet), 0u);
    }
    const std::vector<uint8_t> got = readToEnd(*handle);
    if (c.outcome == Outcome::Exact) {
      EXPECT_EQ(got, slice(bytes, start, kFileBytes));
    } else {
      EXPECT_EQ(got.size(), c.cutAt);
      EXPECT_TRUE(got == slice(bytes, 0, c.cutAt)) << "the bytes received are the file's";
    }
  }
  server.setFaults({});
  EXPECT_FALSE(OvNetworkFileHandle::initWithContentsOfURL(Url::parse(server.url("missing.flac")), Options{}));
  EXPECT_FALSE(OvNetworkFileHandle::initWithContentsOfURL(Url::parse(server.redirectLoopUrl("song.flac")), Options{}));
  EXPECT_FALSE(OvNetworkFileHandle::initWithContentsOfURL(Url::parse("http://127.0.0.1:1/none.flac"), Options{}))
      << "nothing listens";
}

// A server that answers a ranged request with other bytes than asked for (a range that
// starts elsewhere, or an error): the seek fails instead of handing over wrong bytes.
TEST_F(NetworkFileHandle, AWrongRangeFailsTheSeek) {
  FakeHttpServer::Faults shifted, refused;
  shifted.rangeShift = 1000;
  refused.status = 416;
  // A short queue, so that the target is never among the bytes already received.
  Options options;
  options.queueLimitBytes = 256 << 10;
  for (const auto& faults : {shifted, refused}) {
    server.setFaults({});
    auto handle = open(options);
    ASSERT_TRUE(handle);
    server.setFaults(faults);
    EXPECT_EQ(handle->seek(2'000'000, kOvFileSeekSet), kOvFileFailed);
    uint8_t b;
    EXPECT_EQ(handle->read(1, &b), 0u);
    server.setFaults({});
    EXPECT_EQ(handle->seek(2'000'000, kOvFileSeekSet), 0u) << "a later seek starts afresh";
    std::vector<uint8_t> got(100);
    got.resize(handle->read(100, got.data()));
    EXPECT_EQ(got, slice(bytes, 2'000'000, 100));
  }
}

// A transfer that stops sending is ended after the stall limit and resumed by the read from
// the last byte received, without a gap or a repeated byte.
TEST_F(NetworkFileHandle, AStalledTransferResumesWhereItStopped) {
  for (bool ignoreRange : {false, true}) {
    SCOPED_TRACE(ignoreRange ? "server without ranges" : "server with ranges");
    FakeHttpServer stalling;  // a fresh one: its stall holds the first request only
    stalling.serve("song.flac", bytes);
    FakeHttpServer::Faults faults;
    faults.stallAt = 1'500'000;
    faults.ignoreRange = ignoreRange;
    stalling.setFaults(faults);
    Options options;
    options.stallTimeout = 200ms;
    options.readTimeout = 60s;
    auto handle = OvNetworkFileHandle::initWithContentsOfURL(Url::parse(stalling.url("song.flac")), options);
    ASSERT_TRUE(handle);
    EXPECT_TRUE(readToEnd(*handle) == bytes) << "no byte lost or repeated";
    bool resumed = false;
    for (const auto& r : stalling.requests()) resumed |= r.range == "bytes=1500000-" + std::to_string(kFileBytes);
    EXPECT_TRUE(resumed) << "resumed at the first byte not received";
  }
}

// A server that stalls again at the same byte each time it is resumed is given up after a few
// tries: the reads end with every byte that came, and the handle says where the file stopped.
// A server that sends on between stalls is followed to the end however often it stalls.
TEST_F(NetworkFileHandle, AServerThatStallsAgainAndAgainIsGivenUp) {
  struct Case {
    const char* what;
    uint64_t stallAt;
    uint64_t stallEvery;  // 0: every request held at stallAt
    int stalls;           // requests held in all
    bool whole;
  };
  const Case cases[] = {
      {"always at the same byte", 1'500'000, 0, 50, false},
      {"further on each time", 500'000, 1'000'000, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer stalling;
    stalling.serve("song.flac", bytes);
    Options options;
    // Where the requests are counted, generous: a server that a busy machine lets pause before
    // the held byte must not look stalled, or its resume would be counted with the held ones.
    options.stallTimeout = c.whole ? 100ms : 1s;
    options.readTimeout = 60s;
    FakeHttpServer::Faults faults;
    faults.stallAt = c.stallAt;
    faults.stallEvery = c.stallEvery;
    faults.stallRequests = c.stalls;
    stalling.setFaults(faults);
    auto handle = OvNetworkFileHandle::initWithContentsOfURL(Url::parse(stalling.url("song.flac")), options);
    ASSERT_TRUE(handle);
    const std::vector<uint8_t> got = readToEnd(*handle);
    if (c.whole) {
      EXPECT_TRUE(got == bytes);
      EXPECT_TRUE(handle->errorDescription().empty()) << handle->errorDescription();
    } else {
      EXPECT_EQ(got.size(), 1'500'000u);
      EXPECT_TRUE(got == slice(bytes, 0, 1'500'000)) << "every byte that came is delivered";
      EXPECT_EQ(handle->requestCount(), uint64_t(1 + options.stallsInARowMax));
      EXPECT_NE(handle->errorDescription().find("1500000"), std::string::npos) << handle->errorDescription();
      uint8_t b;
      EXPECT_EQ(handle->read(1, &b), 0u) << "given up for good";
      EXPECT_EQ(handle->requestCount(), uint64_t(1 + options.stallsInARowMax));
    }
  }
}

// A read that waits its limit returns the bytes it already copied; none are lost.
TEST_F(NetworkFileHandle, ATimedOutReadKeepsWhatItCopied) {
  FakeHttpServer::Faults faults;
  faults.stallAt = 200'000;
  server.setFaults(faults);
  Options options;
  options.readTimeout = 300ms;
  options.stallTimeout = 600s;
  auto handle = open(options);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(server.waitUntilStalled(60s));
  // Everything before the stall has arrived.
  ASSERT_TRUE(handle->packetManager()->waitForPackets(std::chrono::steady_clock::now() + 60s, [] { return false; },
                                                      200'000));
  std::vector<uint8_t> first(500'000);
  const uint64_t got = handle->read(first.size(), first.data());
  EXPECT_EQ(got, 200'000u) << "what arrived before the wait is delivered";
  first.resize(got);
  EXPECT_EQ(handle->tell(), got);
  server.openGate();
  std::vector<uint8_t> all = first;
  const std::vector<uint8_t> rest = readToEnd(*handle);
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_EQ(all, bytes);
}

// close() from another thread ends a read that waits for bytes at once.
TEST_F(NetworkFileHandle, CloseCancelsAWaitingRead) {
  FakeHttpServer::Faults faults;
  faults.stallAt = 100'000;
  server.setFaults(faults);
  Options options;
  options.readTimeout = 600s;
  options.stallTimeout = 600s;
  auto handle = open(options);
  ASSERT_TRUE(handle);
  std::vector<uint8_t> buffer(100'000);
  ASSERT_EQ(handle->read(buffer.size(), buffer.data()), buffer.size());
  auto reading = std::async(std::launch::async, [&] { return handle->read(buffer.size(), buffer.data()); });
  while (!handle->isReadWaiting() && reading.wait_for(0s) != std::future_status::ready) std::this_thread::yield();
  handle->close();
  ASSERT_EQ(reading.wait_for(60s), std::future_status::ready) << "the read still waits";
  EXPECT_EQ(reading.get(), 0u);
  EXPECT_EQ(handle->read(1, buffer.data()), 0u);
  EXPECT_EQ(handle->tell(), kOvFileFailed);
}

// While nobody reads, the queue stops at its limit and the transfer waits; reading on
// delivers every byte.
TEST_F(NetworkFileHandle, AFullQueueHoldsTheTransferBack) {
  const uint64_t size = 48 << 20;
  std::vector<uint8_t> big = testBytes(size);
  server.serve("big.flac", big);
  Options options;
  options.queueLimitBytes = 256 << 10;
  auto handle = open(options, "big.flac");
  ASSERT_TRUE(handle);
  OvNetworkPacketManager& queue = *handle->packetManager();
  ASSERT_TRUE(queue.waitForBlockedProducer(std::chrono::steady_clock::now() + 60s));
  EXPECT_GE(queue.packetDataSize(), options.queueLimitBytes);
  EXPECT_LE(queue.packetDataSize(), options.queueLimitBytes + OvNetworkFileHandle::kPacketBytesMax)
      << "at most one packet past the limit";
  EXPECT_LT(server.bytesSent(), size / 2) << "the server is held back too";
  EXPECT_TRUE(readToEnd(*handle, 1 << 20) == big);
}

}  // namespace
