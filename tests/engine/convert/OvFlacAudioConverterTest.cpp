#include "engine/convert/OvFlacAudioConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/ByteStreamTestSupport.h"
#include "engine/FlacTestSupport.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "engine/io/OvFileHandle.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using namespace flactest;
using namespace std::chrono_literals;

#define REQUIRE_FLAC_TOOL() \
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed"

// --- bit-exact decoding over a matrix of streams -------------------------------------------

class FlacMatrix : public ::testing::TestWithParam<FlacSpec> {};

TEST_P(FlacMatrix, DecodesEverySampleExactly) {
  REQUIRE_FLAC_TOOL();
  const FlacSpec& spec = GetParam();
  EncodedFlac f = encodeFlac(spec, testsupport::makeTempDir("flac"));
  ASSERT_FALSE(HasFailure());

  OvFlacAudioConverter converter;
  ASSERT_TRUE(openForInts(converter, f.path));
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  EXPECT_EQ(format.sampleRate, spec.rate);
  EXPECT_EQ(format.bitsPerSample, spec.bits);
  EXPECT_EQ(format.channels, spec.channels);
  EXPECT_EQ(converter.getAudioFileFormatType(), OvAudioFormatTypeFLAC);
  const uint64_t expectedTotal = spec.pipe ? 0 : spec.frames;
  EXPECT_EQ(converter.getTotalFrames(), expectedTotal);
  EXPECT_EQ(converter.getFrameLength(), expectedTotal);
  EXPECT_EQ(converter.getDuration(), uint32_t(expectedTotal * 1000 / spec.rate));

  Decoded d = readAll(converter, spec.bits, spec.channels);
  EXPECT_FALSE(d.stalled);
  EXPECT_TRUE(d.reachedEnd);
  EXPECT_FALSE(converter.hasFailed());
  ASSERT_EQ(d.samples.size(), f.samples.size());
  size_t firstDifference = 0;
  while (firstDifference < d.samples.size() && d.samples[firstDifference] == f.samples[firstDifference]) ++firstDifference;
  EXPECT_EQ(firstDifference, d.samples.size()) << "first differing sample " << firstDifference;
  // Played to the real end, with or without a length, the position stands at the end (not back
  // at the start, where a held wind would take it for a song to wind on).
  EXPECT_EQ(converter.getPosition(), uint32_t(spec.frames * 1000 / spec.rate));
  converter.close();
  EXPECT_FALSE(converter.isOpened());
}

// Decoding in the reads (no decode thread, a ring of two frames, a read spanning many turns of
// it) gives the same samples and the same end.
TEST_P(FlacMatrix, DecodingInTheReadsGivesTheSameSamples) {
  REQUIRE_FLAC_TOOL();
  const FlacSpec& spec = GetParam();
  EncodedFlac f = encodeFlac(spec, testsupport::makeTempDir("flac-in-read"));
  ASSERT_FALSE(HasFailure());
  OvFlacAudioConverter converter;
  ASSERT_TRUE(openForInts(converter, f.path, true));
  Decoded d = readAll(converter, spec.bits, spec.channels);
  EXPECT_FALSE(d.stalled);
  EXPECT_TRUE(d.reachedEnd);
  EXPECT_FALSE(converter.hasFailed());
  EXPECT_TRUE(d.samples == f.samples) << "decoded " << d.samples.size() << " of " << f.samples.size();
  if (spec.pipe) {
    EXPECT_EQ(converter.getPosition(), uint32_t(spec.frames * 1000 / spec.rate));
  }
}

// Decoding in the reads converts a frame straight into the reader's buffers when the ring is
// empty and keeps the rest in the ring: reads of every size, smaller and larger than a frame and
// than the ring, interleaved or planar, give every sample once and in order.
TEST(FlacDecodeInRead, ReadsOfEverySizeGiveEverySampleOnce) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("in-read-sizes");
  const FlacSpec specs[] = {{"s16_2ch_4096", 16, 2, 44100, 50000, "-b 4096"},
                            {"s24_3ch_1152", 24, 3, 48000, 30000, "-b 1152"}};
  const uint32_t readSizes[] = {1, 1000, 1151, 1152, 4095, 4096, 4097, 10000, 65536};
  for (const FlacSpec& spec : specs) {
    EncodedFlac f = encodeFlac(spec, dir);
    ASSERT_FALSE(HasFailure());
    const double scale = std::ldexp(1.0, int(spec.bits) - 1);
    for (bool planar : {true, false})
      for (uint32_t readSize : readSizes) {
        SCOPED_TRACE(spec.name + (planar ? " planar" : " interleaved") + ", reads of " + std::to_string(readSize));
        auto decoder = OvFlacDecoder::create(OvFileReaderContextCreate(platform::Url::fileUrl(f.path)));
        ASSERT_TRUE(decoder);
        decoder->setDecodeInRead(true);
        const OvSampleFormat format =
            planar ? kOvSampleFormatFloat32Planar : (kOvSampleFormatFloat32Planar & ~kOvSampleFormatNonInterleavedFlag);
        ASSERT_TRUE(decoder->setOutputFormat(spec.rate, spec.channels, format));
        const uint32_t bufferCount = planar ? spec.channels : 1;
        const uint32_t perBuffer = planar ? 1 : spec.channels;  // samples per frame in a buffer
        std::vector<std::vector<float>> buffers(bufferCount, std::vector<float>(size_t(readSize) * perBuffer));
        std::vector<void*> ptrs;
        for (auto& b : buffers) ptrs.push_back(b.data());
        std::vector<int32_t> got;
        uint32_t endOfFile = 0;
        while (!endOfFile && got.size() <= f.samples.size()) {
          const uint32_t n = decoder->read(ptrs.data(), readSize * perBuffer * 4, bufferCount, &endOfFile);
          if (n == 0 && !endOfFile) break;
          for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < spec.channels; ++c) {
              const float v = planar ? buffers[c][i] : buffers[0][size_t(i) * spec.channels + c];
              got.push_back(int32_t(double(v) * scale));
            }
        }
        EXPECT_TRUE(endOfFile);
        EXPECT_FALSE(decoder->hasFailed());
        EXPECT_TRUE(got == f.samples) << "decoded " << got.size() << " of " << f.samples.size();
        // Every frame delivered is counted, the direct ones too: a whole pass stands at the end
        // (only a loop starts over).
        EXPECT_EQ(decoder->getPositionFrames(), uint64_t(f.samples.size() / spec.channels));
        decoder->stop();
      }
  }
}

// Lengths are kept short: the point is the layouts, not the amount of audio.
const FlacSpec kMatrix[] = {
    {"s16_2ch_44k", 16, 2, 44100, 30000, ""},
    {"s8_1ch_8k", 8, 1, 8000, 12000, ""},
    {"s24_2ch_192k_16384", 24, 2, 192000, 60000, "-b 16384"},
    {"s24_6ch_96k_4608", 24, 6, 96000, 20000, "-b 4608"},
    {"s16_8ch_48k", 16, 8, 48000, 10000, ""},
    {"s4_1ch_8k", 4, 1, 8000, 9000, "--lax"},
    {"s12_2ch_22k", 12, 2, 22050, 9000, ""},
    {"s20_3ch_88k", 20, 3, 88200, 9000, ""},
    {"s23_2ch_44k", 23, 2, 44100, 9000, "--lax"},
    {"s17_5ch_32k", 17, 5, 32000, 7000, "--lax"},
    {"s24_2ch_768k_65535", 24, 2, 768000, 140000, "--lax -b 65535"},
    // One frame is 8 s here, more than the 2-second ring.
    {"s16_1ch_8k_65535", 16, 1, 8000, 140000, "--lax -b 65535"},
    {"s16_2ch_44k_65535", 16, 2, 44100, 70000, "--lax -b 65535"},
    {"s16_2ch_44k_192", 16, 2, 44100, 10000, "-b 192"},
    {"s16_2ch_44k_nolength", 16, 2, 44100, 30000, "", true},
    {"s24_2ch_96k_65535_nolength", 24, 2, 96000, 140000, "--lax -b 65535", true},
    {"s8_2ch_11k_nolength", 8, 2, 11025, 6000, "", true},
    {"s16_2ch_44k_metadata", 16, 2, 44100, 20000,
     "--no-seektable --padding=100000 -T TITLE=Matrix -T 'ARTIST=Test s' '--picture=3|image/png|cover|1x1x24/0|" +
         std::string(testsupport::sourceDir()) + "/tests/engine/FlacTestSupport.h'"},
    {"s32_2ch_96k", 32, 2, 96000, 9000, ""},
    {"s16_2ch_1k", 16, 2, 1000, 9000, "--lax"},
};

INSTANTIATE_TEST_SUITE_P(Flac, FlacMatrix, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) { return info.param.name; });

// Variable block sizes: frames of several sizes in one stream, with sample-numbered headers.
class FlacVariableBlocks : public ::testing::TestWithParam<std::tuple<FlacSpec, std::vector<uint32_t>, uint64_t>> {};

TEST_P(FlacVariableBlocks, DecodesAndSeeksExactly) {
  REQUIRE_FLAC_TOOL();
  const auto& [spec, sizes, segment] = GetParam();
  const auto dir = testsupport::makeTempDir("variable");
  EncodedFlac f = encodeVariableBlockFlac(spec, sizes, segment, dir);
  ASSERT_FALSE(HasFailure());
  // The fixture itself: the flac tool reads it back to the same samples.
  const auto ref = dir / "ref.raw";
  ASSERT_EQ(run("flac -d -s -f --force-raw-format --endian=little --sign=signed -o '" + ref.string() + "' '" +
                f.path.string() + "'"),
            0);
  ASSERT_EQ(testsupport::readBytes(ref), f.rawBytes());

  OvFlacAudioConverter converter;
  ASSERT_TRUE(openForInts(converter, f.path));
  Decoded d = readAll(converter, spec.bits, spec.channels);
  EXPECT_TRUE(d.reachedEnd);
  EXPECT_TRUE(d.samples == f.samples) << "decoded " << d.samples.size() << " of " << f.samples.size();
  for (uint64_t target : {uint64_t(1), segment - 1, segment + 1000, 2 * segment + 7, spec.frames - 10}) {
    SCOPED_TRACE(target);
    converter.seekTo(uint32_t(target * 1000 / spec.rate));
    const uint64_t sample = uint64_t(target * 1000 / spec.rate) * spec.rate / 1000;
    Decoded after = readAll(converter, spec.bits, spec.channels, 3000);
    const size_t from = size_t(sample) * spec.channels;
    const size_t to = std::min(f.samples.size(), from + 3000 * spec.channels);
    EXPECT_TRUE(after.samples == std::vector<int32_t>(f.samples.begin() + std::ptrdiff_t(from), f.samples.begin() + std::ptrdiff_t(to)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flac, FlacVariableBlocks,
    ::testing::Values(std::make_tuple(FlacSpec{"var_s16_2ch_44k", 16, 2, 44100, 120000, ""},
                                      std::vector<uint32_t>{1152, 4096, 4608}, uint64_t(36864)),
                      std::make_tuple(FlacSpec{"var_s24_1ch_96k", 24, 1, 96000, 330000, ""},
                                      std::vector<uint32_t>{16384, 1152, 4608}, uint64_t(147456))),
    [](const auto& info) { return std::get<0>(info.param).name; });

// --- seeking --------------------------------------------------------------------------------

// A decoder over a file with float output, for sample-exact seeks.
struct SeekFixture {
  EncodedFlac file;
  std::shared_ptr<OvFlacDecoder> decoder;
  std::vector<std::vector<float>> planes;

  explicit SeekFixture(const FlacSpec& spec, bool decodeInRead = false) {
    file = encodeFlac(spec, testsupport::makeTempDir("seek-" + spec.name));
    std::shared_ptr<OvFileReaderContext> context = OvFileReaderContextCreate(platform::Url::fileUrl(file.path));
    decoder = OvFlacDecoder::create(context);
    if (decoder) decoder->setDecodeInRead(decodeInRead);
    if (decoder) decoder->setOutputFormat(spec.rate, spec.channels, kOvSampleFormatFloat32Planar);
    planes.assign(spec.channels, std::vector<float>(4096));
  }

  // Reads `frames` frames as integers (or until the end).
  std::vector<int32_t> take(uint64_t frames, bool* ended = nullptr) {
    std::vector<int32_t> out;
    const double scale = std::ldexp(1.0, int(file.spec.bits) - 1);
    std::vector<void*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    while (out.size() < frames * file.spec.channels) {
      uint32_t ask = uint32_t(std::min<uint64_t>(4096, frames - out.size() / file.spec.channels));
      if (!decoder->waitUntilReadable(ask, 20s)) break;
      if (ask == 0) ask = 4096;
      uint32_t eof = 0;
      const uint32_t got = decoder->read(ptrs.data(), ask * 4, file.spec.channels, &eof);
      for (uint32_t i = 0; i < got; ++i)
        for (uint32_t c = 0; c < file.spec.channels; ++c) out.push_back(int32_t(double(planes[c][i]) * scale));
      if (eof) {
        if (ended) *ended = true;
        break;
      }
      if (got == 0) break;
    }
    return out;
  }

  std::vector<int32_t> expected(uint64_t from, uint64_t frames) const {
    const size_t a = std::min(file.samples.size(), size_t(from) * file.spec.channels);
    const size_t b = std::min(file.samples.size(), a + size_t(frames) * file.spec.channels);
    return {file.samples.begin() + std::ptrdiff_t(a), file.samples.begin() + std::ptrdiff_t(b)};
  }
};

class FlacSeek : public ::testing::TestWithParam<FlacSpec> {};

TEST_P(FlacSeek, AnySampleEqualsDecodingFromTheStartAndDropping) {
  REQUIRE_FLAC_TOOL();
  for (bool decodeInRead : {false, true}) {
    SCOPED_TRACE(decodeInRead ? "decoding in the reads" : "decode thread");
    SeekFixture f(GetParam(), decodeInRead);
    ASSERT_TRUE(f.decoder);
    const uint64_t total = GetParam().frames;
    const uint64_t targets[] = {0, 1, 4095, 4096, 4097, 12345, total / 2, total - 4097, total - 1, 7, 30001};
    for (uint64_t target : targets) {
      SCOPED_TRACE("target " + std::to_string(target));
      f.decoder->seek(target);
      bool ended = false;
      auto got = f.take(5000, &ended);
      EXPECT_EQ(got, f.expected(target, 5000));
      EXPECT_EQ(ended, target + 5000 > total) << "the end comes exactly at the last sample";
    }
  }
}

TEST_P(FlacSeek, SeekWhileDecodingLeavesNothingOfTheOldPosition) {
  REQUIRE_FLAC_TOOL();
  SeekFixture f(GetParam());
  ASSERT_TRUE(f.decoder);
  const uint64_t total = GetParam().frames;
  // Seek repeatedly while the thread is filling the ring, ending near the end of the stream,
  // where a stale end marker would end the stream at once.
  for (int i = 0; i < 20; ++i) {
    f.take(100);
    f.decoder->seek((uint64_t(i) * 7919) % total);
  }
  const uint64_t target = total - 3000;
  f.decoder->seek(target);
  bool ended = false;
  EXPECT_EQ(f.take(5000, &ended), f.expected(target, 3000));
  EXPECT_TRUE(ended);
}

TEST(FlacSeekWithoutLength, BeyondTheEndEndsAndTheStreamRecovers) {
  REQUIRE_FLAC_TOOL();
  SeekFixture f({"beyond", 16, 2, 44100, 20000, "", true});
  ASSERT_TRUE(f.decoder);
  EXPECT_EQ(f.decoder->getTotalSamples(), 0u);
  f.decoder->seek(25000);  // libFLAC cannot find it: decoded from the start and dropped
  bool ended = false;
  EXPECT_TRUE(f.take(1000, &ended).empty());
  EXPECT_TRUE(ended);
  f.decoder->seek(19000);
  ended = false;
  EXPECT_EQ(f.take(5000, &ended), f.expected(19000, 1000));
  EXPECT_TRUE(ended);
  f.decoder->seek(3);
  EXPECT_EQ(f.take(100), f.expected(3, 100));
}

const FlacSpec kSeekFiles[] = {
    {"seek_s16_2ch_44k", 16, 2, 44100, 40000, "-b 4096"},
    {"seek_s24_1ch_96k_nolength", 24, 1, 96000, 40000, "", true},
    {"seek_s16_2ch_8k_65535_noseektable", 16, 2, 8000, 40000, "--lax -b 65535 --no-seektable"},
};

INSTANTIATE_TEST_SUITE_P(Flac, FlacSeek, ::testing::ValuesIn(kSeekFiles),
                         [](const auto& info) { return info.param.name; });

TEST(FlacConverter, SeekToInMillisecondsAndBeyondTheEnd) {
  REQUIRE_FLAC_TOOL();
  SeekFixture f({"ms", 16, 2, 44100, 44100, ""});
  ASSERT_TRUE(f.decoder);
  OvFlacAudioConverter converter;
  ASSERT_TRUE(openForInts(converter, f.file.path));
  converter.seekTo(500);  // sample 22050
  Decoded d = readAll(converter, 16, 2, 100);
  EXPECT_EQ(d.samples, f.expected(22050, 100));
  EXPECT_EQ(converter.getPosition(), 502u);  // (22050 + 100) * 1000 / 44100
  converter.seekTo(60000);  // beyond the end: the last sample
  d = readAll(converter, 16, 2);
  EXPECT_EQ(d.samples, f.expected(44099, 1));
  EXPECT_TRUE(d.reachedEnd);
}

// --- end, looping and underruns ------------------------------------------------------------

// Reads one block of up to `frames` frames after waiting for it.
uint32_t readBlock(OvFlacAudioConverter& c, std::vector<std::vector<float>>& planes, uint32_t frames, uint32_t* eof) {
  auto list = OvAllocateAudioBufferList(uint32_t(planes.size()));
  for (size_t i = 0; i < planes.size(); ++i) {
    planes[i].assign(frames, -9.0f);
    list->mBuffers[i].mNumberChannels = 1;
    list->mBuffers[i].mData = planes[i].data();
  }
  uint32_t ask = frames;
  c.waitUntilReadable(ask, 20s);
  const uint32_t got = c.read(list.get(), frames, eof);
  for (size_t i = 0; i < planes.size(); ++i) EXPECT_EQ(list->mBuffers[i].mDataByteSize, got * 4);
  return got;
}

// A stopped player pauses its source and moves it back to the start. The decode thread runs
// on all the same: with nobody reading, it decodes from the start until the ring holds its two
// seconds, so a later play finds them at once.
TEST(FlacConverter, PausedItDecodesOnUntilTheRingIsFull) {
  REQUIRE_FLAC_TOOL();
  // A file on a storage whose stream counts the bytes read from it.
  struct CountingStorage : OvByteStreamScheme {
    struct Count {
      std::mutex mutex;
      std::condition_variable grew;
      uint64_t bytes = 0;
    };
    class Stream : public MemoryByteStream {
     public:
      Stream(std::vector<uint8_t> b, std::shared_ptr<Count> count) : MemoryByteStream(std::move(b)), count_(std::move(count)) {}
      uint64_t read(uint64_t n, void* buffer) override {
        const uint64_t got = MemoryByteStream::read(n, buffer);
        {
          std::lock_guard lock(count_->mutex);
          count_->bytes += got;
        }
        count_->grew.notify_all();
        return got;
      }
      std::shared_ptr<Count> count_;
    };
    OvFileRef open(const platform::Url&, int32_t) override { return std::make_shared<Stream>(bytes, count); }
    std::vector<uint8_t> bytes;
    std::shared_ptr<Count> count = std::make_shared<Count>();
  };
  const uint32_t seconds = 8;
  auto f = encodeFlac({"paused", 16, 2, 44100, 44100 * seconds, "-b 4096"}, testsupport::makeTempDir("paused"));
  auto storage = std::make_shared<CountingStorage>();
  storage->bytes = testsupport::readBytes(f.path);
  OvRegisterByteStreamScheme("storage", storage);
  {
    OvFlacAudioConverter c;
    ASSERT_EQ(c.open(platform::Url::parse("storage://card/paused.flac")), 0);
    OvStreamDescription format;
    OvMakeFloatPlanarDescription(&format, 44100, 2);
    ASSERT_TRUE(c.setOutputFormat(format));
    c.start();
    c.pause();
    {
      std::lock_guard lock(storage->count->mutex);
      storage->count->bytes = 0;
    }
    c.seekTo(0);
    // Priming alone reads a few frames (well under a second); decoding on reads past 1.5 s.
    const uint64_t beyondPriming = storage->bytes.size() * 3 / (2 * seconds);
    std::unique_lock lock(storage->count->mutex);
    EXPECT_TRUE(storage->count->grew.wait_for(lock, testsupport::kHangLimit,
                                              [&] { return storage->count->bytes >= beyondPriming; }))
        << "read " << storage->count->bytes << " of the " << beyondPriming << " bytes of 1.5 s";
    lock.unlock();
    // What the ring holds is the file from its start.
    std::vector<std::vector<float>> planes(2);
    uint32_t eof = 0;
    ASSERT_EQ(readBlock(c, planes, 4096, &eof), 4096u);
    size_t differing = 0;
    for (size_t i = 0; i < 4096; ++i)
      for (size_t ch = 0; ch < 2; ++ch) differing += int32_t(planes[ch][i] * 32768.0f) != f.samples[i * 2 + ch];
    EXPECT_EQ(differing, 0u);
    c.close();
  }
  OvRegisterByteStreamScheme("storage", nullptr);
}

TEST(FlacConverter, EndIsReportedOnceReachedAndUntilASeek) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"end", 16, 1, 44100, 10000, ""}, testsupport::makeTempDir("end"));
  OvFlacAudioConverter c;
  ASSERT_TRUE(openForInts(c, f.path));
  std::vector<std::vector<float>> planes(1);
  uint32_t eof = 7;
  EXPECT_EQ(readBlock(c, planes, 6000, &eof), 6000u);
  EXPECT_EQ(eof, 0u);
  EXPECT_EQ(readBlock(c, planes, 6000, &eof), 4000u) << "the rest, with the flag";
  EXPECT_EQ(eof, 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readBlock(c, planes, 6000, &eof), 0u);
    EXPECT_EQ(eof, 1u);
    EXPECT_EQ(c.getPosition(), c.getDuration()) << "the end reads as the end";
  }
  c.seekTo(0);
  EXPECT_EQ(readBlock(c, planes, 100, &eof), 100u);
  EXPECT_EQ(eof, 0u);
}

TEST(FlacConverter, LoopingRestartsAndNeverReportsTheEnd) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"loop", 16, 1, 44100, 10000, ""}, testsupport::makeTempDir("loop"));
  OvFlacAudioConverter c;
  ASSERT_TRUE(c.open(platform::Url::fileUrl(f.path)) == 0);
  c.setLooping(true);
  EXPECT_TRUE(c.getLooping());
  OvStreamDescription format;
  OvMakeFloatPlanarDescription(&format, 44100, 1);
  ASSERT_TRUE(c.setOutputFormat(format));
  std::vector<std::vector<float>> planes(1);
  std::vector<int32_t> got;
  while (got.size() < 25000) {
    uint32_t eof = 7;
    const uint32_t n = readBlock(c, planes, 3000, &eof);
    EXPECT_EQ(eof, 0u);
    for (uint32_t i = 0; i < n; ++i) got.push_back(int32_t(planes[0][i] * 32768.0f));
  }
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], f.samples[i % 10000]) << "sample " << i;
  // 27000 frames delivered: the position is taken modulo the length.
  EXPECT_EQ(c.getPosition(), uint32_t((got.size() % 10000) * 1000 / 44100));
}

// The decode thread tops the ring up whenever 48000 bytes of it are free, so it stays within
// that of its two seconds (a slow storage then has 1.7 s of sound in hand, not one).
TEST(FlacConverter, TheRingIsToppedUpOnce48000BytesAreFree) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"topped", 16, 1, 44100, 44100 * 8, "-b 4096"}, testsupport::makeTempDir("topped"));
  OvFlacAudioConverter c;
  ASSERT_TRUE(c.open(platform::Url::fileUrl(f.path)) == 0);
  OvStreamDescription format;
  OvMakeFloatPlanarDescription(&format, 44100, 1);
  ASSERT_TRUE(c.setOutputFormat(format));
  // Two seconds of 4-byte samples, less the 48000 bytes the thread waits for.
  const uint32_t kept = 2 * 44100 - 48000 / 4;
  uint32_t frames = kept;
  ASSERT_TRUE(c.waitUntilReadable(frames, testsupport::kHangLimit));
  std::vector<std::vector<float>> planes(1);
  uint32_t eof = 0;
  // A little more than the room taken out: the thread refills at once.
  ASSERT_EQ(readBlock(c, planes, 13000, &eof), 13000u);
  frames = kept;
  ASSERT_TRUE(c.waitUntilReadable(frames, testsupport::kHangLimit));
  EXPECT_EQ(frames, kept) << "the ring was left to run down";
}

// Looping switched on once the end is decoded (the decode thread has finished there): the
// stream goes on from its start right after the end. Switched on after a read passed the end,
// the end stays reported; a stream that ends in an error ends, looping or not.
TEST(FlacConverter, LoopingSwitchedOnAfterTheEndIsDecoded) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("lateloop");
  // Shorter than the frames priming decodes: the end is in the ring once the format is set.
  auto f = encodeFlac({"late", 16, 1, 44100, 10000, "-b 4096"}, dir);
  std::vector<std::vector<float>> planes(1);
  {
    OvFlacAudioConverter c;
    ASSERT_TRUE(openForInts(c, f.path));
    c.setLooping(true);
    std::vector<int32_t> got;
    for (int i = 0; i < 20 && got.size() < 25000; ++i) {
      uint32_t eof = 7;
      const uint32_t n = readBlock(c, planes, 3000, &eof);
      EXPECT_EQ(eof, 0u);
      for (uint32_t k = 0; k < n; ++k) got.push_back(int32_t(planes[0][k] * 32768.0f));
    }
    ASSERT_GE(got.size(), 25000u) << "the stream stopped at its end";
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], f.samples[i % 10000]) << "sample " << i;
  }
  {
    OvFlacAudioConverter c;
    ASSERT_TRUE(openForInts(c, f.path));
    uint32_t eof = 0;
    EXPECT_EQ(readBlock(c, planes, 12000, &eof), 10000u);
    EXPECT_EQ(eof, 1u);
    c.setLooping(true);
    EXPECT_EQ(readBlock(c, planes, 3000, &eof), 0u);
    EXPECT_EQ(eof, 1u);
  }
  {
    // A header whose depth the frames do not have: decoding stops at the first frame.
    auto bytes = readFile(f.path);
    patchStreamInfo(bytes, {0, 0, 4});
    const auto path = dir / "depth.flac";
    writeFile(path, bytes);
    OvFlacAudioConverter c;
    ASSERT_TRUE(openForInts(c, path));
    c.setLooping(true);
    uint32_t eof = 0;
    for (int i = 0; i < 10 && !eof; ++i) readBlock(c, planes, 3000, &eof);
    EXPECT_EQ(eof, 1u) << "a failed stream with looping on went silent instead of ending";
    EXPECT_TRUE(c.hasFailed());
  }
}

TEST(FlacConverter, EightBitExtremesSurviveThePacking) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"extremes8", 8, 1, 8000, 5000, ""}, testsupport::makeTempDir("x8"));
  OvFlacAudioConverter c;
  ASSERT_TRUE(openForInts(c, f.path));
  Decoded d = readAll(c, 8, 1);
  ASSERT_EQ(d.samples.size(), 5000u);
  EXPECT_EQ(d.samples[7], 127);
  EXPECT_EQ(d.samples[8], -128);
  EXPECT_EQ(d.samples, f.samples);
}

// A storage whose reads stall while its gate is closed, so the ring runs dry mid-stream.
class GatedStorage : public OvByteStreamScheme {
 public:
  class Gate {
   public:
    void close() { set(true); }
    void open() { set(false); }
    void pass() {
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [&] { return !closed_; });
    }

   private:
    void set(bool closed) {
      {
        std::lock_guard lock(mutex_);
        closed_ = closed;
      }
      opened_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
  };
  std::vector<uint8_t> bytes;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  class Stream : public MemoryByteStream {
   public:
    Stream(std::vector<uint8_t> b, std::shared_ptr<Gate> gate) : MemoryByteStream(std::move(b)), gate_(std::move(gate)) {}
    uint64_t read(uint64_t count, void* buffer) override {
      gate_->pass();
      return MemoryByteStream::read(count, buffer);
    }
    std::shared_ptr<Gate> gate_;
  };
  OvFileRef open(const platform::Url&, int32_t) override { return std::make_shared<Stream>(bytes, gate); }
};

TEST(FlacConverter, UnderrunMidStreamPlaysSilenceOfTheFullLength) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"underrun", 16, 2, 44100, 200000, "-b 1024"}, testsupport::makeTempDir("underrun"));
  auto storage = std::make_shared<GatedStorage>();
  storage->bytes = testsupport::readBytes(f.path);
  OvRegisterByteStreamScheme("storage", storage);
  {
    OvFlacAudioConverter c;
    ASSERT_EQ(c.open(platform::Url::parse("storage://card/underrun.flac")), 0);
    OvStreamDescription format;
    OvMakeFloatPlanarDescription(&format, 44100, 2);
    ASSERT_TRUE(c.setOutputFormat(format));  // on the main thread: through the global pool
    std::vector<std::vector<float>> planes(2);
    uint32_t eof = 0;
    readBlock(c, planes, 1000, &eof);
    storage->gate->close();
    // Drain what the ring holds; then reads must come back full and silent.
    uint64_t delivered = 1000;
    int silentReads = 0;
    for (int i = 0; i < 1000 && silentReads < 3; ++i) {
      auto list = OvAllocateAudioBufferList(2);
      for (int ch = 0; ch < 2; ++ch) {
        planes[ch].assign(4096, -9.0f);
        list->mBuffers[ch].mData = planes[ch].data();
      }
      const uint32_t n = c.read(list.get(), 4096, &eof);
      ASSERT_EQ(n, 4096u) << "a shortage mid-stream is not a short read";
      EXPECT_EQ(eof, 0u);
      if (std::all_of(planes[0].begin(), planes[0].end(), [](float v) { return v == 0.0f; }) &&
          std::all_of(planes[1].begin(), planes[1].end(), [](float v) { return v == 0.0f; }))
        ++silentReads;
      else
        delivered += n;
    }
    EXPECT_EQ(silentReads, 3);
    EXPECT_LT(delivered, 200000u);
    storage->gate->open();
    c.close();
  }
  OvRegisterByteStreamScheme("storage", nullptr);
}

// A storage read that stalls past the priming time-out: the late priming must find the
// decoder alive after the converter was closed, and everything goes once it ends.
TEST(FlacConverter, ClosingWhilePrimingIsLateIsSafe) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"late", 24, 2, 96000, 100000, "-b 16384"}, testsupport::makeTempDir("late"));
  auto storage = std::make_shared<GatedStorage>();
  storage->bytes = testsupport::readBytes(f.path);
  OvRegisterByteStreamScheme("storage", storage);
  std::weak_ptr<GatedStorage::Gate> gateAlive;
  {
    OvFlacAudioConverter c;
    ASSERT_EQ(c.open(platform::Url::parse("storage://card/late.flac")), 0);
    storage->gate->close();
    OvStreamDescription format;
    OvMakeFloatPlanarDescription(&format, 96000, 2);
    EXPECT_FALSE(c.setOutputFormat(format)) << "priming gave up after its time limit";
    c.close();
    EXPECT_FALSE(c.isOpened());
  }
  OvRegisterByteStreamScheme("storage", nullptr);
  gateAlive = storage->gate;
  auto gate = storage->gate;
  storage.reset();
  gate->open();
  gate.reset();
  // The stream (and with it the decoder holding it) is released once the late work ends.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return gateAlive.expired(); }, testsupport::kHangLimit));
}

TEST(FlacConverter, FirstReadAfterSettingTheFormatFindsPrimedData) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"primed", 16, 2, 44100, 50000, ""}, testsupport::makeTempDir("primed"));
  OvFlacAudioConverter c;
  ASSERT_EQ(c.open(platform::Url::fileUrl(f.path)), 0);
  OvStreamDescription format;
  OvMakeFloatPlanarDescription(&format, 44100, 2);
  ASSERT_TRUE(c.setOutputFormat(format));
  // No waiting: priming decoded the first frames before the thread started.
  std::vector<std::vector<float>> planes(2, std::vector<float>(4096));
  auto list = OvAllocateAudioBufferList(2);
  for (int ch = 0; ch < 2; ++ch) list->mBuffers[ch].mData = planes[ch].data();
  uint32_t eof = 0;
  ASSERT_EQ(c.read(list.get(), 4096, &eof), 4096u);
  for (uint32_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(int32_t(planes[0][i] * 32768.0f), f.samples[i * 2]) << i;
    ASSERT_EQ(int32_t(planes[1][i] * 32768.0f), f.samples[i * 2 + 1]) << i;
  }
}

// Files on the Wi-Fi storage are read over HTTP through the block cache.
class MemoryHttp : public OvByteStreamScheme {
 public:
  std::vector<uint8_t> bytes;
  std::vector<std::string> opened;
  OvFileRef open(const platform::Url& url, int32_t) override {
    opened.push_back(url.string());
    return std::make_shared<MemoryByteStream>(bytes);
  }
};
class WirelessDisk : public OvByteStreamScheme {
 public:
  OvFileRef open(const platform::Url&, int32_t) override { return nullptr; }
  platform::Url httpURL(const platform::Url& url) override { return platform::Url::parse("http://10.0.0.1" + url.path()); }
};

TEST(FlacConverter, WirelessStorageFilesDecodeThroughTheBlockCache) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"wireless", 24, 2, 96000, 120000, ""}, testsupport::makeTempDir("wireless"));
  auto http = std::make_shared<MemoryHttp>();
  http->bytes = testsupport::readBytes(f.path);
  OvRegisterByteStreamScheme("http", http);
  OvRegisterByteStreamScheme("wireless", std::make_shared<WirelessDisk>());
  {
    OvFlacAudioConverter c;
    ASSERT_EQ(c.open(platform::Url::parse("wireless://disk/Music/wireless.flac")), 0);
    ASSERT_EQ(http->opened.size(), 1u);
    EXPECT_EQ(http->opened[0], "http://10.0.0.1/Music/wireless.flac");
    OvStreamDescription format;
    OvMakeFloatPlanarDescription(&format, 96000, 2);
    ASSERT_TRUE(c.setOutputFormat(format));
    Decoded d = readAll(c, 24, 2);
    EXPECT_TRUE(d.reachedEnd);
    EXPECT_TRUE(d.samples == f.samples);
    c.seekTo(1000);  // sample 96000
    Decoded after = readAll(c, 24, 2, 2000);
    EXPECT_TRUE(after.samples == std::vector<int32_t>(f.samples.begin() + 96000 * 2, f.samples.begin() + 98000 * 2));
  }
  OvRegisterByteStreamScheme("http", nullptr);
  OvRegisterByteStreamScheme("wireless", nullptr);
}

// --- damaged streams ------------------------------------------------------------------------

TEST(FlacConverter, TruncatedOrCorruptedStreamsEndOrFailButNeverHang) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("damaged");
  auto f = encodeFlac({"good", 16, 2, 44100, 40000, "-b 4096"}, dir);
  const std::vector<uint8_t> good = testsupport::readBytes(f.path);
  struct Damage {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Damage> cases;
  for (size_t cut : {size_t(3), size_t(20), size_t(42), size_t(100), good.size() / 3, good.size() - 1})
    cases.push_back({"cut" + std::to_string(cut), {good.begin(), good.begin() + std::ptrdiff_t(cut)}});
  for (size_t at : {size_t(8), size_t(30), good.size() / 2}) {
    auto bytes = good;
    for (size_t i = at; i < std::min(bytes.size(), at + 64); ++i) bytes[i] ^= 0x5A;
    cases.push_back({"flip" + std::to_string(at), bytes});
  }
  {
    auto bytes = good;
    std::fill(bytes.begin() + std::ptrdiff_t(bytes.size() / 4), bytes.begin() + std::ptrdiff_t(bytes.size() / 2), 0xFF);
    cases.push_back({"ffrun", bytes});
  }
  {
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
    cases.push_back({"notflac", bytes});
  }
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.name);
    const auto path = dir / (damage.name + ".flac");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(damage.bytes.data()),
                                                std::streamsize(damage.bytes.size()));
    OvFlacAudioConverter c;
    if (!openForInts(c, path)) continue;  // refused at open: fine
    tagOvAudioFormat format;
    c.getInputFormat(&format);
    Decoded d = readAll(c, format.bitsPerSample, format.channels, 400000);
    EXPECT_FALSE(d.stalled);
    EXPECT_TRUE(d.reachedEnd);
    c.seekTo(100);
    readAll(c, format.bitsPerSample, format.channels, 400000);
  }
}

// Streams that end in an error deliver what was decoded, then the end, and say they failed.
struct BrokenStream {
  std::string name;
  // Makes the damaged bytes from the good file.
  std::function<std::vector<uint8_t>(const EncodedFlac&, const std::vector<FrameBytes>&)> damage;
  uint64_t expectedFrames;  // decoded before the error, exactly as encoded
};

TEST(FlacConverter, StreamsEndingInAnErrorDeliverWhatWasDecodedThenFail) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("broken");
  // 16-bit stereo at 44.1 kHz in frames of 4096 samples.
  auto f = encodeFlac({"good", 16, 2, 44100, 40000, "-b 4096"}, dir);
  const auto frames = frameBytes(f.path);
  ASSERT_EQ(frames.size(), 10u);
  const auto good = readFile(f.path);
  auto cut = [&](uint64_t bytes) { return std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(bytes)); };
  const std::vector<BrokenStream> cases = {
      // A header saying 4 bits over 16-bit frames: scaled by it, the samples would be +69 dBFS.
      {"depth_differs", [&](auto&, auto&) { auto b = good; patchStreamInfo(b, {0, 0, 4}); return b; }, 0},
      {"channels_differ", [&](auto&, auto&) { auto b = good; patchStreamInfo(b, {0, 1, 0}); return b; }, 0},
      {"cut_inside_the_first_frame", [&](auto&, auto& fr) { return cut(fr[0].begin + 100); }, 0},
      {"cut_inside_a_frame", [&](auto&, auto& fr) { return cut(fr[3].begin + 500); }, 3 * 4096},
      {"cut_at_a_frame_boundary", [&](auto&, auto& fr) { return cut(fr[6].begin); }, 6 * 4096},
      // Every frame intact, but not the samples STREAMINFO's MD5 signature was made of.
      {"md5_differs", [&](auto&, auto&) { auto b = good; b[30] ^= 0x01; return b; }, 40000},
  };
  for (const auto& broken : cases)
  for (bool decodeInRead : {false, true}) {
    SCOPED_TRACE(broken.name + (decodeInRead ? ", decoding in the reads" : ", decode thread"));
    const auto path = dir / (broken.name + ".flac");
    writeFile(path, broken.damage(f, frames));
    OvFlacAudioConverter c;
    ASSERT_TRUE(openForInts(c, path, decodeInRead));
    Decoded d = readAll(c, 16, 2);
    EXPECT_FALSE(d.stalled);
    EXPECT_TRUE(d.reachedEnd);
    EXPECT_TRUE(c.hasFailed());
    EXPECT_TRUE(d.samples == std::vector<int32_t>(f.samples.begin(), f.samples.begin() + std::ptrdiff_t(broken.expectedFrames * 2)))
        << "decoded " << d.samples.size() / 2 << " frames";
    // Meeting the damage again after a seek fails again.
    c.seekTo(0);
    readAll(c, 16, 2);
    EXPECT_TRUE(c.hasFailed());
  }
}

TEST(FlacConverter, ASeekClearsTheFailureUntilTheDamageIsMetAgain) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("refail");
  auto f = encodeFlac({"long", 16, 2, 44100, 441000, "-b 4096"}, dir);
  const auto frames = frameBytes(f.path);
  const auto good = readFile(f.path);
  // Cut 9 s in: the decode thread, never more than the ring's 2 s ahead, cannot reach it
  // again before the reader does.
  writeFile(dir / "cut.flac", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(frames[97].begin + 10)));
  OvFlacAudioConverter c;
  ASSERT_TRUE(openForInts(c, dir / "cut.flac"));
  readAll(c, 16, 2);
  EXPECT_TRUE(c.hasFailed());
  c.seekTo(0);
  readAll(c, 16, 2, 4096);
  EXPECT_FALSE(c.hasFailed());
  Decoded rest = readAll(c, 16, 2);
  EXPECT_TRUE(rest.reachedEnd);
  EXPECT_TRUE(c.hasFailed());
}

TEST(FlacConverter, ADamagedFramePlaysOnAndTheEndReportsTheFailure) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("crc");
  auto f = encodeFlac({"crc", 16, 2, 44100, 40000, "-b 4096"}, dir);
  const auto frames = frameBytes(f.path);
  auto bytes = readFile(f.path);
  bytes[(frames[4].begin + frames[4].end) / 2] ^= 0x10;  // a bad CRC: libFLAC resynchronises
  writeFile(dir / "damaged.flac", bytes);
  OvFlacAudioConverter c;
  ASSERT_TRUE(openForInts(c, dir / "damaged.flac"));
  Decoded d = readAll(c, 16, 2);
  EXPECT_TRUE(d.reachedEnd);
  EXPECT_TRUE(c.hasFailed());
  // Everything around the damaged frame is intact and in place: libFLAC may lose the next
  // frame too while it resynchronises, and gives the gap as silence.
  ASSERT_EQ(d.samples.size(), f.samples.size());
  const size_t damagedFrom = 4 * 4096 * 2, damagedTo = 6 * 4096 * 2;
  EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.begin() + damagedFrom, f.samples.begin()));
  EXPECT_TRUE(std::equal(d.samples.begin() + damagedTo, d.samples.end(), f.samples.begin() + damagedTo));
}

TEST(FlacConverter, BytesAfterTheLastSampleAreNotAnError) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("tag");
  auto f = encodeFlac({"tagged", 16, 2, 44100, 20000, ""}, dir);
  auto bytes = readFile(f.path);
  // An appended 128-byte tag, as some taggers write.
  const std::string tag = "TAGTitle";
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  bytes.resize(bytes.size() + 128 - tag.size(), 0);
  writeFile(dir / "tagged.flac", bytes);
  OvFlacAudioConverter c;
  ASSERT_TRUE(openForInts(c, dir / "tagged.flac"));
  Decoded d = readAll(c, 16, 2);
  EXPECT_TRUE(d.reachedEnd);
  EXPECT_FALSE(c.hasFailed());
  EXPECT_TRUE(d.samples == f.samples);
}

// Frames larger than STREAMINFO's largest block: the ring is built for the announced size,
// and the rest of a frame waits until the reader makes room, while priming too.
TEST(FlacConverter, FramesLargerThanStreamInfoSaysLoseNoSample) {
  REQUIRE_FLAC_TOOL();
  const auto dir = testsupport::makeTempDir("understated");
  const FlacSpec specs[] = {
      {"mono_8k", 16, 1, 8000, 140000, "--lax -b 65535"},
      {"stereo_44k", 24, 2, 44100, 140000, "--lax -b 65535"},
  };
  for (const FlacSpec& spec : specs)
  for (bool decodeInRead : {false, true}) {
    SCOPED_TRACE(spec.name + (decodeInRead ? ", decoding in the reads" : ", decode thread"));
    auto f = encodeFlac(spec, dir);
    auto bytes = readFile(f.path);
    patchStreamInfo(bytes, {4096, 0, 0});
    const auto path = dir / (spec.name + "_understated.flac");
    writeFile(path, bytes);
    OvFlacAudioConverter c;
    ASSERT_TRUE(openForInts(c, path, decodeInRead));
    Decoded d = readAll(c, spec.bits, spec.channels);
    EXPECT_TRUE(d.reachedEnd);
    EXPECT_FALSE(c.hasFailed());
    EXPECT_EQ(d.samples.size(), f.samples.size());
    EXPECT_TRUE(d.samples == f.samples);
  }
}

// The render thread's calls take the ring's lock only for a few instructions: while the
// decode thread is held inside a conversion, read() and the position still answer.
TEST(FlacConverter, ReadingNeverWaitsForAConversion) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"noconvertlock", 16, 2, 44100, 200000, "-b 4096"}, testsupport::makeTempDir("nolock"));
  auto decoder = OvFlacDecoder::create(OvFileReaderContextCreate(platform::Url::fileUrl(f.path)));
  ASSERT_TRUE(decoder);
  std::atomic<bool> armed{false};
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  decoder->setBeforeConvertHook([&] {
    if (!armed.exchange(false)) return;
    entered.set_value();
    released.wait();
  });
  ASSERT_TRUE(decoder->setOutputFormat(44100, 2, kOvSampleFormatFloat32Planar));
  // A full ring first; the decode thread refills once half of it is free, so reading past
  // half wakes it: it converts its next frame and stops in the hook with plenty left to read.
  uint32_t full = 2 * 44100;
  ASSERT_TRUE(decoder->waitUntilReadable(full, 20s));
  ASSERT_GE(full, 2 * (4096u + 1024u));
  // The hook lets go whatever happens below, so the decoder can stop.
  struct Release {
    std::promise<void>& release;
    bool done = false;
    void now() {
      if (!std::exchange(done, true)) release.set_value();
    }
    ~Release() { now(); }
  } letGo{release};
  std::future<void> inHook = entered.get_future();
  armed = true;
  std::vector<float> left(4096), right(4096);
  void* planes[] = {left.data(), right.data()};
  for (uint32_t taken = 0; taken < full / 2 + 4096 && inHook.wait_for(0s) != std::future_status::ready;
       taken += 4096) {
    uint32_t eof = 0;
    ASSERT_EQ(decoder->read(planes, 4096 * 4, 2, &eof), 4096u);
  }
  ASSERT_EQ(inHook.wait_for(20s), std::future_status::ready) << "the decode thread never converted again";
  auto reading = std::async(std::launch::async, [&] {
    uint32_t eof = 0;
    const uint32_t got = decoder->read(planes, 1024 * 4, 2, &eof);
    return got + uint32_t(decoder->getPositionFrames() > 0);
  });
  const bool answered = reading.wait_for(20s) == std::future_status::ready;
  letGo.now();
  EXPECT_TRUE(answered) << "read() waited for the decode thread's conversion";
  EXPECT_EQ(reading.get(), 1025u);
  decoder->stop();
}

// The decode thread refills in bursts, sleeping until half the ring is free: a reader that asks
// for as much as the ring holds is answered with what it will surely get, never left waiting
// for frames that the sleeping decode thread will not make.
TEST(FlacConverter, AReaderAskingForTheWholeRingIsAnsweredWhileTheDecoderSleeps) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"refill", 16, 2, 44100, 400000, "-b 4096"}, testsupport::makeTempDir("refill"));
  auto decoder = OvFlacDecoder::create(OvFileReaderContextCreate(platform::Url::fileUrl(f.path)));
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decoder->setOutputFormat(44100, 2, kOvSampleFormatFloat32Planar));
  std::vector<float> left(4096), right(4096);
  void* planes[] = {left.data(), right.data()};
  uint64_t read = 0;
  // Several rounds: each takes a little from a full ring, then asks for everything again.
  for (int round = 0; round < 6; ++round) {
    uint32_t frames = UINT32_MAX;
    ASSERT_TRUE(decoder->waitUntilReadable(frames, 20s)) << "round " << round;
    ASSERT_GE(frames, 4096u);
    uint32_t eof = 0;
    const uint32_t got = decoder->read(planes, 4096 * 4, 2, &eof);
    ASSERT_EQ(got, 4096u);
    for (uint32_t i = 0; i < got; ++i) {
      ASSERT_EQ(int32_t(std::lround(double(left[i]) * 32768.0)), f.samples[size_t(read + i) * 2]) << read + i;
    }
    read += got;
  }
  decoder->stop();
}

// A decoder that cannot take its gate in time (priming stuck in a storage read) ends the
// stream, in error, instead of leaving the reader waiting for data that never comes.
TEST(FlacConverter, ADecoderThatCannotTakeItsGateEndsInError) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"gate", 24, 2, 96000, 100000, "-b 16384"}, testsupport::makeTempDir("gate"));
  auto storage = std::make_shared<GatedStorage>();
  storage->bytes = readFile(f.path);
  OvRegisterByteStreamScheme("storage", storage);
  auto decoder = OvFlacDecoder::create(OvFileReaderContextCreate(platform::Url::parse("storage://card/gate.flac")));
  ASSERT_TRUE(decoder);
  decoder->setWaitLimits({10ms, 10ms, 10ms});
  storage->gate->close();
  // On the main thread priming goes to the global pool and stays in the closed read.
  EXPECT_FALSE(decoder->setOutputFormat(96000, 2, kOvSampleFormatFloat32Planar));
  uint32_t frames = 1000;
  EXPECT_TRUE(decoder->waitUntilReadable(frames, 20s)) << "the end was never marked";
  std::vector<float> left(1000), right(1000);
  void* planes[] = {left.data(), right.data()};
  uint32_t eof = 0;
  EXPECT_EQ(decoder->read(planes, 1000 * 4, 2, &eof), 0u);
  EXPECT_EQ(eof, 1u);
  EXPECT_TRUE(decoder->hasFailed());
  storage->gate->open();
  decoder->stop();
  OvRegisterByteStreamScheme("storage", nullptr);
}

// Every refusal is the converter's -2 alone: the decoder writes nothing of its own to standard
// error, whatever was wrong with the file.
TEST(FlacConverter, UnopenableInputsGiveMinusTwoAndNoMessage) {
  const auto dir = testsupport::makeTempDir("bad");
  std::ofstream(dir / "empty.flac").close();
  std::ofstream(dir / "text.flac") << "not a flac file at all";
  // "fLaC", the header of a last STREAMINFO block of 34 bytes, then its fields: block sizes 4096,
  // frame sizes unknown, 44100 Hz, 2 channels, 16 bits, no length, no signature.
  std::vector<uint8_t> info = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0,
                               0x0A, 0xC4, 0x42, 0xF0};
  info.resize(8 + 34, 0);
  auto write = [&](const char* name, std::vector<uint8_t> bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  write("cut_metadata.flac", std::vector<uint8_t>(info.begin(), info.begin() + 18));
  auto noRate = info;
  noRate[18] = noRate[19] = 0;
  noRate[20] &= 0x0F;
  write("no_rate.flac", noRate);
  OvFlacAudioConverter c;
  for (const char* name : {"missing.flac", "empty.flac", "text.flac", "cut_metadata.flac", "no_rate.flac"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.open(platform::Url::fileUrl(dir / name)), kOvAudioConverterOpenFileFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(c.open(platform::Url::parse("storage://card/a.flac")), kOvAudioConverterOpenFileFailed);
  EXPECT_FALSE(c.isOpened());
  uint32_t eof = 5;
  auto list = OvAllocateAudioBufferList(2);
  EXPECT_EQ(c.read(list.get(), 10, &eof), 0u);
  EXPECT_EQ(c.getDuration(), 0u);
  EXPECT_EQ(c.getPosition(), 0u);
}

TEST(FlacConverter, OtherRatesAreRefusedClearly) {
  REQUIRE_FLAC_TOOL();
  auto f = encodeFlac({"rate", 16, 2, 44100, 5000, ""}, testsupport::makeTempDir("rate"));
  OvFlacAudioConverter c;
  ASSERT_EQ(c.open(platform::Url::fileUrl(f.path)), 0);
  OvStreamDescription format;
  OvMakeFloatPlanarDescription(&format, 48000, 2);
  EXPECT_FALSE(c.setOutputFormat(format));
}

}  // namespace
