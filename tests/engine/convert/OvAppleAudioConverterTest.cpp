/*
 * Tests the system audio converter on files that the ffmpeg tool encodes in a dozen formats. The
 * usual path is to make a fixture, open and start a converter, drain it with readFrames and
 * compare the floats with the tool's decode or with an earlier uninterrupted decode by the
 * converter itself. Seeking, pausing, looping and the end of the stream are checked that way, and
 * so are files served from a registered storage scheme. The damage tests feed cut, altered or
 * foreign files and ask for an error or an orderly end, not for particular samples.
 */
#include "engine/convert/OvAppleAudioConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "engine/ByteStreamTestSupport.h"
#include "engine/SystemAudioTestSupport.h"
#include "engine/io/OvByteStream.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace {

using namespace systemaudio;
namespace fs = std::filesystem;

// An odd length, so that the last chunk and the last codec frame are partial.
constexpr double kSignalSeconds = 1.2345;

struct FormatCase {
  std::string name;
  std::string file;        // fixture name (its extension picks the container)
  std::string outputArgs;  // ffmpeg encoder arguments
  uint32_t rate;
  // 0 for the MP3 and AAC rows, whose coding has no fixed sample depth.
  uint32_t bits;            // what getInputFormat reports
  OvAudioFormatType type;
  bool cutsEncoderPadding;  // the reference (the ffmpeg tool) keeps padding the container cuts
};

// GoogleTest finds this by overload and prints the case's name in place of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Tests below pick rows by index (0 is 16-bit WAV, 1 24-bit WAV, 6 16-bit ALAC, 8 MP3, 10 AAC in
// MP4), so a row put in before the end changes what they cover.
const FormatCase kFormats[] = {
    {"wav_s16", "s16.wav", "-c:a pcm_s16le", 44100, 16, OvAudioFormatTypePCM, false},
    {"wav_s24", "s24.wav", "-c:a pcm_s24le", 96000, 24, OvAudioFormatTypePCM, false},
    {"wav_s32", "s32.wav", "-c:a pcm_s32le", 48000, 32, OvAudioFormatTypePCM, false},
    {"wav_f32", "f32.wav", "-c:a pcm_f32le", 44100, 32, OvAudioFormatTypePCM, false},
    {"aiff_s16", "s16.aiff", "-c:a pcm_s16be", 44100, 16, OvAudioFormatTypePCM, false},
    {"aiff_s24", "s24.aiff", "-c:a pcm_s24be", 88200, 24, OvAudioFormatTypePCM, false},
    {"alac_s16", "s16.m4a", "-c:a alac -sample_fmt s16p", 44100, 16, OvAudioFormatTypeALAC, false},
    {"alac_s24", "s24_alac.m4a", "-c:a alac -sample_fmt s32p", 192000, 24, OvAudioFormatTypeALAC, false},
    {"mp3", "t.mp3", "-c:a libmp3lame -b:a 192k", 44100, 0, OvAudioFormatTypeMP3, false},
    {"mp3_vbr_48k", "vbr.mp3", "-c:a libmp3lame -q:a 4", 48000, 0, OvAudioFormatTypeMP3, false},
    {"aac_m4a", "aac.m4a", "-c:a aac -b:a 160k", 44100, 0, OvAudioFormatTypeAAC, true},
    {"aac_adts", "adts.aac", "-c:a aac -b:a 128k", 48000, 0, OvAudioFormatTypeAAC, false},
};

// Lossy decoders carry state the seek cannot rebuild exactly (AAC's noise substitution draws
// from a generator that runs from the file's start), so after a seek or resume their frames
// are checked for position: closer to the linear decode at the expected frame than one frame
// either side. Everything else must be identical.
bool bitExactAfterSeek(const FormatCase& c) { return c.type != OvAudioFormatTypeAAC; }

// Root mean square of a[i] - b[i + bOffset]. The offset counts interleaved floats, so 2 is one
// stereo frame. Positions outside b are left out, and if nothing overlaps the result is 1e9, which
// fails an upper bound.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b, int64_t bOffset) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int64_t j = int64_t(i) + bOffset;
    if (j < 0 || j >= int64_t(b.size())) continue;
    sum += double(a[i] - b[size_t(j)]) * double(a[i] - b[size_t(j)]);
    ++n;
  }
  return n ? std::sqrt(sum / double(n)) : 1e9;
}

// `part` (interleaved stereo) is the linear decode from frame `first` on.
void expectSameFrames(const FormatCase& c, const std::vector<float>& part, const std::vector<float>& whole,
                      uint64_t first) {
  // first * 2 turns a stereo frame into a float index. The result equals part.size() only if the
  // whole of part matches and the linear decode reaches that far.
  if (bitExactAfterSeek(c)) {
    EXPECT_EQ(firstDifference(part, whole, first * 2), part.size());
    return;
  }
  // The expected position must fit at least twice as well as one frame earlier or later, which
  // shows a shift of a single frame. The fixed limit of 0.05 catches a decode that fits badly at
  // all three places. An empty part gives 1e9 for each and fails.
  const double here = rmsDifference(part, whole, int64_t(first * 2));
  EXPECT_LT(here, 0.5 * rmsDifference(part, whole, int64_t(first * 2) - 2));
  EXPECT_LT(here, 0.5 * rmsDifference(part, whole, int64_t(first * 2) + 2));
  EXPECT_LT(here, 0.05);
}

// Length and channel count go into the name because fixtures are looked up by name alone: the
// default for the first row is wav_s16_1234_2_s16.wav. The length is cut to whole milliseconds
// there, so two lengths within one millisecond would share a file.
fs::path makeFormat(const FormatCase& c, double seconds = kSignalSeconds, uint32_t channels = 2) {
  return fixture(c.name + "_" + std::to_string(int(seconds * 1000)) + "_" + std::to_string(channels) + "_" + c.file,
                 signalInput(seconds, c.rate, channels), c.outputArgs);
}

// --- whole-file decoding against the ffmpeg tool ------------------------------------------

class SystemFormats : public ::testing::TestWithParam<FormatCase> {};

// Runs once per row of kFormats: the reported format first, then the samples against the tool's
// decode, then the length.
TEST_P(SystemFormats, DecodesLikeTheFfmpegToolSampleForSample) {
  REQUIRE_FFMPEG_TOOL();
  const FormatCase& c = GetParam();
  const fs::path file = makeFormat(c);
  ASSERT_FALSE(file.empty());
  const std::vector<float> ref = reference(file);
  ASSERT_FALSE(ref.empty());

  OvAppleAudioConverter converter;
  ASSERT_TRUE(openConverter(converter, file));
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  EXPECT_EQ(format.sampleRate, c.rate);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.bitsPerSample, c.bits);
  EXPECT_EQ(converter.getAudioFileFormatType(), c.type);

  const Decoded d = readFrames(converter);
  EXPECT_FALSE(d.stalled);
  EXPECT_TRUE(d.reachedEnd);
  EXPECT_FALSE(d.failed);
  if (c.cutsEncoderPadding) {
    // The edit list ends the stream (ffprobe's duration); the tool plays the padding too.
    EXPECT_EQ(d.frames(), systemaudio::probedFrames(file));
    EXPECT_LT(d.samples.size(), ref.size());
  } else {
    EXPECT_EQ(d.samples.size(), ref.size());
  }
  // Compares the common part only; the checks just above have already settled how the two lengths
  // must relate.
  EXPECT_EQ(firstDifference(d.samples, ref), std::min(d.samples.size(), ref.size()));
  // The length known at the end is the length delivered.
  EXPECT_EQ(converter.getTotalFrames(), d.frames());
  converter.close();
  EXPECT_FALSE(converter.isOpened());
}

INSTANTIATE_TEST_SUITE_P(All, SystemFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param.name; });

// Encoder delay and padding: a tone of exactly 10.000 s comes out at exactly 441,000 frames.
TEST(SystemGapless, TenSecondToneKeepsItsExactLength) {
  REQUIRE_FFMPEG_TOOL();
  const std::string tone = "-f lavfi -i \"sine=frequency=997:sample_rate=44100:duration=10\" -ac 2";
  struct Case {
    const char* file;
    const char* args;
  } cases[] = {{"tone.mp3", "-c:a libmp3lame -b:a 128k"}, {"tone.m4a", "-c:a aac -b:a 128k"}};
  // The same tone goes through both encoders: 10 s * 44100 = 441000 frames, and a duration of
  // 10000 ms. Encoder delay or padding that got through would make the stream longer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = fixture(c.file, tone, c.args);
    ASSERT_FALSE(file.empty());
    OvAppleAudioConverter converter;
    ASSERT_TRUE(openConverter(converter, file));
    const Decoded d = readFrames(converter);
    EXPECT_TRUE(d.reachedEnd);
    EXPECT_FALSE(d.failed);
    EXPECT_EQ(d.frames(), 441000u);
    EXPECT_EQ(converter.getDuration(), 10000u);
  }
}

// iTunes' gapless record ends the stream at its length.
TEST(SystemGapless, ITunesRecordCutsTheEnd) {
  REQUIRE_FFMPEG_TOOL();
  const fs::path tone = fixture("smpb_tone.m4a", "-f lavfi -i \"sine=frequency=997:sample_rate=44100:duration=10\" -ac 2",
                                "-c:a aac -b:a 128k");
  ASSERT_FALSE(tone.empty());
  // The packets are copied, not encoded again, so the record is what differs. Its last field,
  // hexadecimal 6B6C0, is 440000, which is 1000 frames less than the tone's 441000; an end taken
  // from the tone's own length would therefore show.
  const fs::path file = fixture("smpb.m4a", "-i '" + tone.string() + "'",
                                "-c copy -movflags use_metadata_tags -metadata iTunSMPB=\" 00000000 00000400 "
                                "00000158 000000000006B6C0\"");
  ASSERT_FALSE(file.empty());
  OvAppleAudioConverter converter;
  ASSERT_TRUE(openConverter(converter, file));
  // Asked before any frame is read, so the total has to come from the file's metadata and not from
  // counting.
  EXPECT_EQ(converter.getTotalFrames(), 440000u);
  const Decoded d = readFrames(converter);
  EXPECT_TRUE(d.reachedEnd);
  EXPECT_FALSE(d.failed);
  EXPECT_EQ(d.frames(), 440000u);
}

// --- seeking --------------------------------------------------------------------------------

struct SeekCase {
  uint32_t ms;
  uint32_t frames;  // read after the seek
};

TEST(SystemSeek, LandsOnTheExactFrameInEveryFormat) {
  REQUIRE_FFMPEG_TOOL();
  // Covers the very start, a seek of less than one codec frame, and places inside the signal. The
  // last one asks for 100000 frames from 1200 ms of a 1234.5 ms signal, so it runs into the end.
  const SeekCase seeks[] = {{0, 3000}, {1, 3000}, {250, 5000}, {617, 20000}, {1000, 4096}, {1200, 100000}};
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    const fs::path file = makeFormat(c);
    ASSERT_FALSE(file.empty());
    OvAppleAudioConverter linear;
    ASSERT_TRUE(openConverter(linear, file));
    const Decoded whole = readFrames(linear);
    OvAppleAudioConverter converter;
    ASSERT_TRUE(openConverter(converter, file));
    // Some frames first, so that every seek moves a running decoder with a full ring.
    readFrames(converter, 7777);
    for (const SeekCase& s : seeks) {
      SCOPED_TRACE(s.ms);
      ASSERT_TRUE(converter.seekTo(s.ms));
      // Both conversions round down. At 44100 Hz, 617 ms is frame 27209 (27209.7 cut), and that
      // frame reads back as 616 ms, so the position may be a millisecond below what was asked.
      const uint64_t first = uint64_t(s.ms) * c.rate / 1000;
      EXPECT_EQ(converter.getPosition(), uint32_t(first * 1000 / c.rate));
      const Decoded d = readFrames(converter, s.frames);
      ASSERT_FALSE(d.stalled);
      // What is left after the seek target limits the read: the request is cut to the frames
      // between first and the end of the linear decode.
      const uint64_t expected = std::min<uint64_t>(s.frames, whole.frames() - first);
      EXPECT_EQ(d.frames(), expected);
      expectSameFrames(c, d.samples, whole.samples, first);
    }
  }
}

TEST(SystemSeek, PastTheEndPlaysTheLastFrameThenEnds) {
  REQUIRE_FFMPEG_TOOL();
  const fs::path file = makeFormat(kFormats[0]);
  OvAppleAudioConverter converter;
  ASSERT_TRUE(openConverter(converter, file));
  // A minute into a file of about 1.2 s. The target is expected to be held to the last frame, so
  // one frame comes out before the end is reported.
  converter.seekTo(60000);
  const Decoded d = readFrames(converter);
  EXPECT_EQ(d.frames(), 1u);
  EXPECT_TRUE(d.reachedEnd);
}

// --- the end, pause and resume, looping -------------------------------------------------

TEST(SystemTransport, EndIsReportedUntilASeek) {
  REQUIRE_FFMPEG_TOOL();
  const fs::path file = makeFormat(kFormats[8]);
  OvAppleAudioConverter converter;
  ASSERT_TRUE(openConverter(converter, file));
  const Decoded first = readFrames(converter);
  ASSERT_TRUE(first.reachedEnd);
  auto list = OvAllocateAudioBufferList(2);
  std::vector<float> a(512), b(512);
  list->mBuffers[0].mData = a.data();
  list->mBuffers[1].mData = b.data();
  // Repeated to show that reading does not use the end up: each further read gives no frames, an
  // end flag of 1 and a byte size of 0.
  for (int i = 0; i < 3; ++i) {
    uint32_t endOfFile = 0;
    EXPECT_EQ(converter.read(list.get(), 512, &endOfFile), 0u);
    EXPECT_EQ(endOfFile, 1u);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 0u);
    EXPECT_EQ(converter.getPosition(), converter.getDuration()) << "the end reads as the end";
  }
  // A seek has to set the decoder going again after it has finished. The result is compared float
  // for float with the first pass, so nothing of that pass may linger in the MP3 decoder.
  converter.seekTo(0);
  const Decoded again = readFrames(converter);
  EXPECT_TRUE(again.reachedEnd);
  EXPECT_EQ(again.samples, first.samples);
}

TEST(SystemTransport, ResumeContinuesWithTheFrameAfterTheLastDelivered) {
  REQUIRE_FFMPEG_TOOL();
  // One row each of PCM, MP3 and AAC.
  for (const FormatCase& c : {kFormats[1], kFormats[8], kFormats[10]}) {
    SCOPED_TRACE(c.name);
    const fs::path file = makeFormat(c);
    OvAppleAudioConverter linear;
    ASSERT_TRUE(openConverter(linear, file));
    const Decoded whole = readFrames(linear);
    OvAppleAudioConverter converter;
    ASSERT_TRUE(openConverter(converter, file));
    // Pauses at odd places; the decoder has read far ahead each time.
    Decoded all;
    all.channels = 2;
    // With reads of at most 1000 frames, 12345 ends on a read of 345, and the single frame puts
    // two pauses right next to each other. 32346 frames are delivered before the last stretch.
    for (uint64_t part : {12345u, 1u, 20000u}) {
      const Decoded d = readFrames(converter, part, 1000);
      all.samples.insert(all.samples.end(), d.samples.begin(), d.samples.end());
      // No seek comes between the pause and the start, so frames decoded ahead but not yet
      // delivered must be neither lost nor given twice.
      converter.pause();
      converter.start();
    }
    const Decoded rest = readFrames(converter);
    all.samples.insert(all.samples.end(), rest.samples.begin(), rest.samples.end());
    EXPECT_TRUE(rest.reachedEnd);
    EXPECT_EQ(all.samples.size(), whole.samples.size());
    // Bit for bit for the AAC row as well, unlike the check after a seek.
    EXPECT_EQ(firstDifference(all.samples, whole.samples), whole.samples.size());
  }
}

TEST(SystemTransport, LoopingJoinsTheStartWithoutAnEnd) {
  REQUIRE_FFMPEG_TOOL();
  // Shorter than one chunk and longer than several, so that a chunk is completed from the start.
  // Looping switched on after the start: the shorter file's end is decoded by then (the start
  // primes more than it holds), and it goes on from its start all the same.
  for (const bool late : {false, true})
  for (double seconds : {0.05, 0.3}) {
    for (const FormatCase& c : {kFormats[0], kFormats[10]}) {
      SCOPED_TRACE(c.name + " " + std::to_string(seconds) + (late ? " looping after the start" : ""));
      const fs::path file = makeFormat(c, seconds);
      OvAppleAudioConverter linear;
      ASSERT_TRUE(openConverter(linear, file));
      const Decoded once = readFrames(linear);
      ASSERT_GT(once.frames(), 0u);
      OvAppleAudioConverter converter;
      // Opened step by step, because openConverter switches looping off and starts the converter,
      // which leaves no room to set looping before the start.
      ASSERT_EQ(converter.open(platform::Url::fileUrl(file.string())), 0);
      if (!late) converter.setLooping(true);
      OvStreamDescription description;
      OvMakeFloatPlanarDescription(&description, c.rate, 2);
      ASSERT_TRUE(converter.setOutputFormat(description));
      converter.start();
      if (late) converter.setLooping(true);
      // Three full passes and 17 frames more, so the join is crossed three times and the read
      // stops just inside the fourth pass.
      const Decoded looped = readFrames(converter, once.frames() * 3 + 17, 1000);
      EXPECT_FALSE(looped.reachedEnd);
      ASSERT_EQ(looped.frames(), once.frames() * 3 + 17);
      for (uint64_t i = 0; i < looped.samples.size(); ++i) {
        // The modulo maps each float to its place in a single pass. The loop stops at the first
        // mismatch, since one lost frame would make nearly all later floats differ too.
        if (looped.samples[i] != once.samples[i % once.samples.size()]) {
          ADD_FAILURE() << "sample " << i << " differs";
          break;
        }
      }
      // The position counts from the start of the current pass: 17 frames at 44100 Hz are 0 ms. A
      // position that ran on would give about 900 ms for the 0.3 s file.
      EXPECT_EQ(converter.getPosition(), uint32_t((17 * 1000) / c.rate));
    }
  }
}

// A file whose end falls on a chunk's end: the end shows in a read of its own, which delivers
// nothing (a following source fills the buffers from their start).
TEST(SystemTransport, EndAtAChunkBoundaryIsAnEmptyRead) {
  REQUIRE_FFMPEG_TOOL();
  // 3 * 4096 / 44100 s is 12288 frames. The added 1e-7 s is 0.0044 of a frame, too little to make
  // another one.
  const fs::path file = fixture("chunks.wav", signalInput(3 * 4096 / 44100.0 + 1e-7), "-c:a pcm_s16le");
  OvAppleAudioConverter converter;
  ASSERT_TRUE(openConverter(converter, file));
  // A variable, because waitUntilReadable may change the count it is given. The assertion after
  // the wait makes sure that all three chunks can be read at once.
  uint32_t all = 3 * 4096;
  ASSERT_TRUE(converter.waitUntilReadable(all, std::chrono::seconds(20)));
  ASSERT_EQ(all, 3u * 4096);
  auto list = OvAllocateAudioBufferList(2);
  std::vector<float> a(3 * 4096), b(3 * 4096);
  list->mBuffers[0].mData = a.data();
  list->mBuffers[1].mData = b.data();
  uint32_t endOfFile = 0;
  ASSERT_EQ(converter.read(list.get(), 3 * 4096, &endOfFile), 3u * 4096);
  if (endOfFile) return;  // the end was known already: reported with the frames
  uint32_t more = 512;
  ASSERT_TRUE(converter.waitUntilReadable(more, std::chrono::seconds(20)));
  EXPECT_EQ(converter.read(list.get(), 512, &endOfFile), 0u);
  EXPECT_EQ(endOfFile, 1u);
  EXPECT_EQ(list->mBuffers[0].mDataByteSize, 0u);
  EXPECT_EQ(list->mBuffers[1].mDataByteSize, 0u);
}

// A read with nothing decoded yet delivers silence, never what the buffers held.
TEST(SystemTransport, ReadBeforeStartIsSilence) {
  REQUIRE_FFMPEG_TOOL();
  const fs::path file = makeFormat(kFormats[0]);
  OvAppleAudioConverter converter;
  ASSERT_EQ(converter.open(platform::Url::fileUrl(file.string())), 0);
  OvStreamDescription description;
  OvMakeFloatPlanarDescription(&description, 44100, 2);
  ASSERT_TRUE(converter.setOutputFormat(description));
  auto list = OvAllocateAudioBufferList(2);
  // Filled with values other than zero, and the end flag with 7, so that the checks below can tell
  // whether the read really wrote to them.
  std::vector<float> a(256, 0.75f), b(256, -0.75f);
  list->mBuffers[0].mData = a.data();
  list->mBuffers[1].mData = b.data();
  uint32_t endOfFile = 7;
  // No frames are returned, yet the byte size covers all 256 frames and the end flag is 0. That
  // sets a read that came too early apart from the end, where the byte size is 0.
  EXPECT_EQ(converter.read(list.get(), 256, &endOfFile), 0u);
  EXPECT_EQ(endOfFile, 0u);
  EXPECT_EQ(list->mBuffers[0].mDataByteSize, 256u * 4);
  EXPECT_EQ(std::count(a.begin(), a.end(), 0.0f), 256);
  EXPECT_EQ(std::count(b.begin(), b.end(), 0.0f), 256);
}

TEST(SystemTransport, RefusesAnotherRateOrLayout) {
  REQUIRE_FFMPEG_TOOL();
  const fs::path file = makeFormat(kFormats[0]);
  OvAppleAudioConverter converter;
  ASSERT_EQ(converter.open(platform::Url::fileUrl(file.string())), 0);
  OvStreamDescription description;
  // The file has 44100 Hz and two channels. This description differs from what it accepts in the
  // rate alone, the next one in the sample layout alone.
  OvMakeFloatPlanarDescription(&description, 48000, 2);
  EXPECT_FALSE(converter.setOutputFormat(description));
  OvMakeIntegerPCMDescription(&description, 44100, 16, 2);
  EXPECT_FALSE(converter.setOutputFormat(description));
  // Neither refused format may leave a decoder behind.
  EXPECT_EQ(converter.backgroundDecoder(), nullptr);
}

// --- files on a storage accessory ----------------------------------------------------------

// A storage whose files are the bytes given; reads stop yielding anything past `failAt`, as
// when the accessory goes away.
class BytesStorage : public OvByteStreamScheme {
 public:
  // Serves bytes from memory up to failAt. With failAt 1000, a read of 4096 at position 900 gives
  // 100 bytes and the next one gives 0. The position is tested first because the unsigned
  // subtraction would wrap once it lies beyond failAt.
  struct Stream : MemoryByteStream {
    uint64_t failAt;
    Stream(std::vector<uint8_t> bytes, uint64_t failAt) : MemoryByteStream(std::move(bytes)), failAt(failAt) {}
    uint64_t read(uint64_t count, void* buffer) override {
      if (position >= failAt) return 0;
      return MemoryByteStream::read(std::min<uint64_t>(count, failAt - position), buffer);
    }
  };
  std::vector<uint8_t> bytes;
  uint64_t failAt = UINT64_MAX;
  // Each open gets its own stream with a copy of the bytes and of failAt as they are then, so a
  // later change affects later opens only. Modes other than reading get a null reference.
  OvFileRef open(const platform::Url&, int32_t mode) override {
    return mode == kOvFileModeRead ? std::make_shared<Stream>(bytes, failAt) : nullptr;
  }
};

// Ties the registration to a scope. The destructor puts null in the storage's place even when a
// failed assertion leaves the test early, so the next round or test does not meet this storage.
struct StorageRegistration {
  std::shared_ptr<BytesStorage> storage = std::make_shared<BytesStorage>();
  StorageRegistration() { OvRegisterByteStreamScheme("storage", storage); }
  ~StorageRegistration() { OvRegisterByteStreamScheme("storage", nullptr); }
};

TEST(SystemStorage, DecodesLikeTheLocalFileAndEndsInErrorWhenTheStorageGoes) {
  REQUIRE_FFMPEG_TOOL();
  for (const FormatCase& c : {kFormats[6], kFormats[8], kFormats[10]}) {
    SCOPED_TRACE(c.name);
    const fs::path file = makeFormat(c);
    OvAppleAudioConverter local;
    ASSERT_TRUE(openConverter(local, file));
    const Decoded expected = readFrames(local);
    StorageRegistration registration;
    registration.storage->bytes = testsupport::readBytes(file);
    const platform::Url url = platform::Url::parse("storage://card/Music/" + c.file);
    // False means that the file did not open or its format was refused; d is filled only on
    // success. The steps are those of openConverter, which takes a local path and so cannot be
    // used with a storage address.
    auto decodeFrom = [&](Decoded& d) {
      OvAppleAudioConverter converter;
      if (converter.open(url) != 0) return false;
      OvStreamDescription description;
      OvMakeFloatPlanarDescription(&description, c.rate, 2);
      if (!converter.setOutputFormat(description)) return false;
      converter.start();
      d = readFrames(converter);
      return true;
    };
    Decoded whole;
    ASSERT_TRUE(decodeFrom(whole));
    EXPECT_TRUE(whole.reachedEnd);
    EXPECT_FALSE(whole.failed);
    EXPECT_EQ(whole.samples, expected.samples);
    // The accessory goes away half-way through.
    registration.storage->failAt = registration.storage->bytes.size() / 2;
    Decoded cut;
    // A container whose index sits at the end (ALAC here) cannot even open: fine too.
    if (!decodeFrom(cut)) continue;
    // Losing the storage must look like an end with the failure flag set, after fewer frames than
    // the whole file has, and not like a wait that runs out.
    EXPECT_FALSE(cut.stalled);
    EXPECT_TRUE(cut.reachedEnd);
    EXPECT_TRUE(cut.failed);
    EXPECT_LT(cut.frames(), expected.frames());
  }
}

// --- damaged and foreign files ------------------------------------------------------------

void spit(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// openResult is 0 when the file was decoded, and decoded is filled only then.
struct Outcome {
  int openResult = 0;
  Decoded decoded;
};

Outcome tryDecode(const fs::path& file) {
  Outcome o;
  OvAppleAudioConverter converter;
  if (!openConverter(converter, file, &o.openResult)) {
    // The file opened but its own rate and channel count were refused as output format. The 1
    // keeps this apart from success and from the negative results of a failed open.
    if (o.openResult == 0) o.openResult = 1;
    return o;
  }
  o.decoded = readFrames(converter, UINT64_MAX, 4096, std::chrono::seconds(30));
  return o;
}

TEST(SystemDamage, CutFilesEndInError) {
  REQUIRE_FFMPEG_TOOL();
  // Containers that give their length: the cut shows at the end.
  for (const FormatCase& c : {kFormats[0], kFormats[2], kFormats[5], kFormats[6], kFormats[8], kFormats[10]}) {
    SCOPED_TRACE(c.name);
    const fs::path whole = makeFormat(c, 2.0);
    const auto bytes = testsupport::readBytes(whole);
    for (double keep : {0.5, 0.9}) {
      const fs::path cut = testsupport::makeTempDir("cut") / ("cut_" + std::to_string(int(keep * 100)) + "_" + c.file);
      // Keeps the first half or nine tenths of the bytes, so the header stays whole and still
      // promises the full length.
      spit(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * keep)));
      const Outcome o = tryDecode(cut);
      // Any result but 0 will do here, including the 1 from tryDecode.
      if (o.openResult != 0) continue;  // failing to open is fine too
      EXPECT_FALSE(o.decoded.stalled);
      EXPECT_TRUE(o.decoded.reachedEnd);
      EXPECT_TRUE(o.decoded.failed) << "frames " << o.decoded.frames();
      EXPECT_GT(o.decoded.frames(), 0u);
    }
  }
}

TEST(SystemDamage, FlippedBitsNeverHangOrCrash) {
  REQUIRE_FFMPEG_TOOL();
  // A fixed seed makes the same flips on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    const fs::path whole = makeFormat(c, 0.5);
    const auto bytes = testsupport::readBytes(whole);
    for (int round = 0; round < 6; ++round) {
      auto damaged = bytes;
      // The first rounds hit the headers, the later ones anywhere.
      const size_t span = round < 3 ? std::min<size_t>(bytes.size(), 512) : bytes.size();
      // The number of flips grows with the round: 1, 5, 9, then 13, 17 and 21.
      for (int flips = 0; flips < 1 + round * 4; ++flips) damaged[random() % span] ^= uint8_t(1u << (random() % 8));
      const fs::path file = testsupport::makeTempDir("flip") / ("flip" + std::to_string(round) + "_" + c.file);
      spit(file, damaged);
      const Outcome o = tryDecode(file);
      if (o.openResult != 0) {
        // Stricter than the cut files: a damaged file that opens and then refuses its own format
        // comes back as 1 and fails here.
        EXPECT_LT(o.openResult, 0);
        continue;
      }
      // The failure flag is not checked, because a flipped bit in PCM samples changes a value
      // without making the file invalid. What counts is that the decode comes to an end.
      EXPECT_FALSE(o.decoded.stalled);
      EXPECT_TRUE(o.decoded.reachedEnd);
    }
  }
}

TEST(SystemDamage, ForeignFilesDoNotOpen) {
  const fs::path folder = testsupport::makeTempDir("foreign");
  // Seeded as well, so the noise file holds the same bytes on each run.
  std::mt19937 random(99);
  std::vector<uint8_t> noise(20000);
  for (auto& b : noise) b = uint8_t(random());
  spit(folder / "noise.mp3", noise);
  const std::string text = "Not music at all, only a line of text.\n";
  spit(folder / "text.wav", std::vector<uint8_t>(text.begin(), text.end()));
  spit(folder / "empty.m4a", {});
  const std::string riff = "RIFF\x24\x00\x00\x00WAVEfmt ";
  spit(folder / "header.wav", std::vector<uint8_t>(riff.begin(), riff.end()));
  // missing.aiff is not written above, so it stands for a path with no file behind it. Each name
  // must give a negative result and leave the converter closed.
  for (const char* name : {"noise.mp3", "text.wav", "empty.m4a", "header.wav", "missing.aiff"}) {
    SCOPED_TRACE(name);
    OvAppleAudioConverter converter;
    const int result = converter.open(platform::Url::fileUrl((folder / name).string()));
    EXPECT_LT(result, 0);
    EXPECT_FALSE(converter.isOpened());
  }
}

}  // namespace
