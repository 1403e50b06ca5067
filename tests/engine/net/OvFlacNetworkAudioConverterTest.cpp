#include "engine/net/OvFlacNetworkAudioConverter.h"

#include <gtest/gtest.h>

#include "engine/FlacTestSupport.h"
#include "engine/net/NetworkConverterTestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"

namespace {

using flactest::FlacSpec;
using namespace std::chrono_literals;

struct Case {
  FlacSpec spec;
  size_t trickleBytes = 0;  // served in pieces this small, so frames arrive cut in parts
  // Written into STREAMINFO as the largest frame when not 0: a header that understates its
  // frames, so the decoder runs out of bytes inside a frame again and again.
  uint32_t maxFrameSizeClaimed = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.spec.name; }

class FlacOverHttp : public ::testing::TestWithParam<Case> {
 protected:
  static OvNetworkAudioConverter::Configuration config() {
    OvNetworkAudioConverter::Configuration c;
    c.bufferBytes = 16384;
    c.conversionInterval = std::chrono::milliseconds(5);
    return c;
  }
  std::vector<int32_t> from(const flactest::EncodedFlac& f, uint64_t frame) {
    return {f.samples.begin() + std::ptrdiff_t(frame * f.spec.channels), f.samples.end()};
  }
};

TEST_P(FlacOverHttp, DecodesTheSamplesOfTheFileWholeAndAfterSeeks) {
  const Case& c = GetParam();
  const auto f = flactest::encodeFlac(c.spec, testsupport::makeTempDir("netflac-" + c.spec.name));
  FakeHttpServer server;
  auto bytes = flactest::readFile(f.path);
  if (c.maxFrameSizeClaimed) {
    constexpr size_t kMaxFrameSizeField = 15;  // "fLaC", block header, block sizes, min frame size
    for (int b = 0; b < 3; ++b) bytes[kMaxFrameSizeField + b] = uint8_t(c.maxFrameSizeClaimed >> (8 * (2 - b)));
  }
  server.serve("song.flac", bytes);
  FakeHttpServer::Faults faults;
  faults.trickleBytes = c.trickleBytes;
  server.setFaults(faults);

  OvFlacNetworkAudioConverter converter(config());
  const nettest::Opened opened = nettest::openAndWait(converter, server.url("song.flac"));
  ASSERT_TRUE(opened.ready);
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  EXPECT_EQ(format.sampleRate, c.spec.rate);
  EXPECT_EQ(format.bitsPerSample, c.spec.bits);
  EXPECT_EQ(format.channels, c.spec.channels);
  EXPECT_EQ(converter.getAudioFileFormatType(), OvAudioFormatTypeFLAC);
  // Only the layout the format callback chose is delivered; another is refused, not faked.
  OvStreamDescription interleaved;
  OvMakeIntegerPCMDescription(&interleaved, c.spec.rate, 16, c.spec.channels);
  EXPECT_FALSE(converter.setOutputFormat(interleaved));
  EXPECT_TRUE(converter.setOutputFormat(opened.delivered));
  const bool lengthKnown = !c.spec.pipe;
  EXPECT_EQ(converter.getTotalFrames(), lengthKnown ? c.spec.frames : 0u);
  EXPECT_EQ(converter.getDuration(), lengthKnown ? uint32_t(c.spec.frames * 1000 / c.spec.rate) : 0u);

  const auto whole = nettest::readInts(converter, c.spec.channels, c.spec.bits);
  EXPECT_EQ(whole.size(), f.samples.size());
  EXPECT_TRUE(whole == f.samples) << "every sample, nothing after the last";
  EXPECT_FALSE(converter.hasFailed());
  if (!lengthKnown) return;  // without a length there is nothing to seek by

  const uint32_t durationMs = converter.getDuration();
  for (uint32_t ms : {durationMs / 2, 0u, 137u, durationMs - 20, durationMs / 3}) {
    SCOPED_TRACE(ms);
    EXPECT_NEAR(double(nettest::seekAndWait(converter, ms)), double(ms), 1.0);
    const uint64_t frame = uint64_t(c.spec.rate) * ms / 1000;
    EXPECT_TRUE(nettest::readInts(converter, c.spec.channels, c.spec.bits) == from(f, frame));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FlacOverHttp,
    ::testing::Values(Case{FlacSpec{"s16_2ch_44k", 16, 2, 44100, 100000, ""}},
                      Case{FlacSpec{"s24_2ch_96k", 24, 2, 96000, 150000, ""}},
                      Case{FlacSpec{"s24_1ch_48k_small_blocks", 24, 1, 48000, 60000, "--blocksize=1152"}, 700},
                      Case{FlacSpec{"s16_2ch_44k_understated_frames", 16, 2, 44100, 50000, ""}, 777, 16},
                      Case{FlacSpec{"s16_2ch_44k_piped", 16, 2, 44100, 90000, "", true}},
                      Case{FlacSpec{"s24_2ch_48k_piped_trickled", 24, 2, 48000, 70000, "", true}, 1000}),
    [](const auto& info) { return info.param.spec.name; });

TEST(FlacOverHttpErrors, BytesThatAreNoFlacFailTheOpen) {
  FakeHttpServer server;
  server.serve("song.flac", std::vector<uint8_t>(50000, 0x41));
  OvFlacNetworkAudioConverter converter;
  const nettest::Opened opened = nettest::openAndWait(converter, server.url("song.flac"));
  EXPECT_FALSE(opened.ready);
  EXPECT_TRUE(converter.hasFailed());
}

// A file cut inside its metadata never announces a format: the open fails, it does not hang.
TEST(FlacOverHttpErrors, AFileEndingInItsMetadataFailsTheOpen) {
  const auto f = flactest::encodeFlac({"cut", 16, 2, 44100, 4410, ""}, testsupport::makeTempDir("netflac-cut"));
  auto bytes = flactest::readFile(f.path);
  bytes.resize(30);  // "fLaC" and part of STREAMINFO
  FakeHttpServer server;
  server.serve("song.flac", bytes);
  OvFlacNetworkAudioConverter converter;
  EXPECT_FALSE(nettest::openAndWait(converter, server.url("song.flac")).ready);
}

// A body that ends before the samples STREAMINFO promised fails, as the same cut file on disk
// does: a clean end without a length, a Content-Length of half the file, a connection dropped
// halfway. What is delivered before the failure is the file's own samples, from the start.
TEST(FlacOverHttpErrors, ABodyCutShortFails) {
  const auto f = flactest::encodeFlac({"cutbody", 16, 2, 44100, 100000, ""}, testsupport::makeTempDir("netflac-body"));
  const auto bytes = flactest::readFile(f.path);
  const size_t half = bytes.size() / 2;
  struct Case {
    std::string name;
    std::vector<uint8_t> served;
    FakeHttpServer::Faults faults;
    bool wholeBeforeCut;  // everything before the cut is delivered before the failure
  };
  std::vector<Case> cases(3);
  cases[0] = {"ends without a length", {bytes.begin(), bytes.begin() + std::ptrdiff_t(half)}, {}, true};
  cases[0].faults.noLength = true;
  cases[1] = {"Content-Length of half the file", bytes, {}, true};
  cases[1].faults.lengthError = -int64_t(bytes.size() - half);
  cases[2] = {"dropped halfway", bytes, {}, false};
  cases[2].faults.dropAt = half;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.serve("song.flac", c.served);
    server.setFaults(c.faults);
    OvFlacNetworkAudioConverter converter;
    // A drop before playback started fails the open itself.
    const bool ready = nettest::openAndWait(converter, server.url("song.flac")).ready;
    EXPECT_TRUE(ready || !c.wholeBeforeCut);
    const auto got = ready ? nettest::readInts(converter, 2, 16) : std::vector<int32_t>();
    EXPECT_TRUE(converter.hasFailed());
    EXPECT_LT(got.size(), f.samples.size());
    if (c.wholeBeforeCut) {
      EXPECT_GT(got.size(), f.samples.size() / 3);
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), f.samples.begin()));
  }
}

// A server that stops sending with the connection open: after the stall limit the download
// resumes with a ranged request and every sample arrives; a server that stalls every request
// fails the converter instead of leaving it playing for ever.
TEST(FlacOverHttpErrors, AStalledServerIsResumedOrFails) {
  const auto f = flactest::encodeFlac({"stall", 16, 2, 44100, 100000, ""}, testsupport::makeTempDir("netflac-stall"));
  const auto bytes = flactest::readFile(f.path);
  for (const int stallRequests : {1, 1000}) {
    SCOPED_TRACE(stallRequests);
    FakeHttpServer server;
    server.serve("song.flac", bytes);
    FakeHttpServer::Faults faults;
    faults.stallAt = bytes.size() / 2;
    faults.stallRequests = stallRequests;
    server.setFaults(faults);
    OvNetworkAudioConverter::Configuration config;
    config.stallTimeout = 300ms;
    OvFlacNetworkAudioConverter converter(config);
    const bool ready = nettest::openAndWait(converter, server.url("song.flac")).ready;
    const auto got = ready ? nettest::readInts(converter, 2, 16) : std::vector<int32_t>();
    if (stallRequests == 1) {
      EXPECT_TRUE(got == f.samples);
      EXPECT_FALSE(converter.hasFailed());
      const auto requests = server.requests();
      // The resume from where the stall began; on a loaded machine the resumed request can go
      // quiet past the limit too and is resumed in its turn, always by range.
      ASSERT_GE(requests.size(), 2u);
      EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(bytes.size() / 2) + "-");
      for (size_t i = 2; i < requests.size(); ++i) EXPECT_FALSE(requests[i].range.empty()) << i;
    } else {
      EXPECT_TRUE(converter.hasFailed());
      EXPECT_LT(got.size(), f.samples.size());
    }
  }
}

}  // namespace
