#include "engine/net/OvDSDNetworkAudioConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/DsdTestSupport.h"
#include "engine/dsd/DSDIFFReader.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/MemoryDSDStream.h"
#include "engine/net/NetworkConverterTestSupport.h"
#include "fakes/FakeHttpServer.h"

namespace {

using dsdtest::Bytes;
using namespace std::chrono_literals;

struct Case {
  const char* name;
  bool dsf;
  OvDSDMode mode;
  uint32_t channels;
  bool trailingChunks = false;  // DSDIFF: comment, artist, title and ID3 chunks after the sound
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kRate = 2822400;

Bytes makeFile(const Case& c, uint64_t bytesPerChannel, uint32_t rate = kRate) {
  std::vector<Bytes> channels;
  for (uint32_t ch = 0; ch < c.channels; ++ch)
    channels.push_back(dsdtest::sineDSD(1000.0 + 500.0 * ch, 0.4, rate, bytesPerChannel, 0.3 * ch));
  if (c.dsf) {
    dsdtest::DsfOptions options;
    options.samplingFrequency = rate;
    options.channelType = c.channels == 1 ? 1 : 2;
    return dsdtest::makeDSF(channels, options);
  }
  dsdtest::DsdiffOptions options;
  options.samplingFrequency = rate;
  if (c.trailingChunks) {
    options.withArtist = options.withTitle = options.withComment = true;
    options.artist = "Someone";
    options.title = "Something";
    // Bytes that would sound as a burst of noise were they taken for DSD.
    options.id3 = Bytes(5001, 0x69);
  }
  return dsdtest::makeDSDIFF(channels, options);
}

// What the readers give for the same bytes read from memory from a position of the sound data
// on, laid out as the network converter delivers it: DoP words as they are, PCM as 24-bit
// integers (sample × 2^23, halves away from zero, limited to the 24-bit range).
struct Expected {
  Bytes dop;
  std::vector<int32_t> pcm;
};

Expected expectedFrom(const Case& c, const Bytes& file, uint64_t soundByte) {
  MemoryDSDStream stream(file.data(), file.size());
  std::unique_ptr<IDSDReader> reader;
  if (c.dsf)
    reader = std::make_unique<DSFReader>(&stream);
  else
    reader = std::make_unique<DSDIFFReader>(&stream);
  EXPECT_TRUE(reader->open());
  EXPECT_TRUE(reader->seek(soundByte));
  Expected e;
  if (c.mode == OvDSDModeDoP) {
    auto block = reader->createDoPBlock();
    while (const uint32_t frames = reader->readDoP(*block))
      e.dop.insert(e.dop.end(), block->data(), block->data() + size_t(frames) * 3 * c.channels);
  } else {
    auto block = reader->createPCMBlock();
    while (const uint32_t n = reader->readPCM(*block)) {
      // Interleaved through plain pointers: per-sample push_back is slow unoptimised.
      const size_t had = e.pcm.size();
      e.pcm.resize(had + size_t(n) * c.channels);
      int32_t* out = e.pcm.data() + had;
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        const float* samples = block->channel(ch).data();
        for (uint32_t i = 0; i < n; ++i)
          out[size_t(i) * c.channels + ch] =
              int32_t(std::clamp(std::round(double(samples[i]) * 8388608.0), -8388608.0, 8388607.0));
      }
    }
  }
  return e;
}

class DSDOverHttp : public ::testing::TestWithParam<Case> {};

TEST_P(DSDOverHttp, DecodesWhatTheReadersGiveWholeAndAfterSeeks) {
  const Case& c = GetParam();
  const Bytes file = makeFile(c, 352800 / 2);  // half a second
  FakeHttpServer server;
  server.serve("song", file);
  OvNetworkAudioConverter::Configuration config;
  config.bufferBytes = 16384;
  config.conversionInterval = std::chrono::milliseconds(5);
  OvDSDNetworkAudioConverter converter(config);
  converter.setDSDMode(c.mode);
  const bool dop = c.mode == OvDSDModeDoP;
  const nettest::Opened opened = nettest::openAndWait(converter, server.url("song"), dop);
  ASSERT_TRUE(opened.ready);
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  EXPECT_EQ(format.sampleRate, kRate);
  EXPECT_EQ(format.bitsPerSample, 1u);
  EXPECT_EQ(format.channels, c.channels);
  EXPECT_EQ(converter.getDoPRate(), kRate / 16);
  EXPECT_EQ(converter.getPCMRate(), 352800u);
  EXPECT_EQ(opened.delivered.mSampleRate, dop ? 176400.0 : 352800.0);
  EXPECT_EQ(converter.getDuration(), 500u);
  EXPECT_EQ(converter.getTotalFrames(), 352800u / 2 * 8);

  auto check = [&](uint64_t soundByte) {
    const Expected e = expectedFrom(c, file, soundByte);
    if (dop) {
      const Bytes got = nettest::readBytes(converter, 3 * c.channels);
      EXPECT_EQ(got.size(), e.dop.size());
      EXPECT_TRUE(got == e.dop);
    } else {
      const auto got = nettest::readInts(converter, c.channels, 24);
      EXPECT_EQ(got.size(), e.pcm.size());
      EXPECT_TRUE(got == e.pcm);
    }
  };
  check(0);
  for (uint32_t ms : {250u, 0u, 31u, 480u}) {
    SCOPED_TRACE(ms);
    nettest::seekAndWait(converter, ms);
    check(uint64_t(ms) * kRate / 8000 * c.channels);
  }
  EXPECT_FALSE(converter.hasFailed());
}

INSTANTIATE_TEST_SUITE_P(Files, DSDOverHttp,
                         ::testing::Values(Case{"dsf_pcm", true, OvDSDModePCM, 2}, Case{"dsf_dop", true, OvDSDModeDoP, 2},
                                           Case{"dsdiff_pcm", false, OvDSDModePCM, 2},
                                           Case{"dsdiff_dop", false, OvDSDModeDoP, 2},
                                           Case{"dsdiff_trailing_chunks_pcm", false, OvDSDModePCM, 2, true},
                                           Case{"dsdiff_trailing_chunks_dop", false, OvDSDModeDoP, 2, true},
                                           Case{"dsf_mono_pcm", true, OvDSDModePCM, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Above DSD64 the decimated PCM is resampled to 352800 Hz; the resamplers' tails are handed
// out at the end, so the output is exactly as long as the sound.
TEST(DSDOverHttpRates, DSD128PlaysAt352800HzToTheLastSample) {
  const Case c{"dsd128", true, OvDSDModePCM, 2};
  const uint64_t bytesPerChannel = 705600 / 4;  // a quarter second
  const Bytes file = makeFile(c, bytesPerChannel, 2 * kRate);
  FakeHttpServer server;
  server.serve("song.dsf", file);
  OvDSDNetworkAudioConverter converter;
  const nettest::Opened opened = nettest::openAndWait(converter, server.url("song.dsf"));
  ASSERT_TRUE(opened.ready);
  EXPECT_EQ(opened.delivered.mSampleRate, 352800.0);
  const auto got = nettest::readInts(converter, 2, 24);
  EXPECT_EQ(got.size() / 2, bytesPerChannel * 8 / 16);
}

// The engine takes the DoP decision in the format callback itself, after the stream was announced
// as PCM: the converter follows it and delivers DoP frames.
TEST(DSDOverHttpRates, ADoPDecisionTakenInTheFormatCallbackIsFollowed) {
  const Case c{"dsf_dop_decided_late", true, OvDSDModeDoP, 2};
  const Bytes file = makeFile(c, 352800 / 8);
  FakeHttpServer server;
  server.serve("song.dsf", file);
  OvDSDNetworkAudioConverter converter;
  ASSERT_EQ(converter.getDSDMode(), OvDSDModePCM);
  auto ready = std::make_shared<std::promise<bool>>();
  converter.open(
      platform::Url::parse(server.url("song.dsf")), false,
      [](OvNetworkAudioConverter& n, const tagOvAudioFormat* format, const OvStreamDescription&,
         OvStreamDescription* delivered) {
        dynamic_cast<IOvDSDAudioConverter&>(n).setDSDMode(OvDSDModeDoP);
        return OvMakeIntegerPCMDescription(delivered, format->sampleRate / 16, 24, format->channels);
      },
      [ready](OvNetworkAudioConverter&, bool ok) { ready->set_value(ok); });
  auto future = ready->get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  ASSERT_TRUE(future.get());
  const Bytes got = nettest::readBytes(converter, 6);
  EXPECT_TRUE(got == expectedFrom(c, file, 0).dop);
  EXPECT_FALSE(converter.hasFailed());
}

// A mode change while playing: the format is announced again through the callback given, and
// the stream goes on in the new mode from the position reached.
TEST(DSDOverHttpRates, ReannouncingAfterAModeChangeContinuesInTheNewMode) {
  const Case pcm{"dsf_pcm", true, OvDSDModePCM, 2};
  const Case dop{"dsf_dop", true, OvDSDModeDoP, 2};
  const Bytes file = makeFile(pcm, 352800 / 2);
  FakeHttpServer server;
  server.serve("song.dsf", file);
  OvNetworkAudioConverter::Configuration config;
  config.bufferBytes = 16384;
  config.conversionInterval = std::chrono::milliseconds(5);
  OvDSDNetworkAudioConverter converter(config);
  ASSERT_TRUE(nettest::openAndWait(converter, server.url("song.dsf")).ready);
  EXPECT_EQ(converter.getPosition(), 0u);
  int announcements = 0;
  converter.setDSDMode(OvDSDModeDoP);
  converter.reannounceFormat([&](OvNetworkAudioConverter&, const tagOvAudioFormat* format, const OvStreamDescription& source,
                                 OvStreamDescription* delivered) {
    ++announcements;
    EXPECT_EQ(source.mSampleRate, 176400.0);
    *delivered = source;
    return true;
  });
  EXPECT_EQ(announcements, 1);
  const Bytes got = nettest::readBytes(converter, 6);
  EXPECT_TRUE(got == expectedFrom(dop, file, 0).dop);
}

TEST(DSDOverHttpErrors, BytesOfNeitherFormatFailTheOpen) {
  FakeHttpServer server;
  server.serve("song.dsf", Bytes(20000, 0x69));
  OvDSDNetworkAudioConverter converter;
  EXPECT_FALSE(nettest::openAndWait(converter, server.url("song.dsf")).ready);
  EXPECT_TRUE(converter.hasFailed());
}

// A body that ends inside the sound data (a clean end without a length, or a dropped
// connection) fails the converter; what it delivered first is the file's own sound, never
// bytes made up to fill the cut.
TEST(DSDOverHttpErrors, ABodyCutInsideTheSoundFails) {
  for (const bool dsf : {true, false}) {
    for (const bool dropped : {false, true}) {
      const Case c{dsf ? "dsf_dop" : "dsdiff_dop", dsf, OvDSDModeDoP, 2};
      SCOPED_TRACE(std::string(c.name) + (dropped ? " dropped" : " ended without a length"));
      const Bytes file = makeFile(c, 352800 / 4);
      const size_t cut = file.size() / 2 + 3;
      FakeHttpServer server;
      FakeHttpServer::Faults faults;
      if (dropped) {
        server.serve("song", file);
        faults.dropAt = cut;
      } else {
        server.serve("song", Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)));
        faults.noLength = true;
      }
      server.setFaults(faults);
      OvDSDNetworkAudioConverter converter;
      converter.setDSDMode(OvDSDModeDoP);
      // A drop before playback started fails the open itself.
      const bool ready = nettest::openAndWait(converter, server.url("song"), true).ready;
      EXPECT_TRUE(ready || dropped);
      const Bytes got = ready ? nettest::readBytes(converter, 6) : Bytes();
      EXPECT_TRUE(converter.hasFailed());
      const Bytes whole = expectedFrom(c, file, 0).dop;
      EXPECT_LT(got.size(), whole.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    }
  }
}

}  // namespace
