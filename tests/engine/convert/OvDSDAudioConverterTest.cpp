#include "engine/convert/OvDSDAudioConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/convert/OvLocalConverterFactory.h"
#include "fakes/FakeStorage.h"
#include "platform/MainQueue.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "support/TestSupport.h"

namespace {

using dsdtest::Bytes;
using namespace std::chrono_literals;

enum class Container { DSF, DSDIFF };

Bytes randomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

std::filesystem::path writeDsd(Container container, const std::vector<Bytes>& channels, uint32_t rate,
                               const std::string& name) {
  const auto path = testsupport::makeTempDir("dsd") / (name + (container == Container::DSF ? ".dsf" : ".dff"));
  if (container == Container::DSF) {
    dsdtest::DsfOptions options;
    options.samplingFrequency = rate;
    options.channelType = channels.size() == 1 ? 1 : 2;
    dsdtest::writeFile(path, dsdtest::makeDSF(channels, options));
  } else {
    dsdtest::DsdiffOptions options;
    options.samplingFrequency = rate;
    dsdtest::writeFile(path, dsdtest::makeDSDIFF(channels, options));
  }
  return path;
}

// The DoP packing written out independently of the engine: per frame and channel the later DSD
// byte, the earlier one and a marker; markers alternate 0x05, 0xFA over the whole stream.
struct ReferenceDoP {
  Bytes out;
  uint8_t marker = 0x05;

  // Frames of channel bytes [fromByte, toByte) (channel bytes in time order, an odd last byte
  // dropped).
  void pack(const std::vector<Bytes>& channels, size_t fromByte, size_t toByte) {
    for (size_t i = fromByte; i + 1 < toByte; i += 2) {
      for (const Bytes& channel : channels) {
        out.push_back(channel[i + 1]);
        out.push_back(channel[i]);
        out.push_back(marker);
      }
      marker = marker == 0x05 ? 0xFA : 0x05;
    }
  }
};

// A converter opened on a file, in a mode, started.
std::unique_ptr<OvDSDAudioConverter> openConverter(const std::filesystem::path& path, OvDSDMode mode,
                                                   OvDSDQualityMode quality = OvDSDQualityModeNormal) {
  auto converter = std::make_unique<OvDSDAudioConverter>();
  EXPECT_EQ(converter->open(platform::Url::fileUrl(path)), kOvAudioConverterOpenOK) << path;
  converter->setDSDMode(mode);
  converter->setDSDQualityMode(quality);
  converter->setOutputFormat({});
  converter->start();
  return converter;
}

// Reads DoP frames (interleaved bytes) until `frames` were read or the end was reported.
Bytes readDoP(OvDSDAudioConverter& converter, uint32_t channels, size_t frames, bool* ended = nullptr) {
  Bytes out;
  auto list = OvAllocateAudioBufferList(1);
  std::vector<uint8_t> buffer(1000 * 3 * channels);
  if (ended) *ended = false;
  while (out.size() < frames * 3 * channels) {
    uint32_t want = uint32_t(std::min<size_t>(1000, frames - out.size() / (3 * channels)));
    EXPECT_TRUE(converter.waitUntilReadable(want, 10s));
    list->mNumberBuffers = 1;
    list->mBuffers[0] = {channels, uint32_t(buffer.size()), buffer.data()};
    uint32_t endOfFile = 0;
    const uint32_t got = converter.read(list.get(), want, &endOfFile);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, got * 3 * channels);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got * 3 * channels);
    if (endOfFile) {
      if (ended) *ended = true;
      break;
    }
  }
  return out;
}

// Reads PCM (one vector per channel) until `frames` were read or the end was reported.
std::vector<std::vector<float>> readPCM(OvDSDAudioConverter& converter, uint32_t channels, size_t frames,
                                        bool* ended = nullptr) {
  std::vector<std::vector<float>> out(channels);
  auto list = OvAllocateAudioBufferList(channels);
  std::vector<std::vector<float>> buffers(channels, std::vector<float>(4096));
  if (ended) *ended = false;
  while (out[0].size() < frames) {
    uint32_t want = uint32_t(std::min<size_t>(4096, frames - out[0].size()));
    EXPECT_TRUE(converter.waitUntilReadable(want, 10s));
    list->mNumberBuffers = channels;
    for (uint32_t c = 0; c < channels; ++c) list->mBuffers[c] = {1, 4096 * 4, buffers[c].data()};
    uint32_t endOfFile = 0;
    const uint32_t got = converter.read(list.get(), want, &endOfFile);
    for (uint32_t c = 0; c < channels; ++c) out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].begin() + got);
    if (endOfFile) {
      if (ended) *ended = true;
      break;
    }
  }
  return out;
}

struct DoPCase {
  Container container;
  uint32_t channels;
  uint32_t rate;
};

std::string caseName(const ::testing::TestParamInfo<DoPCase>& info) {
  return std::string(info.param.container == Container::DSF ? "DSF" : "DSDIFF") + "_" +
         std::to_string(info.param.channels) + "ch_DSD" + std::to_string(info.param.rate / 44100);
}

class DSDConverterDoP : public ::testing::TestWithParam<DoPCase> {};

// Whole files, a seek and a loop give exactly the reference packer's bytes; the last block's odd
// byte is dropped and its odd frame count does not break the marker alternation.
TEST_P(DSDConverterDoP, EqualsTheReferencePackerThroughSeekAndLoop) {
  const auto [container, channels, rate] = GetParam();
  constexpr size_t kBytes = 3 * 4096 + 1003;
  std::vector<Bytes> data;
  for (uint32_t c = 0; c < channels; ++c) data.push_back(randomBytes(kBytes, 11 + c));
  const auto path = writeDsd(container, data, rate, "dop");

  auto converter = openConverter(path, OvDSDModeDoP);
  ASSERT_EQ(converter->getDSDMode(), OvDSDModeDoP);
  EXPECT_EQ(converter->getDoPRate(), rate / 16);
  // One reference for everything the converter hands out: the markers run on across it all.
  ReferenceDoP expected;
  bool ended = false;
  expected.pack(data, 0, kBytes);
  Bytes got = readDoP(*converter, channels, 1 << 20, &ended);
  EXPECT_TRUE(ended);

  // A seek from the middle of a block lands on the exact byte in DSDIFF, and on the start of
  // the block in DSF, whose blocks are read whole.
  converter->seekTo(0);
  expected.pack(data, 0, 2 * 1500);
  Bytes part = readDoP(*converter, channels, 1500);
  got.insert(got.end(), part.begin(), part.end());
  const uint32_t seekMs = 20 * 2822400 / rate;
  const size_t exact = size_t(uint64_t(seekMs) * rate / 8000);
  const size_t landing = container == Container::DSF ? exact - exact % 4096 : exact;
  ASSERT_TRUE(converter->seekTo(seekMs));
  EXPECT_EQ(converter->getPosition(), seekMs);
  expected.pack(data, landing, kBytes);
  part = readDoP(*converter, channels, 1 << 20, &ended);
  got.insert(got.end(), part.begin(), part.end());
  EXPECT_TRUE(ended);

  // Looping goes on from the start and never reports the end.
  converter->setLooping(true);
  converter->seekTo(0);
  const size_t before = expected.out.size();
  for (int pass = 0; pass < 3; ++pass) expected.pack(data, 0, kBytes);
  part = readDoP(*converter, channels, (expected.out.size() - before) / (3 * channels), &ended);
  got.insert(got.end(), part.begin(), part.end());
  EXPECT_FALSE(ended);
  ASSERT_EQ(got.size(), expected.out.size());
  EXPECT_TRUE(got == expected.out) << "first difference at byte "
                                   << std::mismatch(got.begin(), got.end(), expected.out.begin()).first - got.begin();
  converter->close();
  EXPECT_FALSE(converter->isOpened());
}

std::vector<DoPCase> doPCases() {
  std::vector<DoPCase> cases;
  for (Container container : {Container::DSF, Container::DSDIFF})
    for (uint32_t channels : {1u, 2u})
      for (uint32_t rate : {2822400u, 5644800u, 11289600u}) cases.push_back({container, channels, rate});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, DSDConverterDoP, ::testing::ValuesIn(doPCases()), caseName);

// A sigma-delta tone converts to PCM at its level and frequency with the modulator's SNR, at
// the family's PCM rate: DSD64 without resampling, DSD128 and DSD256 through the resampler in
// both qualities, and the 48 kHz family at 384000 Hz (never labelled 352800 Hz, which would
// play it slow).
struct ToneCase {
  uint32_t dsdRate;
  uint32_t pcmRate;
  OvDSDQualityMode quality;
};

TEST(DSDConverterPCM, ToneKeepsLevelFrequencyAndSnr) {
  constexpr double kTone = 1000.0, kAmplitude = 0.5;
  for (const ToneCase& c : {ToneCase{2822400, 352800, OvDSDQualityModeNormal},
                            ToneCase{2822400, 352800, OvDSDQualityModeHigh},
                            ToneCase{5644800, 352800, OvDSDQualityModeNormal},
                            ToneCase{5644800, 352800, OvDSDQualityModeHigh},
                            ToneCase{11289600, 352800, OvDSDQualityModeHigh},
                            ToneCase{3072000, 384000, OvDSDQualityModeNormal},
                            ToneCase{6144000, 384000, OvDSDQualityModeHigh}}) {
    SCOPED_TRACE(std::to_string(c.dsdRate) + " quality " + std::to_string(c.quality));
    // 0.4 s: 8192 samples to settle, then 2^17 analysed.
    const size_t bytes = size_t(c.dsdRate / 8 * 0.4);
    const Bytes tone = dsdtest::sineDSD(kTone, kAmplitude, c.dsdRate, bytes);
    const auto path = writeDsd(c.dsdRate % 3072000 == 0 ? Container::DSDIFF : Container::DSF, {tone, tone},
                               c.dsdRate, "tone");
    auto converter = openConverter(path, OvDSDModePCM, c.quality);
    EXPECT_EQ(converter->getPCMRate(), c.pcmRate);
    bool ended = false;
    const auto pcm = readPCM(*converter, 2, 1 << 22, &ended);
    EXPECT_TRUE(ended);
    // Every decimated sample comes out, resampled or not.
    EXPECT_EQ(pcm[0].size(), bytes / (c.dsdRate / 8 / c.pcmRate));
    EXPECT_EQ(pcm[0], pcm[1]);
    const auto result = dsdtest::analyseTone(std::span<const float>(pcm[0]).subspan(8192), c.pcmRate);
    const double levelDb = 20 * std::log10(result.amplitude / kAmplitude);
    EXPECT_NEAR(levelDb, 0.0, 0.01);
    EXPECT_NEAR(result.frequencyHz, kTone, 0.5);
    EXPECT_GT(result.snrDb, 100.0);
    std::printf("[ figures  ] DSD %u Hz -> %u Hz, %s: level %+.4f dB, %.2f Hz, SNR 20 Hz-20 kHz %.1f dB\n",
                c.dsdRate, c.pcmRate, c.quality == OvDSDQualityModeHigh ? "high" : "normal", levelDb,
                result.frequencyHz, result.snrDb);
  }
}

// A seek empties what was queued: nothing from before it comes out after it. The file holds
// +1 (all ones) for its first half and -1 (all zeros) for its second.
TEST(DSDConverterPCM, SeekHandsOutNothingFromBefore) {
  for (uint32_t rate : {2822400u, 5644800u}) {
    SCOPED_TRACE(rate);
    const size_t half = rate / 8 / 10;  // 0.1 s
    Bytes channel(half, 0xFF);
    channel.resize(2 * half, 0x00);
    const auto path = writeDsd(Container::DSDIFF, {channel}, rate, "steps");
    auto converter = openConverter(path, OvDSDModePCM);
    const auto before = readPCM(*converter, 1, 20000);
    EXPECT_GT(before[0][15000], 0.9f);
    ASSERT_TRUE(converter->seekTo(150));
    const auto after = readPCM(*converter, 1, 8000);
    ASSERT_EQ(after[0].size(), 8000u);
    float highest = -1;
    for (size_t i = 0; i < after[0].size(); ++i) highest = std::max(highest, after[0][i]);
    EXPECT_LT(highest, 0.5f);
    EXPECT_LT(after[0][7000], -0.9f);
  }
}

// Positions and durations in milliseconds, counted in DSD bytes over all channels.
TEST(DSDConverter, PositionsAndDurations) {
  // A mono DSD64 file after one second of PCM output is at 1000 ms.
  {
    const auto path = writeDsd(Container::DSF, {Bytes(352800 + 4096, 0x69)}, 2822400, "mono");
    auto converter = openConverter(path, OvDSDModePCM);
    EXPECT_EQ(converter->getDuration(), uint32_t((352800 + 4096) * 8 * 1000ull / 2822400));
    EXPECT_EQ(readPCM(*converter, 1, 352800)[0].size(), 352800u);
    EXPECT_EQ(converter->getPosition(), 1000u);
  }
  // A stereo DSD64 file of 61 s (sparse: its sound data past the first blocks reads as zeros):
  // seekTo(60000) aims at 2 × 60000 × 2822400 / 8000 bytes, beyond 32 bits.
  {
    const uint64_t samples = 61ull * 2822400;
    const uint64_t blocks = (samples / 8 + 4095) / 4096;
    Bytes file = dsdtest::makeDSF({Bytes(4096, 0x69), Bytes(4096, 0x69)});
    dsdtest::putLE64(file, dsdtest::dsf::kSampleCount, samples);
    dsdtest::putLE64(file, dsdtest::dsf::kDataChunkSize, 12 + blocks * 2 * 4096);
    dsdtest::putLE64(file, dsdtest::dsf::kTotalFileSize, 92 + blocks * 2 * 4096);
    const auto path = testsupport::makeTempDir("long") / "long.dsf";
    dsdtest::writeFile(path, file);
    std::filesystem::resize_file(path, 92 + blocks * 2 * 4096);
    auto converter = openConverter(path, OvDSDModeDoP);
    EXPECT_EQ(converter->getDuration(), 61000u);
    EXPECT_EQ(converter->getTotalFrames(), samples);
    ASSERT_TRUE(converter->seekTo(60000));
    EXPECT_EQ(converter->getPosition(), 60000u);
    EXPECT_EQ(readDoP(*converter, 2, 44100).size(), 44100u * 6);
    EXPECT_EQ(converter->getPosition(), 60000u + 44100u * 1000 / 176400);
  }
}

// A seek at or past the end is the end: nothing of the last block is played again, and the
// position stays at the duration.
TEST(DSDConverter, SeekPastTheEndIsTheEnd) {
  std::vector<Bytes> data = {randomBytes(3 * 4096 + 100, 3), randomBytes(3 * 4096 + 100, 4)};
  for (const Container container : {Container::DSF, Container::DSDIFF}) {
    for (const OvDSDMode mode : {OvDSDModeDoP, OvDSDModePCM}) {
      SCOPED_TRACE(std::string(container == Container::DSF ? "DSF" : "DSDIFF") + (mode == OvDSDModeDoP ? " DoP" : " PCM"));
      auto converter = openConverter(writeDsd(container, data, 2822400, "end"), mode);
      const uint32_t duration = converter->getDuration();
      for (const uint32_t ms : {duration + 1, duration + 2, 100000u}) {
        ASSERT_TRUE(converter->seekTo(ms));
        bool ended = false;
        if (mode == OvDSDModeDoP)
          EXPECT_EQ(readDoP(*converter, 2, 4096, &ended).size(), 0u) << ms;
        else
          EXPECT_EQ(readPCM(*converter, 2, 4096, &ended)[0].size(), 0u) << ms;
        EXPECT_TRUE(ended) << ms;
        EXPECT_EQ(converter->getPosition(), duration) << ms;
      }
    }
  }
}

// A file cut short (its header promises more than it holds) opens, with the duration its header
// gives, and plays every frame it holds, in DoP as in PCM; then it ends, reported as failed.
TEST(DSDConverter, AFileCutShortPlaysUpToTheCut) {
  constexpr size_t kBytes = 3 * 4096 + 500;
  const std::vector<Bytes> data = {randomBytes(kBytes, 21), randomBytes(kBytes, 22)};
  constexpr size_t kHeld = 2 * 4096 + 1000;  // bytes per channel before the cut
  for (const Container container : {Container::DSF, Container::DSDIFF}) {
    const auto whole = writeDsd(container, data, 2822400, "whole");
    const std::string text = testsupport::readFile(whole);
    Bytes bytes(text.begin(), text.end());
    // DSF: two whole groups, then the first channel's block and 1000 bytes of the second's.
    // DSDIFF: the interleaved frames, and one byte more of the next.
    const size_t soundStart = container == Container::DSF ? 92 : size_t(dsdtest::dsdiffSoundDataOffset(bytes));
    bytes.resize(soundStart + (container == Container::DSF ? 2 * 8192 + 4096 + 1000 : 2 * kHeld + 1));
    const auto path = whole.parent_path() / (container == Container::DSF ? "cut.dsf" : "cut.dff");
    dsdtest::writeFile(path, bytes);
    const std::vector<Bytes> held = {Bytes(data[0].begin(), data[0].begin() + kHeld),
                                     Bytes(data[1].begin(), data[1].begin() + kHeld)};
    for (const OvDSDMode mode : {OvDSDModeDoP, OvDSDModePCM}) {
      SCOPED_TRACE(std::string(container == Container::DSF ? "DSF" : "DSDIFF") + (mode == OvDSDModeDoP ? " DoP" : " PCM"));
      auto converter = openConverter(path, mode);
      ASSERT_TRUE(converter->isOpened());
      EXPECT_EQ(converter->getDuration(), uint32_t(kBytes * 8 * 1000 / 2822400));
      bool ended = false;
      if (mode == OvDSDModeDoP) {
        ReferenceDoP expected;
        expected.pack(held, 0, kHeld);
        const Bytes got = readDoP(*converter, 2, 1 << 20, &ended);
        EXPECT_EQ(got.size(), kHeld / 2 * 3 * 2);
        EXPECT_TRUE(got == expected.out);
      } else {
        // DSD64 decimates to 352800 Hz, the converter's rate: one sample per byte.
        EXPECT_EQ(readPCM(*converter, 2, 1 << 20, &ended)[1].size(), kHeld);
      }
      EXPECT_TRUE(ended);
      EXPECT_TRUE(converter->hasFailed());
    }
  }
}

// DoP carries at most two channels: a 5.1 file stays in PCM mode whatever is asked.
TEST(DSDConverter, MoreThanTwoChannelsPlayAsPCM) {
  std::vector<Bytes> channels(6, Bytes(8192, 0x69));
  const auto path = writeDsd(Container::DSF, channels, 2822400, "six");
  auto converter = openConverter(path, OvDSDModeDoP);
  EXPECT_EQ(converter->getDSDMode(), OvDSDModePCM);
  const auto pcm = readPCM(*converter, 6, 1 << 20);
  EXPECT_EQ(pcm[5].size(), 8192u);
}

// The engine's factory makes the DSD converter for "dsf" and "dff" in any letter case, with
// the reader the extension names; files that are not DSD, or missing, make none.
TEST(DSDConverter, FactoryOpensByExtension) {
  const auto dir = testsupport::makeTempDir("factory");
  const Bytes channel = randomBytes(4096, 3);
  dsdtest::writeFile(dir / "UPPER.DSF", dsdtest::makeDSF({channel, channel}));
  dsdtest::writeFile(dir / "Mixed.DfF", dsdtest::makeDSDIFF({channel}));
  dsdtest::writeFile(dir / "swapped.dsf", dsdtest::makeDSDIFF({channel}));
  dsdtest::writeFile(dir / "text.dff", Bytes(200, 'x'));
  for (auto [name, channels] : {std::pair{"UPPER.DSF", 2u}, {"Mixed.DfF", 1u}}) {
    auto converter = OvLocalConverterFactory::create(platform::Url::fileUrl(dir / name));
    ASSERT_NE(dynamic_cast<OvDSDAudioConverter*>(converter.get()), nullptr) << name;
    tagOvAudioFormat format;
    converter->getInputFormat(&format);
    EXPECT_EQ(format.sampleRate, 2822400u);
    EXPECT_EQ(format.bitsPerSample, 1u);
    EXPECT_EQ(format.channels, channels);
    EXPECT_EQ(converter->getAudioFileFormatType(), OvAudioFormatTypeDSD);
  }
  for (const char* name : {"swapped.dsf", "text.dff", "missing.dsf"})
    EXPECT_EQ(OvLocalConverterFactory::create(platform::Url::fileUrl(dir / name)), nullptr) << name;
  OvDSDAudioConverter converter;
  EXPECT_EQ(converter.open(platform::Url::fileUrl(dir / "missing.dsf")), kOvAudioConverterOpenFileFailed);
  EXPECT_EQ(converter.open(platform::Url::fileUrl(dir / "text.dff")), kOvAudioConverterOpenFormatFailed);
  EXPECT_FALSE(converter.isOpened());
}

// A DSD rate of neither family does not open, rather than play at a wrong speed: -3 as for any
// file that cannot be read, with no message of the converter's own.
TEST(DSDConverter, RefusesRatesOfNeitherFamily) {
  for (const Container container : {Container::DSDIFF, Container::DSF}) {
    const auto path = writeDsd(container, {Bytes(4096, 0x69)}, 2000000, "odd");
    OvDSDAudioConverter converter;
    testing::internal::CaptureStderr();
    EXPECT_EQ(converter.open(platform::Url::fileUrl(path)), kOvAudioConverterOpenFormatFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace

namespace {

// Changing the mode replaces the decoder, which had read ahead: the new one goes on from what was
// handed out. The file holds +1 for 16384 bytes, then -1.
TEST(DSDConverter, ChangingTheModeGoesOnFromWhatWasDelivered) {
  Bytes channel(16384 + 65536, 0x00);
  std::fill_n(channel.begin(), 16384, 0xFF);
  const auto path = writeDsd(Container::DSDIFF, {channel}, 2822400, "modes");
  auto converter = openConverter(path, OvDSDModeDoP);
  ASSERT_EQ(readDoP(*converter, 1, 1000).size(), 3000u);
  converter->setDSDMode(OvDSDModePCM);
  converter->start();
  EXPECT_EQ(converter->getPosition(), uint32_t(2000ull * 8 * 1000 / 2822400));
  const auto pcm = readPCM(*converter, 1, 14000);
  ASSERT_EQ(pcm[0].size(), 14000u);
  for (size_t i = 16; i < 14000; ++i) ASSERT_GT(pcm[0][i], 0.9f) << i;
}

}  // namespace

namespace {

// On external storage a seek that outlasts its wait still runs later: it holds the source and
// the decoder, so closing and deleting the converter meanwhile is safe, and the file closes once
// the late seek has run.
TEST(DSDConverter, LateSeekOnStorageOutlivesTheConverter) {
  ASSERT_TRUE(platform::MainQueue::isMainThread());
  const auto root = testsupport::makeTempDir("storage");
  dsdtest::writeFile(root / "late.dff", dsdtest::makeDSDIFF({randomBytes(8 * 352800, 5)}));
  FakeStorage storage(root);
  auto converter = std::make_unique<OvDSDAudioConverter>();
  ASSERT_EQ(converter->open(FakeStorage::storageURL("late.dff")), kOvAudioConverterOpenOK);
  converter->setDSDMode(OvDSDModeDoP);
  converter->setOutputFormat({});
  converter->start();
  // The decoding thread fills its five seconds and waits for room; reading makes room, and its
  // next read of the file is held, with the source in its hands.
  storage.holdReads();
  auto list = OvAllocateAudioBufferList(1);
  std::vector<uint8_t> buffer(3 * 4096);
  while (!storage.waitUntilReadHeld(std::chrono::seconds(0))) {
    list->mNumberBuffers = 1;
    list->mBuffers[0] = {1, uint32_t(buffer.size()), buffer.data()};
    uint32_t endOfFile = 0;
    if (converter->read(list.get(), 4096, &endOfFile) == 0) std::this_thread::yield();
    ASSERT_EQ(endOfFile, 0u);
  }
  EXPECT_FALSE(converter->seekTo(1000));
  storage.releaseReads();
  converter.reset();
  EXPECT_TRUE(storage.waitUntilAllClosed());
}

}  // namespace
