/*
 * Plays headerless PCM through the network converter, so that what is read can be compared byte
 * for byte with what the fake server holds. The download feeds a small parser subclass, which
 * announces the format once and passes whole frames on as packets; the test thread takes the audio
 * out with read() until the end is reported. Opening is asynchronous: open() only starts it, and
 * the ready callback delivers success or failure through a promise. Around that path the tests
 * stall, trickle or refuse the transfer, and seek, loop, pause and reopen.
 */
#include "engine/net/OvNetworkAudioConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/ByteStreamTestSupport.h"
#include "fakes/FakeHttpServer.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo, interleaved
constexpr size_t kPacketBytes = 1024 * kFrameBytes;

// A converter for headerless 16-bit stereo PCM at 44.1 kHz: the whole frames received are cut
// into packets; the layout is delivered as it is.
class RawPcmConverter : public OvNetworkAudioConverter {
 public:
  using OvNetworkAudioConverter::OvNetworkAudioConverter;
  // Closes while this class's overrides and pending_ still exist; in the base destructor virtual
  // calls would no longer reach them.
  ~RawPcmConverter() override { close(); }

  int parserOpens = 0;

 protected:
  // Forgets the leftovers of the previous stream and lets the next bytes announce the format
  // again.
  int openParser(const std::string&) override {
    ++parserOpens;
    pending_.clear();
    announced_ = false;
    return 0;
  }
  // Pieces may end inside a frame. The whole frames go out and the remaining 0 to 3 bytes wait for
  // the next call: 10 bytes give 8 now and keep 2.
  int parseBytes(const uint8_t* bytes, size_t size, bool discontinuity) override {
    // Leftover bytes from before a jump must not be joined to those after it: even one would shift
    // every following sample.
    if (discontinuity) pending_.clear();
    // The format is announced before the first packets are handed over, and only once for each
    // opening of the parser.
    if (!announced_) {
      OvStreamDescription source;
      OvMakeIntegerPCMDescription(&source, kRate, 16, 2);
      formatReady(source, tagOvAudioFormat{kRate, 16, 2});
      announced_ = true;
    }
    pending_.insert(pending_.end(), bytes, bytes + size);
    // Packets of up to 1024 frames, described as a parser describes them.
    const size_t whole = pending_.size() / kFrameBytes * kFrameBytes;
    // Each entry holds the offset and size of one packet. 10,000 whole bytes become packets of
    // 4096, 4096 and 1808 bytes at offsets 0, 4096 and 8192.
    std::vector<OvPacketDescription> descriptions;
    for (size_t at = 0; at < whole; at += kPacketBytes)
      descriptions.push_back({int64_t(at), 0, uint32_t(std::min(kPacketBytes, whole - at))});
    // With less than one frame pending this passes zero packets. The data pointer leads into
    // pending_, whose front is erased right after the call.
    packetsParsed(pending_.data(), whole, descriptions.data(), descriptions.size());
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(whole));
    return 0;
  }
  // The division comes before the multiplication by the frame size, so the offset always falls on
  // a frame boundary: 137 ms is 6041 frames (rounded down) and byte 24,164. The 64-bit cast keeps
  // the first product from overflowing.
  uint64_t getSeekByteOffset(uint32_t ms) override { return uint64_t(ms) * kRate / 1000 * kFrameBytes; }
  // An unknown length (all bits set) gives 0. Otherwise 529,200 bytes are 132,300 frames, which is
  // 3000 ms.
  uint32_t getStreamDuration() override {
    const uint64_t length = contentLength();
    return length == ~uint64_t{0} ? 0 : uint32_t(length / kFrameBytes * 1000 / kRate);
  }
  uint64_t getStreamTotalFrames() override {
    const uint64_t length = contentLength();
    return length == ~uint64_t{0} ? 0 : length / kFrameBytes;
  }
  void closeParser() override { pending_.clear(); }
  OvAudioFormatType getStreamFormatType() override { return OvAudioFormatTypePCM; }

 private:
  std::vector<uint8_t> pending_;
  bool announced_ = false;
};

struct Outcome {
  std::promise<bool> ready;
  // Counts the calls after the first too, so that a test can prove the callback came exactly once.
  int readyCalls = 0;
};

class NetworkAudioConverter : public ::testing::Test {
 protected:
  FakeHttpServer server;
  std::vector<uint8_t> pcm = testBytes(kRate * kFrameBytes * 3);  // three seconds
  OvNetworkAudioConverter::Configuration config;
  Outcome outcome;

  void SetUp() override {
    server.serve("song.raw", pcm);
    config.bufferBytes = 16384;
  }

  int open(RawPcmConverter& converter, const std::string& name = "song.raw", bool silent = false) {
    return converter.open(platform::Url::parse(server.url(name)), silent, nullptr,
                          [this](OvNetworkAudioConverter&, bool ok) {
                            // Only the first call sets the promise, since setting it again would
                            // throw; later calls show up in the count alone.
                            if (outcome.readyCalls++ == 0) outcome.ready.set_value(ok);
                          });
  }

  // Reads to the reported end; the bytes. Without waiting, it reads as a render thread does,
  // finding the queue empty again and again (counted as underruns).
  std::vector<uint8_t> readToEnd(RawPcmConverter& converter, bool wait = true, int* underruns = nullptr) {
    std::vector<uint8_t> all, block(4096 * kFrameBytes);
    auto list = OvAllocateAudioBufferList(1);
    // Bounds the polling, so a converter that never reports its end fails the test instead of
    // hanging it.
    for (uint64_t guard = 0; guard < 100'000'000; ++guard) {
      uint32_t frames = 4096;
      if (wait && !converter.waitUntilReadable(frames, 60s)) {
        ADD_FAILURE() << "nothing became readable";
        break;
      }
      // Filled in again before each read, so that each one is offered the full block whatever the
      // last one left in the list.
      list->mBuffers[0] = {2, uint32_t(block.size()), block.data()};
      uint32_t end = 0;
      const uint32_t got = converter.read(list.get(), 4096, &end);
      // Taken over before the end is looked at, because frames may arrive together with the end
      // flag.
      all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got * kFrameBytes));
      if (end) return all;
      if (got == 0 && underruns) ++*underruns;
      if (got == 0 && !wait) std::this_thread::yield();
    }
    ADD_FAILURE() << "no end";
    return all;
  }
};

TEST_F(NetworkAudioConverter, PlaysTheWholeStreamAndEndsOnlyAfterTheLastByte) {
  FakeHttpServer::Faults slow;
  // The 529,200 bytes arrive in nine pieces with pauses between them, which lets the polling
  // reader empty the queue in the middle of the download.
  slow.trickleBytes = 65536;
  slow.tricklePause = 2ms;
  server.setFaults(slow);
  RawPcmConverter converter(config);
  ASSERT_EQ(open(converter), 0);
  auto ready = outcome.ready.get_future();
  ASSERT_EQ(ready.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(ready.get());
  EXPECT_TRUE(converter.isOpened());
  EXPECT_EQ(converter.getDuration(), 3000u);
  EXPECT_EQ(converter.getTotalFrames(), uint64_t(kRate) * 3);
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  EXPECT_EQ(format.sampleRate, kRate);
  EXPECT_EQ(format.channels, 2u);
  int underruns = 0;
  EXPECT_TRUE(readToEnd(converter, false, &underruns) == pcm) << "every byte, in order, before the end";
  EXPECT_GT(underruns, 0) << "the reader outran the download, as it should in this test";
  EXPECT_EQ(converter.getPosition(), 3000u);
  EXPECT_EQ(outcome.readyCalls, 1);
  uint32_t end = 0;
  auto list = OvAllocateAudioBufferList(1);
  std::vector<uint8_t> block(64);
  list->mBuffers[0] = {2, 64, block.data()};
  // Reading past the end must give no frames and report the end again, so a caller that missed it
  // once still learns of it.
  EXPECT_EQ(converter.read(list.get(), 16, &end), 0u);
  EXPECT_EQ(end, 1u) << "the end stays reported";
  EXPECT_FALSE(converter.hasFailed());
}

// While the download is still running, an empty output queue is underrun, never the end.
TEST_F(NetworkAudioConverter, AnEmptyQueueBeforeTheDownloadEndedIsNoEnd) {
  // Ten seconds, held past what conversion waits for while downloading (more than 300,000
  // bytes and 128 packets).
  pcm = testBytes(kRate * kFrameBytes * 10);
  // Replaces the three-second file that SetUp served under this name; the new one has 1,764,000
  // bytes.
  server.serve("song.raw", pcm);
  constexpr uint64_t kHeldAt = 1'000'000;
  // 128 packets are 524,288 bytes, so a hold at 1,000,000 lies beyond both thresholds and playback
  // can start with the download unfinished.
  static_assert(kHeldAt > 128 * kPacketBytes && kHeldAt > 300'000);
  FakeHttpServer::Faults held;
  held.stallAt = kHeldAt;
  server.setFaults(held);
  // The download is held on purpose for as long as the reads below take, however slow the
  // machine: it must not count as stalled.
  config.stallTimeout = std::chrono::hours(1);
  RawPcmConverter converter(config);
  ASSERT_EQ(open(converter), 0);
  // From here on the server sends nothing more until the gate opens, so the empty reads below
  // happen with the download certainly incomplete.
  ASSERT_TRUE(server.waitUntilStalled(60s));
  auto list = OvAllocateAudioBufferList(1);
  std::vector<uint8_t> block(4096 * kFrameBytes);
  std::vector<uint8_t> all;
  // However often the reader finds the output empty while the download is held, the end
  // is not reported; what it reads is the file's beginning.
  for (int empty = 0; empty < 200;) {
    // Only empty reads count towards the 200. The loop therefore drains what was received first
    // and then keeps asking while nothing comes.
    list->mBuffers[0] = {2, uint32_t(block.size()), block.data()};
    uint32_t end = 0;
    const uint32_t got = converter.read(list.get(), 4096, &end);
    ASSERT_EQ(end, 0u) << "end reported with the download running";
    all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got * kFrameBytes));
    if (got == 0) ++empty;
  }
  EXPECT_LE(all.size(), kHeldAt);
  server.openGate();
  const std::vector<uint8_t> rest = readToEnd(converter);
  // Joining both parts shows that nothing was lost or repeated where the download was held.
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_TRUE(all == pcm);
}

TEST_F(NetworkAudioConverter, FailuresReachTheReadyCallbackOnce) {
  struct Case {
    const char* name;
    FakeHttpServer::Faults faults;
    std::string file;
    std::chrono::milliseconds watchdog;
  };
  FakeHttpServer::Faults serverError, silentServer;
  serverError.status = 500;
  silentServer.stallAt = 0;  // the headers come, the body never
  const Case cases[] = {
      {"404", {}, "missing.raw", 30s},
      {"500", serverError, "song.raw", 30s},
      {"watchdog", silentServer, "song.raw", 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFaults(c.faults);
    // Each case needs an unused promise and a count starting at 0.
    outcome = Outcome();
    // The long watchdog leaves the HTTP errors time to be reported as such; only the silent server
    // has to run into the short one.
    config.watchdog = c.watchdog;
    RawPcmConverter converter(config);
    // Even these opens return 0: the failure is found later and reaches the caller through the
    // callback.
    ASSERT_EQ(open(converter, c.file), 0);
    auto ready = outcome.ready.get_future();
    ASSERT_EQ(ready.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(ready.get());
    EXPECT_EQ(converter.state(), OvNetworkAudioConverter::kFailed);
    EXPECT_FALSE(converter.isOpened());
    EXPECT_TRUE(converter.hasFailed());
    auto list = OvAllocateAudioBufferList(1);
    std::vector<uint8_t> block(64);
    list->mBuffers[0] = {2, 64, block.data()};
    uint32_t end = 0;
    EXPECT_EQ(converter.read(list.get(), 16, &end), 0u);
    EXPECT_EQ(end, 1u) << "a failed source ends instead of playing silence for ever";
    // Closing after the failure must not call back again, so the count is checked only afterwards.
    converter.close();
    EXPECT_EQ(outcome.readyCalls, 1);
  }
}

TEST_F(NetworkAudioConverter, SeekToAsyncRestartsTheDownloadAtThePosition) {
  RawPcmConverter converter(config);
  ASSERT_EQ(open(converter), 0);
  ASSERT_EQ(outcome.ready.get_future().wait_for(60s), std::future_status::ready);
  std::promise<uint32_t> sought;
  int completions = 0;
  converter.seekToAsync(2000, [&](IOvAudioConverter*, uint32_t ms) {
    if (completions++ == 0) sought.set_value(ms);
  });
  auto done = sought.get_future();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), 2000u);
  EXPECT_EQ(converter.getPosition(), 2000u);
  // Two seconds are 88,200 frames or 352,800 bytes, the same offset getSeekByteOffset(2000) gives.
  const uint64_t from = uint64_t(kRate) * 2 * kFrameBytes;
  EXPECT_TRUE(readToEnd(converter) == std::vector<uint8_t>(pcm.begin() + std::ptrdiff_t(from), pcm.end()));
  EXPECT_EQ(completions, 1);
  // The last request is the one the seek made; its range shows that the skipped part was not
  // downloaded again.
  EXPECT_EQ(server.requests().back().range, "bytes=" + std::to_string(from) + "-");
}

TEST_F(NetworkAudioConverter, SilentModeStopsTheDownloadOnceTheLengthIsKnown) {
  FakeHttpServer::Faults held;
  held.stallAt = 100'000;  // would hold a full download
  server.setFaults(held);
  RawPcmConverter converter(config);
  ASSERT_EQ(open(converter, "song.raw", true), 0);
  auto ready = outcome.ready.get_future();
  ASSERT_EQ(ready.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(ready.get());
  // The server stops at 100,000 of 529,200 bytes, so this state can only be reached by giving up
  // the rest of the download.
  EXPECT_EQ(converter.state(), OvNetworkAudioConverter::kEndOfFile);
  EXPECT_EQ(converter.getTotalFrames(), uint64_t(kRate) * 3);
  server.openGate();
}

// Looping: the end of the stream starts it again from the beginning instead of ending.
TEST_F(NetworkAudioConverter, LoopingRestartsTheStreamFromTheStart) {
  RawPcmConverter converter(config);
  converter.setLooping(true);
  ASSERT_EQ(open(converter), 0);
  ASSERT_EQ(outcome.ready.get_future().wait_for(60s), std::future_status::ready);
  std::vector<uint8_t> all, block(4096 * kFrameBytes);
  auto list = OvAllocateAudioBufferList(1);
  // Reads 100,000 bytes beyond one pass, so that the seam is crossed. The excess stays below
  // 116,384 bytes, less than a second whole pass, which keeps the comparison with the start of pcm
  // within its bounds.
  while (all.size() < pcm.size() + 100'000) {
    uint32_t frames = 4096;
    ASSERT_TRUE(converter.waitUntilReadable(frames, 60s));
    list->mBuffers[0] = {2, uint32_t(block.size()), block.data()};
    uint32_t end = 0;
    const uint32_t got = converter.read(list.get(), 4096, &end);
    ASSERT_EQ(end, 0u) << "a looping stream does not end";
    all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got * kFrameBytes));
    if (got == 0) std::this_thread::yield();
  }
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), all.begin()));
  EXPECT_TRUE(std::equal(all.begin() + std::ptrdiff_t(pcm.size()), all.end(), pcm.begin())) << "again from the start";
}

// Every pass of a short looping stream starts at its beginning, once: a reader that saw the end of
// one pass must not start the next one again while it is being read.
TEST_F(NetworkAudioConverter, EveryLoopOfAShortStreamStartsAtItsBeginningOnce) {
  // 44100 / 8 rounds down to 5512 frames, so the clip has 22,048 bytes, about an eighth of a
  // second.
  const std::vector<uint8_t> clip = testBytes(kRate / 8 * kFrameBytes);
  server.serve("clip.raw", clip);
  RawPcmConverter converter(config);
  converter.setLooping(true);
  ASSERT_EQ(open(converter, "clip.raw"), 0);
  ASSERT_EQ(outcome.ready.get_future().wait_for(60s), std::future_status::ready);
  constexpr size_t kPasses = 6;
  std::vector<uint8_t> all, block(1024 * kFrameBytes);
  auto list = OvAllocateAudioBufferList(1);
  while (all.size() < clip.size() * kPasses) {
    uint32_t frames = 1024;
    ASSERT_TRUE(converter.waitUntilReadable(frames, 60s));
    list->mBuffers[0] = {2, uint32_t(block.size()), block.data()};
    uint32_t end = 0;
    const uint32_t got = converter.read(list.get(), 1024, &end);
    ASSERT_EQ(end, 0u) << "a looping stream does not end";
    all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got * kFrameBytes));
    if (got == 0) std::this_thread::yield();
  }
  // Each pass is compared at its own multiple of the clip size, so a beginning played twice or cut
  // off shifts that pass and all later ones. Bytes read beyond the sixth pass are ignored.
  for (size_t pass = 0; pass < kPasses; ++pass)
    ASSERT_TRUE(std::equal(clip.begin(), clip.end(), all.begin() + std::ptrdiff_t(pass * clip.size()))) << "pass " << pass;
}

// Pausing only marks it; starting again fetches from the position reached.
TEST_F(NetworkAudioConverter, PauseThenStartResumesTheDownloadAtThePosition) {
  RawPcmConverter converter(config);
  ASSERT_EQ(open(converter), 0);
  ASSERT_EQ(outcome.ready.get_future().wait_for(60s), std::future_status::ready);
  std::vector<uint8_t> first(44100 * kFrameBytes);
  auto list = OvAllocateAudioBufferList(1);
  uint64_t taken = 0;
  while (taken < first.size()) {
    // Asks only for what is still missing, as a read may return fewer frames. The loop thus stops
    // at exactly 44,100 frames, which the position and the range checked below depend on.
    uint32_t frames = uint32_t((first.size() - taken) / kFrameBytes);
    ASSERT_TRUE(converter.waitUntilReadable(frames, 60s));
    list->mBuffers[0] = {2, uint32_t(first.size() - taken), first.data() + taken};
    taken += uint64_t(converter.read(list.get(), frames, nullptr)) * kFrameBytes;
  }
  EXPECT_EQ(converter.getPosition(), 1000u);
  converter.pause();
  converter.start();
  std::vector<uint8_t> all = first;
  const auto rest = readToEnd(converter);
  all.insert(all.end(), rest.begin(), rest.end());
  // Audio that was downloaded but not yet read at the pause must be neither dropped nor played
  // twice; either would break this equality.
  EXPECT_TRUE(all == pcm);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << "one new request";
  // One second is 176,400 bytes: the new request starts at what was read, not at how far the first
  // download had come.
  EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(44100 * kFrameBytes) + "-");
}

TEST_F(NetworkAudioConverter, OpeningTwiceIsRefused) {
  RawPcmConverter converter(config);
  ASSERT_EQ(open(converter), 0);
  ASSERT_EQ(outcome.ready.get_future().wait_for(60s), std::future_status::ready);
  // The first open has succeeded by now, so the refusal concerns a converter in use and not one
  // still opening.
  EXPECT_EQ(converter.open(platform::Url::parse(server.url("song.raw")), false, nullptr, nullptr), -1);
}

}  // namespace
