// Stream properties of a file in every format the reader takes agree with ffprobe's view of
// the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>
#include <filesystem>
#include <string>

#include "engine/DsdTestSupport.h"
#include "library/metadata/MetaDataTestSupport.h"
#include "library/metadata/OvMetaData.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace metadatatest;

namespace {

// One row of the table below. The name picks the branch of makeFixture, labels the case in gtest's
// output and forms the test's name, so a new row needs a matching branch and a name that stays
// unique once its dashes are replaced.
struct FormatCase {
  std::string name;
  int32_t audioFormat;
  // Codec frame in samples for lossy formats, whose length the decoders know only to a frame
  // (encoder delay and padding); 0 for exact lengths.
  uint32_t lossyFrame;
  // How ffprobe states the bit count: "bits_per_sample", "bits_per_raw_sample" or "" (none: 0
  // expected, or 1 for DSD).
  std::string bitsField;
};

// gtest finds this by argument lookup when it prints a parameter; without it a failing case would
// be shown as the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Gives the path of the file for a case name. An unknown name or a failed flac run comes back as
// an empty path, which the callers must check before they use it.
fs::path makeFixture(const std::string& name) {
  if (name == "wav") return ffmpegFixture("s24-96k.wav", toneInput(96000) + " -c:a pcm_s24le");
  if (name == "wav-float") return ffmpegFixture("f32-48k.wav", toneInput(48000, 1.5) + " -c:a pcm_f32le");
  if (name == "wav-u8") return ffmpegFixture("u8-22k.wav", toneInput(22050, 1.1, 1) + " -c:a pcm_u8");
  if (name == "wav-6ch") return ffmpegFixture("s24-6ch.wav", toneInput(48000, 0.7, 6) + " -c:a pcm_s24le");
  // Little-endian samples in AIFF make ffmpeg write the AIFC variant with type sowt, the byte
  // order opposite to the plain aiff case. The container is named by -f.
  if (name == "aifc-sowt") return ffmpegFixture("sowt.aifc", toneInput(32000, 0.9) + " -c:a pcm_s16le -f aiff");
  if (name == "aiff") return ffmpegFixture("s16-44k.aiff", toneInput(44100, 1.25) + " -c:a pcm_s16be");
  // ffmpeg's ALAC encoder takes 24-bit audio as s32p samples, so the stream states 24 bits and not
  // 32.
  if (name == "alac") return ffmpegFixture("alac-s24-48k.m4a", toneInput(48000) + " -c:a alac -sample_fmt s32p");
  if (name == "aac") return ffmpegFixture("aac-44k.m4a", toneInput(44100) + " -c:a aac -b:a 96k");
  if (name == "mp3") return ffmpegFixture("mp3-44k.mp3", toneInput(44100) + " -c:a libmp3lame -b:a 128k");
  if (name == "mp3-mono") return ffmpegFixture("mp3-48k-mono.mp3", toneInput(48000, 1.0, 1) + " -c:a libmp3lame");
  // Constant bit rate without a Xing record: the length comes from the size.
  if (name == "mp3-cbr")
    return ffmpegFixture("mp3-cbr-22k.mp3", toneInput(22050, 1.7, 1) + " -c:a libmp3lame -b:a 64k -write_xing 0");
  if (name == "mp3-vbr-v23")
    return ffmpegFixture("mp3-vbr-v23.mp3", toneInput(32000, 2.3) + " -c:a libmp3lame -q:a 5 -id3v2_version 3");
  // The flag moves the MP4 index in front of the audio, while the plain aac case leaves it at the
  // end, so both layouts are read.
  if (name == "aac-faststart")
    return ffmpegFixture("aac-48k-fast.m4a", toneInput(48000, 1.3) + " -c:a aac -b:a 128k -movflags +faststart");
  if (name == "alac-16") return ffmpegFixture("alac-s16-44k.m4a", toneInput(44100, 0.8) + " -c:a alac -sample_fmt s16p");
  if (name == "flac") {
    // Made in two steps, with ffmpeg writing the WAV and the flac tool encoding it. The result
    // lies beside the WAV and is taken as it is when already there; only a missing one runs the
    // tool.
    const fs::path wav = ffmpegFixture("s24-88k.wav", toneInput(88200, 1.5) + " -c:a pcm_s24le");
    const fs::path flac = wav.parent_path() / "s24-88k.flac";
    if (!fs::exists(flac) && run("flac -s -f -o '" + flac.string() + "' '" + wav.string() + "' 2>/dev/null") != 0)
      return {};
    return flac;
  }
  if (name == "dsf" || name == "dff") {
    // About one and a half seconds of DSD64 stereo (the bits do not matter here) in whole
    // 4096-byte blocks: ffprobe measures a DSF file by its blocks, not its sample count.
    const size_t bytes = 4096 * 129;
    // Each channel gets 528384 bytes, or 4227072 one-bit samples; at 2822400 a second that is
    // about 1498 ms.
    std::vector<dsdtest::Bytes> channels(2, dsdtest::Bytes(bytes, 0x69));
    const fs::path path = testsupport::makeTempDir("dsd") / ("tone." + name);
    dsdtest::writeFile(path, name == "dsf" ? dsdtest::makeDSF(channels) : dsdtest::makeDSDIFF(channels));
    return path;
  }
  return {};
}

class StreamProperties : public ::testing::TestWithParam<FormatCase> {};

// ffprobe's JSON supplies the expected rate, channels, bits and length, so the table holds only
// what ffprobe can't say in the reader's terms: the format constant, the length margin and which
// field has the bits.
TEST_P(StreamProperties, AgreeWithFfprobe) {
  REQUIRE_FFMPEG_TOOLS();
  const FormatCase& c = GetParam();
  // The macro above asks only for the ffmpeg tools. Without this check a machine lacking flac
  // would get an empty path and a failure in place of a skip.
  if (c.name == "flac" && !testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
  const fs::path file = makeFixture(c.name);
  ASSERT_FALSE(file.empty());
  const nlohmann::json stream = audioStream(ffprobe(file));
  ASSERT_TRUE(stream.is_object()) << "ffprobe gave no audio stream";

  const auto metaData = OvMetaData::initWithContentsOfURL(fileURL(file), false);
  ASSERT_TRUE(metaData);
  EXPECT_EQ(metaData->audioFormat(), c.audioFormat);
  const bool dsd = c.audioFormat == OvAudioFormatTypeDSD;
  // ffprobe writes the rate as a JSON string, hence the parse. For DSD64 it says 352800, and times
  // 8 that is the 2822400 expected of the reader.
  const uint32_t probeRate = uint32_t(std::stoul(stream.at("sample_rate").get<std::string>()));
  // ffprobe gives DSD's rate in bytes per second per channel.
  EXPECT_EQ(metaData->samplingRate(), dsd ? probeRate * 8 : probeRate);
  EXPECT_EQ(metaData->channels(), stream.at("channels").get<int>());
  int32_t bits = dsd ? 1 : 0;
  if (!c.bitsField.empty()) {
    // A missing field throws here and fails the case, so it can't pass for a bit count of 0.
    // ffprobe writes bits_per_sample as a number but bits_per_raw_sample as a string, and both are
    // taken.
    const nlohmann::json& field = stream.at(c.bitsField);
    bits = field.is_string() ? std::stoi(field.get<std::string>()) : field.get<int>();
  }
  EXPECT_EQ(metaData->bitCount(), bits);

  // The start time is taken off the duration before comparing; a stream that states none counts as
  // starting at 0.
  const double start = std::stod(stream.value("start_time", std::string("0")));
  const double probeMs = (std::stod(stream.at("duration").get<std::string>()) - start) * 1000.0;
  if (c.lossyFrame == 0) {
    EXPECT_NEAR(double(metaData->durationMilliSeconds()), probeMs, 1.0);
  } else {
    // One codec frame in milliseconds plus 1 for rounding: AAC at 44100 Hz gets 1024 * 1000 /
    // 44100 + 1, about 24.2 ms.
    EXPECT_NEAR(double(metaData->durationMilliSeconds()), probeMs, c.lossyFrame * 1000.0 / probeRate + 1.0);
  }
}

// 1152 samples is the MP3 frame at 32000 Hz and above. At 22050 Hz a frame has 576, so mp3-cbr is
// given two frames, about 53 ms.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, StreamProperties,
    ::testing::Values(FormatCase{"wav", OvAudioFormatTypeWAV, 0, "bits_per_sample"},
                      FormatCase{"wav-float", OvAudioFormatTypeWAV, 0, "bits_per_sample"},
                      FormatCase{"wav-u8", OvAudioFormatTypeWAV, 0, "bits_per_sample"},
                      FormatCase{"wav-6ch", OvAudioFormatTypeWAV, 0, "bits_per_sample"},
                      FormatCase{"aiff", OvAudioFormatTypeWAV, 0, "bits_per_sample"},
                      FormatCase{"aifc-sowt", OvAudioFormatTypeWAV, 0, "bits_per_sample"},
                      FormatCase{"alac", OvAudioFormatTypeALAC, 0, "bits_per_raw_sample"},
                      FormatCase{"aac", OvAudioFormatTypeAAC, 1024, ""},
                      FormatCase{"mp3", OvAudioFormatTypeMP3, 1152, ""},
                      FormatCase{"mp3-mono", OvAudioFormatTypeMP3, 1152, ""},
                      FormatCase{"mp3-cbr", OvAudioFormatTypeMP3, 1152, ""},
                      FormatCase{"mp3-vbr-v23", OvAudioFormatTypeMP3, 1152, ""},
                      FormatCase{"aac-faststart", OvAudioFormatTypeAAC, 1024, ""},
                      FormatCase{"alac-16", OvAudioFormatTypeALAC, 0, "bits_per_raw_sample"},
                      FormatCase{"flac", OvAudioFormatTypeFLAC, 0, "bits_per_raw_sample"},
                      FormatCase{"dsf", OvAudioFormatTypeDSD, 0, ""},
                      FormatCase{"dff", OvAudioFormatTypeDSD, 0, ""}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
      // gtest allows only letters, digits and underscores in these names, so mp3-vbr-v23 becomes
      // mp3_vbr_v23.
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

TEST(StreamPropertiesConcurrency, ReadersShareNothing) {
  REQUIRE_FFMPEG_TOOLS();
  // Several threads read the same files at once (as a library build may); each must get what
  // a lone read gives.
  const std::vector<std::string> names = {"wav", "aiff", "alac", "aac", "mp3", "dsf"};
  std::vector<platform::Url> urls;
  // Rate and length from the lone reads, at the same index as the file's URL. All asserts that can
  // return early come before the first thread starts, so no joinable thread is left behind.
  std::vector<std::pair<uint32_t, uint64_t>> expected;
  for (const std::string& name : names) {
    const fs::path file = makeFixture(name);
    ASSERT_FALSE(file.empty()) << name;
    urls.push_back(fileURL(file));
    const auto alone = OvMetaData::initWithContentsOfURL(urls.back(), true);
    ASSERT_TRUE(alone) << name;
    expected.emplace_back(alone->samplingRate(), alone->durationMilliSeconds());
  }
  // The threads only count, and the verdict falls once after the join, over 6 threads * 4 rounds *
  // 6 files = 144 reads.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < urls.size(); ++i) {
          // Each thread starts at another file and wraps round: thread 2 reads 2, 3, 4, 5, 0, 1.
          // Different formats are thus read side by side, not just the same one six times.
          const size_t k = (i + size_t(t)) % urls.size();
          // Even rounds pass true and odd ones false; rate and length must not depend on it.
          const auto metaData = OvMetaData::initWithContentsOfURL(urls[k], round % 2 == 0);
          // A failed read counts as a mismatch, and testing it first keeps the null result from
          // being dereferenced.
          if (!metaData || metaData->samplingRate() != expected[k].first ||
              metaData->durationMilliSeconds() != expected[k].second)
            ++mismatches;
        }
      }
    });
  }
  // The threads hold references to the locals above, so they must end before the count is read and
  // the test returns.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
