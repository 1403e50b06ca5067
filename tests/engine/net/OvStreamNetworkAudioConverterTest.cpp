#include "engine/net/OvStreamNetworkAudioConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/SystemAudioTestSupport.h"
#include "engine/net/NetworkConverterTestSupport.h"
#include "engine/net/OvNetworkConverterFactory.h"
#include "engine/net/OvStreamNetworkAudioConverterImpl.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Format {
  const char* name;  // fixture file name; its extension picks the container
  std::string input;
  const char* output;
  OvAudioFormatType type;
  size_t trickleBytes = 0;  // served in pieces this small
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// The file on disk through the system decoders, read whole (after a seek when ms is given).
systemaudio::Decoded fromDisk(const fs::path& file, int64_t ms = -1) {
  OvAppleAudioConverter disk;
  if (!systemaudio::openConverter(disk, file)) {
    ADD_FAILURE() << "the file does not open from disk";
    return {};
  }
  if (ms >= 0) disk.seekTo(uint32_t(ms));
  return systemaudio::readFrames(disk);
}

void expectSame(const systemaudio::Decoded& network, const systemaudio::Decoded& disk) {
  EXPECT_TRUE(network.reachedEnd);
  EXPECT_FALSE(network.failed);
  EXPECT_FALSE(network.stalled);
  EXPECT_EQ(network.samples.size(), disk.samples.size());
  EXPECT_EQ(systemaudio::firstDifference(network.samples, disk.samples), std::min(network.samples.size(), disk.samples.size()))
      << "the first sample that differs";
}

OvNetworkAudioConverter::Configuration smallBuffers() {
  OvNetworkAudioConverter::Configuration c;
  c.bufferBytes = 16384;
  c.conversionInterval = std::chrono::milliseconds(5);
  return c;
}

class StreamOverHttp : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override { REQUIRE_FFMPEG_TOOL(); }
  FakeHttpServer server;
};

TEST_P(StreamOverHttp, DecodesTheSamplesOfTheFileWholeAndAfterSeeks) {
  const Format& f = GetParam();
  const fs::path file = systemaudio::fixture(f.name, f.input, f.output);
  ASSERT_FALSE(file.empty());
  server.serveFile(f.name, file);
  FakeHttpServer::Faults faults;
  faults.trickleBytes = f.trickleBytes;
  server.setFaults(faults);

  // Both read whole first, so that both know the length they found at the end.
  OvAppleAudioConverter disk;
  ASSERT_TRUE(systemaudio::openConverter(disk, file));
  const systemaudio::Decoded whole = systemaudio::readFrames(disk);
  ASSERT_GT(whole.samples.size(), 0u);
  auto converter = OvNetworkConverterFactory::create(platform::Url::parse(server.url(f.name)));
  ASSERT_TRUE(dynamic_cast<OvStreamNetworkAudioConverter*>(converter.get()));
  const nettest::Opened opened = nettest::openAndWait(*converter, server.url(f.name));
  ASSERT_TRUE(opened.ready);
  tagOvAudioFormat format;
  converter->getInputFormat(&format);
  EXPECT_EQ(format.channels, whole.channels);
  EXPECT_EQ(converter->getAudioFileFormatType(), f.type);
  ASSERT_GT(converter->getDuration(), 0u);
  expectSame(systemaudio::readFrames(*converter), whole);

  const uint32_t durationMs = converter->getDuration();
  for (uint32_t ms : {durationMs / 2, 0u, 157u, durationMs - 40, durationMs / 3, durationMs + 500}) {
    SCOPED_TRACE(ms);
    const uint32_t reached = nettest::seekAndWait(*converter, ms);
    if (ms <= durationMs) {
      EXPECT_NEAR(double(reached), double(ms), 1.0);
    }
    disk.seekTo(ms);
    expectSame(systemaudio::readFrames(*converter), systemaudio::readFrames(disk));
  }
}

const std::string kSignal = systemaudio::signalInput(3.2, 44100);

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamOverHttp,
    ::testing::Values(
        Format{"net.mp3", kSignal, "-c:a libmp3lame -b:a 192k", OvAudioFormatTypeMP3},
        Format{"net_trickled.mp3", systemaudio::signalInput(2.1, 48000), "-c:a libmp3lame -q:a 4", OvAudioFormatTypeMP3,
               1000},
        Format{"net.aac", kSignal, "-c:a aac -b:a 160k -f adts", OvAudioFormatTypeAAC},
        Format{"net_aac.m4a", kSignal, "-c:a aac -b:a 128k -movflags +faststart", OvAudioFormatTypeAAC},
        Format{"net_alac16.m4a", kSignal, "-c:a alac -sample_fmt s16p -movflags +faststart", OvAudioFormatTypeALAC},
        Format{"net_alac24.m4a", systemaudio::signalInput(2.5, 96000),
               "-c:a alac -sample_fmt s32p -bits_per_raw_sample 24 -movflags +faststart", OvAudioFormatTypeALAC, 4096},
        Format{"net_s24.wav", systemaudio::signalInput(2.5, 96000), "-c:a pcm_s24le", OvAudioFormatTypePCM},
        Format{"net_s16.aiff", kSignal, "-c:a pcm_s16be", OvAudioFormatTypePCM, 777},
        Format{"net_s16.caf", kSignal, "-c:a pcm_s16le", OvAudioFormatTypePCM},
        Format{"net_s24_fast.mov", systemaudio::signalInput(3, 96000), "-c:a pcm_s24le -movflags +faststart", OvAudioFormatTypePCM, 8192}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

// The file's bytes as the ranged stream the decoding state reads out of the download's order.
class BytesStream : public OvByteStream {
 public:
  explicit BytesStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void close() override {}
  uint64_t read(uint64_t count, void* buffer) override {
    const uint64_t n = position_ < bytes_.size() ? std::min<uint64_t>(count, bytes_.size() - position_) : 0;
    std::memcpy(buffer, bytes_.data() + position_, size_t(n));
    position_ += n;
    return n;
  }
  uint64_t write(uint64_t, const void*) override { return 0; }
  uint64_t tell() override { return position_; }
  uint64_t seek(int64_t offset, int32_t origin) override {
    if (origin != 0 || offset < 0) return kOvFileFailed;
    position_ = std::min<uint64_t>(uint64_t(offset), bytes_.size());
    return 0;
  }
  uint64_t fileSize() override { return bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t position_ = 0;
};

// Packets demuxed past the bytes received (no read-ahead at all here) take their missing bytes
// through the ranged stream, and the download's copy of them is dropped when it comes: the
// samples are still exactly the file's, none twice.
TEST(StreamDecodingState, PacketsPastTheReceivedBytesAreReadThroughRangedRequests) {
  REQUIRE_FFMPEG_TOOL();
  for (const auto& [name, output] : {std::pair<const char*, const char*>{"state.mp3", "-c:a libmp3lame -b:a 192k"},
                                     {"state.m4a", "-c:a alac -movflags +faststart"},
                                     {"state.wav", "-c:a pcm_s24le"}}) {
    SCOPED_TRACE(name);
    const fs::path file = systemaudio::fixture(name, kSignal, output);
    const std::vector<uint8_t> bytes = testsupport::readBytes(file);
    int rangeStreams = 0;
    std::vector<float> samples;
    OvStreamNetworkAudioConverterImpl impl(
        bytes.size(), [] { return OvSystemAudioFile::create(); },
        [&]() -> std::shared_ptr<OvByteStream> {
          ++rangeStreams;
          return std::make_shared<BytesStream>(bytes);
        },
        [](const OvStreamDescription&, const tagOvAudioFormat&) {},
        [&](const uint8_t* data, size_t size) {
          const size_t at = samples.size();
          samples.resize(at + size / sizeof(float));
          std::memcpy(samples.data() + at, data, size);
        },
        1);
    for (size_t at = 0; at < bytes.size(); at += 700)
      ASSERT_EQ(impl.feed(bytes.data() + at, std::min<size_t>(700, bytes.size() - at)), 0);
    ASSERT_EQ(impl.finish(), 0);
    EXPECT_GT(rangeStreams, 0);
    const systemaudio::Decoded disk = fromDisk(file);
    EXPECT_EQ(samples.size(), disk.samples.size());
    EXPECT_EQ(systemaudio::firstDifference(samples, disk.samples), disk.samples.size());
  }
}

class StreamOverHttpFaults : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_FFMPEG_TOOL(); }
  FakeHttpServer server;
};

// An MP3 without a LAME tag has an estimated length until it has been decoded to its end; the
// converter then reports the length found. The body is held far from its end so the estimate
// is read before the decoder can get there.
TEST_F(StreamOverHttpFaults, AnEstimatedLengthBecomesTheOneFoundAtTheEnd) {
  const fs::path file = systemaudio::fixture("noxing.mp3", systemaudio::signalInput(10.3, 44100),
                                             "-c:a libmp3lame -b:a 128k -write_xing 0");
  constexpr uint64_t kHeldAt = 120'000;
  ASSERT_GT(fs::file_size(file), kHeldAt + 30'000);
  server.serveFile("song.mp3", file);
  FakeHttpServer::Faults faults;
  faults.stallAt = kHeldAt;
  server.setFaults(faults);
  const systemaudio::Decoded disk = fromDisk(file);
  OvStreamNetworkAudioConverter converter(smallBuffers());
  ASSERT_TRUE(nettest::openAndWait(converter, server.url("song.mp3")).ready);
  const uint64_t estimate = converter.getTotalFrames();
  EXPECT_GT(estimate, 0u);
  server.openGate();
  const systemaudio::Decoded network = systemaudio::readFrames(converter);
  expectSame(network, disk);
  EXPECT_NE(estimate, network.frames()) << "the fixture's estimate happens to be exact: no test";
  EXPECT_EQ(converter.getTotalFrames(), network.frames());
  EXPECT_EQ(converter.getDuration(), uint32_t(network.frames() * 1000 / 44100));
}

// The server's content type and the URL's extension do not decide the format: the bytes do.
TEST_F(StreamOverHttpFaults, TheFormatComesFromTheBytesNotTheNameOrContentType) {
  const fs::path wav = systemaudio::fixture("named.wav", kSignal, "-c:a pcm_s16le");
  server.serveFile("song.mp3", wav);
  server.serveFile("stream", wav);
  const systemaudio::Decoded disk = fromDisk(wav);
  for (const char* name : {"song.mp3", "stream"}) {
    SCOPED_TRACE(name);
    OvStreamNetworkAudioConverter converter(smallBuffers());
    ASSERT_TRUE(nettest::openAndWait(converter, server.url(name)).ready);
    EXPECT_EQ(converter.getAudioFileFormatType(), OvAudioFormatTypePCM);
    expectSame(systemaudio::readFrames(converter), disk);
  }
}

// A server that sends every request the whole file (no Range support) still seeks exactly:
// the bytes before the target are read and dropped.
TEST_F(StreamOverHttpFaults, SeeksAreExactWithoutRangeSupport) {
  const fs::path file = systemaudio::fixture("norange.m4a", kSignal, "-c:a aac -b:a 128k -movflags +faststart");
  server.serveFile("song.m4a", file);
  FakeHttpServer::Faults faults;
  faults.ignoreRange = true;
  server.setFaults(faults);
  OvStreamNetworkAudioConverter converter(smallBuffers());
  ASSERT_TRUE(nettest::openAndWait(converter, server.url("song.m4a")).ready);
  nettest::seekAndWait(converter, 1900);
  expectSame(systemaudio::readFrames(converter), fromDisk(file, 1900));
}

// A server that sends no Content-Length (chunked) and no ranges: files whose length their
// headers give still play whole to their last sample and seek exactly (read forward from the
// start to the target).
TEST_F(StreamOverHttpFaults, FilesWithoutAContentLengthPlayAndSeek) {
  FakeHttpServer::Faults faults;
  faults.noLength = true;
  server.setFaults(faults);
  const std::pair<const char*, const char*> made[] = {
      {"nolength.mp3", "-c:a libmp3lame -b:a 160k"},
      {"nolength.wav", "-c:a pcm_s16le"},
      {"nolength.m4a", "-c:a alac -movflags +faststart"},
  };
  for (const auto& [name, output] : made) {
    SCOPED_TRACE(name);
    const fs::path file = systemaudio::fixture(name, kSignal, output);
    server.serveFile(name, file);
    OvStreamNetworkAudioConverter converter(smallBuffers());
    ASSERT_TRUE(nettest::openAndWait(converter, server.url(name)).ready);
    expectSame(systemaudio::readFrames(converter), fromDisk(file));
    nettest::seekAndWait(converter, 2100);
    expectSame(systemaudio::readFrames(converter), fromDisk(file, 2100));
  }
  // ADTS AAC has no length but its size: without one the open fails clearly.
  const fs::path adts = systemaudio::fixture("nolength.aac", kSignal, "-c:a aac -b:a 128k -f adts");
  server.serveFile("nolength.aac", adts);
  OvStreamNetworkAudioConverter converter(smallBuffers());
  EXPECT_FALSE(nettest::openAndWait(converter, server.url("nolength.aac")).ready);
  EXPECT_TRUE(converter.hasFailed());
}

// A stall mid-body is underrun, never the end, and only once the audio that came before it has
// been played; once the body goes on the song completes with no sample missing or repeated.
TEST_F(StreamOverHttpFaults, AStallIsUnderrunAndTheSongCompletesAfterIt) {
  const fs::path file = systemaudio::fixture("stall.wav", systemaudio::signalInput(10, 48000), "-c:a pcm_s24le");
  server.serveFile("song.wav", file);
  constexpr uint64_t kHeldAt = 1'500'000;
  FakeHttpServer::Faults faults;
  faults.stallAt = kHeldAt;
  server.setFaults(faults);
  OvStreamNetworkAudioConverter converter(smallBuffers());
  ASSERT_TRUE(nettest::openAndWait(converter, server.url("song.wav")).ready);
  ASSERT_TRUE(server.waitUntilStalled(60s));
  // What is decoded of the bytes before the held offset: all but the read-ahead, the demuxer's
  // buffer and a few decoding steps (6 bytes a frame).
  constexpr uint64_t kAvailableFrames =
      (kHeldAt - OvStreamNetworkAudioConverterImpl::kReadAheadBytes - 65536 - 2 * 8192 * 6) / 6;
  systemaudio::Decoded before = systemaudio::readFrames(converter, kAvailableFrames, 4096, 30s);
  EXPECT_FALSE(before.stalled) << "audio that came before the stall was held back";
  EXPECT_EQ(before.frames(), kAvailableFrames);
  const systemaudio::Decoded held = systemaudio::readFrames(converter, UINT64_MAX, 4096, 300ms);
  EXPECT_TRUE(held.stalled) << "underrun while the body is held";
  EXPECT_FALSE(held.reachedEnd);
  EXPECT_LT((before.frames() + held.frames()) * 6, kHeldAt);
  server.openGate();
  const systemaudio::Decoded after = systemaudio::readFrames(converter);
  for (const auto* part : {&held, &after}) before.samples.insert(before.samples.end(), part->samples.begin(), part->samples.end());
  before.reachedEnd = after.reachedEnd;
  before.stalled = after.stalled;
  before.failed = after.failed;
  expectSame(before, fromDisk(file));
}

// Long files start playing from their first bytes: neither the open nor the first buffer waits
// for the rest of the body (a tag at the end goes unread), and once the body goes on they play
// as the file on disk does.
TEST_F(StreamOverHttpFaults, LongFilesStartBeforeTheirBodyHasCome) {
  struct Case {
    const char* name;
    const char* output;
    double seconds;
    uint64_t heldAt;  // past what the first buffer needs, far from the end
  };
  const Case cases[] = {
      {"long.mp3", "-c:a libmp3lame -b:a 320k", 35, 300'000},
      // No tag in front, so libavformat looks for one at the end: a read a stream cannot make.
      {"long_tag_last.mp3", "-map_metadata -1 -c:a libmp3lame -b:a 320k -id3v2_version 0 -write_id3v1 1", 35, 300'000},
      {"long.m4a", "-c:a aac -b:a 320k -movflags +faststart", 50, 300'000},
      {"long.wav", "-c:a pcm_s16le", 12, 700'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = systemaudio::fixture(c.name, systemaudio::signalInput(c.seconds, 44100), c.output);
    ASSERT_GT(fs::file_size(file), c.heldAt + (1u << 20));
    server.serveFile(c.name, file);
    FakeHttpServer::Faults faults;
    faults.stallAt = c.heldAt;
    server.setFaults(faults);
    OvStreamNetworkAudioConverter converter;
    ASSERT_TRUE(nettest::openAndWait(converter, server.url(c.name)).ready);
    EXPECT_EQ(converter.state(), OvNetworkAudioConverter::kPlaying) << "ready before the body's end";
    EXPECT_EQ(converter.getDuration(), uint32_t(c.seconds * 1000));
    server.openGate();
    expectSame(systemaudio::readFrames(converter), fromDisk(file));
  }
}

// A body that ends before the length it promised, or a dropped connection, is an error: never
// a shorter song reported as complete, never samples that are not the file's.
TEST_F(StreamOverHttpFaults, ABodyCutShortFailsAndWhatCameIsTheFilesOwn) {
  const fs::path wav = systemaudio::fixture("cut.wav", systemaudio::signalInput(6, 44100), "-c:a pcm_s16le");
  const fs::path mp3 = systemaudio::fixture("cut.mp3", systemaudio::signalInput(6, 44100), "-c:a libmp3lame -b:a 128k");
  struct Case {
    const char* name;
    fs::path file;
    FakeHttpServer::Faults faults;
  };
  FakeHttpServer::Faults dropped, longer, shorter;
  dropped.dropAt = 600'000;
  longer.lengthError = 5000;    // promises more than it sends
  shorter.lengthError = -20000;  // sends less than the file holds, saying so
  const Case cases[] = {
      {"wav dropped", wav, dropped},
      {"wav promises more", wav, longer},
      {"wav cut at its length", wav, shorter},
      {"mp3 promises more", mp3, longer},
      {"mp3 cut at its length", mp3, shorter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFaults(c.faults);
    server.serveFile(c.file.filename().string(), c.file);
    const systemaudio::Decoded disk = fromDisk(c.file);
    OvStreamNetworkAudioConverter converter(smallBuffers());
    const bool ready = nettest::openAndWait(converter, server.url(c.file.filename().string())).ready;
    if (!ready) {
      EXPECT_TRUE(converter.hasFailed());
      continue;
    }
    const systemaudio::Decoded network = systemaudio::readFrames(converter, UINT64_MAX, 4096, 20s);
    EXPECT_FALSE(network.stalled);
    EXPECT_TRUE(network.failed) << "reported as a complete song";
    EXPECT_LT(network.samples.size(), disk.samples.size());
    EXPECT_EQ(systemaudio::firstDifference(network.samples, disk.samples), network.samples.size());
  }
}

TEST_F(StreamOverHttpFaults, OpenFailures) {
  // An MP4 whose index follows its audio cannot be streamed; bytes no decoder reads, an error
  // status and a missing file fail the open.
  const fs::path moovLast =
      systemaudio::fixture("moovlast.m4a", systemaudio::signalInput(90, 44100), "-c:a aac -b:a 128k");
  server.serveFile("moovlast.m4a", moovLast);
  server.serve("noise.mp3", std::vector<uint8_t>(300'000, 0x5A));
  server.serve("tiny.wav", {'R', 'I', 'F', 'F'});
  for (const char* name : {"moovlast.m4a", "noise.mp3", "tiny.wav", "missing.mp3"}) {
    SCOPED_TRACE(name);
    OvStreamNetworkAudioConverter converter(smallBuffers());
    EXPECT_FALSE(nettest::openAndWait(converter, server.url(name)).ready);
    EXPECT_TRUE(converter.hasFailed());
  }
}

// In silent mode only the format and the length are wanted: the download ends (the end of file,
// not playing) once the file object has opened, while the body is still held further on.
TEST_F(StreamOverHttpFaults, SilentModeStopsTheDownloadOnceTheLengthIsKnown) {
  const fs::path file = systemaudio::fixture("silent.m4a", systemaudio::signalInput(20, 44100),
                                             "-c:a aac -b:a 128k -movflags +faststart");
  server.serveFile("song.m4a", file);
  FakeHttpServer::Faults faults;
  faults.stallAt = 200'000;  // would hold a download to the end
  server.setFaults(faults);
  OvStreamNetworkAudioConverter converter;
  auto ready = std::make_shared<std::promise<bool>>();
  ASSERT_EQ(converter.open(platform::Url::parse(server.url("song.m4a")), true,
                           [](OvNetworkAudioConverter&, const tagOvAudioFormat*, const OvStreamDescription& source,
                              OvStreamDescription* out) {
                             return OvMakeFloatPlanarDescription(out, source.mSampleRate, source.mChannelsPerFrame);
                           },
                           [ready](OvNetworkAudioConverter&, bool ok) { ready->set_value(ok); }),
            0);
  auto outcome = ready->get_future();
  ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(outcome.get());
  EXPECT_EQ(converter.state(), OvNetworkAudioConverter::kEndOfFile);
  EXPECT_EQ(converter.getDuration(), 20000u);
  EXPECT_EQ(converter.getAudioFileFormatType(), OvAudioFormatTypeAAC);
  server.openGate();
}

// A reader that waits for more frames than the full output queue holds is let through with
// what it holds, instead of waiting for a conversion that waits for it.
TEST_F(StreamOverHttpFaults, AWaitForMoreThanTheFullQueueHoldsReturnsWhatItHolds) {
  const fs::path wav = systemaudio::fixture("wait.wav", systemaudio::signalInput(4, 44100), "-c:a pcm_s16le");
  server.serveFile("song.wav", wav);
  OvStreamNetworkAudioConverter converter;
  ASSERT_TRUE(nettest::openAndWait(converter, server.url("song.wav")).ready);
  uint32_t frames = 1u << 22;
  ASSERT_TRUE(converter.waitUntilReadable(frames, 30s));
  EXPECT_GT(frames, 0u);
  EXPECT_LT(frames, 1u << 22);
  expectSame(systemaudio::readFrames(converter), fromDisk(wav));
}

}  // namespace
