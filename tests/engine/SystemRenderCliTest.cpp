// engine-cli over system-decoded files: decode (and --info) as the ffmpeg tool reads them, and
// render --offline of files split at odd frames: the parts join without a gap or an overlap
// (exactly for WAV and ALAC, within the codec's error for MP3), and the render is as long as
// the containers say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/SystemAudioTestSupport.h"
#include "support/TestSupport.h"

namespace {

using namespace systemaudio;
namespace fs = std::filesystem;

const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/engine-cli/engine-cli";
constexpr uint64_t kJoins[] = {30907, 88211};
constexpr uint64_t kFrames = 132300;  // 3 s at 44100 Hz

using testsupport::readFloats;


TEST(SystemDecodeCli, DecodesAndDescribesSystemFormats) {
  REQUIRE_FFMPEG_TOOL();
  ASSERT_TRUE(fs::exists(kCli)) << "build the engine-cli target first";
  const fs::path dir = testsupport::makeTempDir("cli");
  const fs::path mp3 = fixture("cli_tone.mp3", "-f lavfi -i \"sine=frequency=997:sample_rate=48000:duration=2\" -ac 2",
                               "-c:a libmp3lame -b:a 160k");
  EXPECT_EQ(testsupport::capture("'" + kCli + "' decode --info '" + mp3.string() + "'"),
            "format: MP3\nrate: 48000\nbits: 0\nchannels: 2\ntotal frames: 96000\nduration: 2.000 s\n");
  const fs::path out = dir / "out.f32";
  ASSERT_EQ(run("'" + kCli + "' decode --f32 '" + mp3.string() + "' -o '" + out.string() + "'"), 0);
  const std::vector<float> decoded = readFloats(out);
  const std::vector<float> ref = reference(mp3);
  EXPECT_EQ(decoded.size(), ref.size());
  EXPECT_EQ(firstDifference(decoded, ref), ref.size());

  const fs::path wav = fixture("cli_s24.wav", signalInput(0.5, 44100), "-c:a pcm_s24le");
  EXPECT_EQ(testsupport::capture("'" + kCli + "' decode --info '" + wav.string() + "'"),
            "format: PCM\nrate: 44100\nbits: 24\nchannels: 2\ntotal frames: 22050\nduration: 0.500 s\n");
  const fs::path raw = dir / "out.raw";
  ASSERT_EQ(run("'" + kCli + "' decode --int '" + wav.string() + "' -o '" + raw.string() + "'"), 0);
  EXPECT_EQ(run("ffmpeg -nostdin -v error -i '" + wav.string() + "' -f s24le - | cmp -s - '" + raw.string() + "'"), 0);

  // A cut file: what was decoded is kept, and the error is one line with status 1.
  const std::vector<char> bytes = testsupport::readChars(wav);
  const fs::path cut = dir / "cut.wav";
  std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
  const std::string err = testsupport::capture("'" + kCli + "' decode '" + cut.string() + "' -o '" + out.string() + "' 2>&1 >/dev/null; echo status $?");
  EXPECT_NE(err.find("cannot decode"), std::string::npos) << err;
  EXPECT_NE(err.find("status 1"), std::string::npos) << err;
  EXPECT_GT(fs::file_size(out), 0u);
}

// PCM has an exact length: a WAV or AIFF file missing even one frame at its end fails (status 1,
// what came before kept), where coded formats are given a frame or so of slack; intact files
// decode whole.
TEST(SystemDecodeCli, PcmFilesCutByAFewFramesFail) {
  REQUIRE_FFMPEG_TOOL();
  ASSERT_TRUE(fs::exists(kCli)) << "build the engine-cli target first";
  const fs::path dir = testsupport::makeTempDir("pcmcut");
  for (const auto& [name, codec] : {std::pair{"cut_s16.wav", "-c:a pcm_s16le"}, std::pair{"cut_s16.aiff", "-c:a pcm_s16be"},
                                    std::pair{"cut_s24.aiff", "-c:a pcm_s24be"}}) {
    const fs::path whole = fixture(name, signalInput(0.5, 44100), codec);
    const std::vector<char> bytes = testsupport::readChars(whole);
    const size_t frameBytes = std::string(name).find("s24") != std::string::npos ? 6 : 4;
    for (const size_t missing : {size_t(0), size_t(1), size_t(100), size_t(2047)}) {
      SCOPED_TRACE(std::string(name) + " missing " + std::to_string(missing) + " frames");
      const fs::path cut = dir / name, out = dir / "out.f32";
      std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - missing * frameBytes));
      const std::string result = testsupport::capture("'" + kCli + "' decode --f32 '" + cut.string() + "' -o '" +
                                                      out.string() + "' 2>&1 >/dev/null; echo status $?");
      if (missing == 0) {
        EXPECT_EQ(result, "status 0\n");
        EXPECT_EQ(fs::file_size(out), 22050u * 2 * 4);
      } else {
        EXPECT_NE(result.find("cut short"), std::string::npos) << result;
        EXPECT_NE(result.find("status 1"), std::string::npos) << result;
        EXPECT_EQ(fs::file_size(out), (22050u - missing) * 2 * 4);
      }
    }
  }
}

// --int of 32-bit integer PCM delivers the integers exactly, or refuses with a message; it never
// hands out samples rounded to 24 bits as a success.
TEST(SystemDecodeCli, IntOf32BitIntegersIsExactOrRefused) {
  REQUIRE_FFMPEG_TOOL();
  ASSERT_TRUE(fs::exists(kCli)) << "build the engine-cli target first";
  const fs::path dir = testsupport::makeTempDir("int32");
  // Low bits set in every sample, so rounding to 24 bits would show.
  const fs::path wav = fixture("s32_noise.wav", "-f lavfi -i \"anoisesrc=d=0.3:c=white:a=0.5:r=48000\" -ac 2", "-c:a pcm_s32le");
  const fs::path raw = dir / "out.raw";
  const std::string result = testsupport::capture("'" + kCli + "' decode --int '" + wav.string() + "' -o '" +
                                                  raw.string() + "' 2>&1 >/dev/null; echo status $?");
  if (result == "status 0\n") {
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i '" + wav.string() + "' -f s32le - | cmp -s - '" + raw.string() + "'"), 0);
  } else {
    EXPECT_NE(result.find("--int cannot deliver the 32-bit integers"), std::string::npos) << result;
    EXPECT_NE(result.find("status 1"), std::string::npos) << result;
  }
}

// Sets the one-entry edit list of an MP4 file with a movie time scale at the sample rate to
// `frames`. The ffmpeg tool's AAC muxing now and then records a frame less than its input had.
void setEditListFrames(const fs::path& path, uint32_t frames) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string bytes = testsupport::readRest(file);
  const size_t at = bytes.find("elst");
  ASSERT_NE(at, std::string::npos) << path;
  ASSERT_EQ(bytes[at + 4], 0) << "version 0 expected";
  ASSERT_EQ(bytes.substr(at + 8, 4), std::string("\0\0\0\1", 4)) << "one entry expected";
  const char duration[4] = {char(frames >> 24), char(frames >> 16), char(frames >> 8), char(frames)};
  file.seekp(std::streamoff(at + 12));
  file.write(duration, 4);
  ASSERT_TRUE(file.good());
}

struct JoinCase {
  const char* name;
  const char* extension;
  const char* codec;
  double tolerance;  // largest difference from the unsplit signal; 0: identical
  bool exactEditList = false;  // MP4: the edit list is set to the part's true length
};

class SystemRenderJoins : public ::testing::TestWithParam<JoinCase> {};

TEST_P(SystemRenderJoins, PartsJoinLikeTheUnsplitSignal) {
  REQUIRE_FFMPEG_TOOL();
  ASSERT_TRUE(fs::exists(kCli)) << "build the engine-cli target first";
  const JoinCase& c = GetParam();
  const fs::path dir = testsupport::makeTempDir("joins");
  const fs::path master = dir / "master.wav";
  ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=exprs='0.5*sin(2*PI*997*t)|0.4*sin(2*PI*1499*t)'"
                ":s=44100:d=3\" -c:a pcm_s16le '" + master.string() + "'"), 0);
  const std::vector<float> unsplit = reference(master);
  ASSERT_EQ(unsplit.size(), kFrames * 2);
  std::string inputs;
  std::vector<float> partsDecoded;  // each part as the ffmpeg tool decodes it, cut to its length
  const uint64_t bounds[] = {0, kJoins[0], kJoins[1], kFrames};
  for (int part = 0; part < 3; ++part) {
    const fs::path file = dir / ("part" + std::to_string(part) + c.extension);
    const std::string trim = "atrim=start_sample=" + std::to_string(bounds[part]) +
                             ":end_sample=" + std::to_string(bounds[part + 1]) + ",asetpts=N/SR/TB";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i '" + master.string() + "' -af " + trim + " " + c.codec + " '" +
                  file.string() + "'"), 0);
    if (c.exactEditList) setEditListFrames(file, uint32_t(bounds[part + 1] - bounds[part]));
    inputs += " '" + file.string() + "'";
    const std::vector<float> decoded = reference(file);
    const size_t samples = size_t(bounds[part + 1] - bounds[part]) * 2;
    ASSERT_GE(decoded.size(), samples) << file;
    partsDecoded.insert(partsDecoded.end(), decoded.begin(), decoded.begin() + std::ptrdiff_t(samples));
  }
  const fs::path out = dir / "out.f32";
  ASSERT_EQ(run("'" + kCli + "' render --offline --rate-list 44100" + inputs + " -o '" + out.string() +
                "' >/dev/null 2>&1"), 0);
  const std::vector<float> rendered = readFloats(out);
  ASSERT_EQ(rendered.size(), unsplit.size());
  if (c.tolerance == 0) {
    EXPECT_EQ(firstDifference(rendered, unsplit), unsplit.size());
    return;
  }
  // The joins add nothing to what the codec did to each part: the render is the parts' own decodes
  // one after the other.
  EXPECT_EQ(firstDifference(rendered, partsDecoded), partsDecoded.size());
  // A gap or a click at a join shows as a difference of the tones' size there; a frame lost or
  // doubled shifts what follows, which then matches the unsplit signal a frame away better.
  auto rms = [&](uint64_t from, uint64_t to, int64_t shift) {
    double sum = 0;
    for (uint64_t i = from * 2; i < to * 2; ++i) {
      const double d = double(rendered[i]) - double(unsplit[size_t(int64_t(i) + shift)]);
      sum += d * d;
    }
    return std::sqrt(sum / double((to - from) * 2));
  };
  for (uint64_t join : kJoins) {
    double worst = 0;
    for (uint64_t i = (join - 3000) * 2; i < (join + 3000) * 2; ++i)
      worst = std::max(worst, double(std::fabs(rendered[i] - unsplit[i])));
    EXPECT_LT(worst, c.tolerance) << "join at " << join;
    for (auto [from, to] : {std::pair{join - 4000, join}, std::pair{join, join + 4000}}) {
      const double here = rms(from, to, 0);
      EXPECT_LT(here, 0.5 * rms(from, to, -2)) << "join at " << join;
      EXPECT_LT(here, 0.5 * rms(from, to, 2)) << "join at " << join;
    }
  }
}

const JoinCase kJoinCases[] = {
    {"wav", ".wav", "-c:a pcm_s16le", 0},
    {"alac", ".m4a", "-c:a alac", 0},
    {"mp3", ".mp3", "-c:a libmp3lame -b:a 192k", 0.12},
    // A movie time scale at the sample rate lets the edit list hold each part's exact length (the
    // muxer's default of 1/1000 s rounds it to a millisecond).
    // The encoder's start of a stream (each part's first frames) misses the tones by up to 0.19
    // in the tool's own decode of that part; the comparison with the parts' decodes holds the
    // joins themselves exact.
    {"aac", ".m4a", "-c:a aac -b:a 192k -movie_timescale 44100", 0.25, true},
};

INSTANTIATE_TEST_SUITE_P(All, SystemRenderJoins, ::testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return std::string(info.param.name); });

// AAC in MP4 with the muxer's default millisecond movie time scale: each part's edit list misses
// its input's length by up to a few dozen frames, one way or the other; the render still follows
// each edit list to its end.
TEST(SystemRenderJoinsAac, RenderIsAsLongAsTheEditLists) {
  REQUIRE_FFMPEG_TOOL();
  ASSERT_TRUE(fs::exists(kCli)) << "build the engine-cli target first";
  const fs::path dir = testsupport::makeTempDir("aacjoins");
  std::string inputs;
  uint64_t expected = 0;
  for (int part = 0; part < 3; ++part) {
    const fs::path file = dir / ("part" + std::to_string(part) + ".m4a");
    const double seconds = part < 2 ? 1024.0 * (40 + part) / 44100 : 0.77;
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y " + signalInput(seconds) + " -c:a aac -b:a 160k '" + file.string() + "'"),
              0);
    // The edit list's length, unless it promises more than the packets hold (then the tool's
    // decode, which keeps the encoder's padding, ends first).
    expected += std::min<uint64_t>(probedFrames(file), reference(file).size() / 2);
    inputs += " '" + file.string() + "'";
  }
  const fs::path out = dir / "out.f32";
  ASSERT_EQ(run("'" + kCli + "' render --offline --rate-list 44100" + inputs + " -o '" + out.string() +
                "' >/dev/null 2>&1"), 0);
  EXPECT_EQ(readFloats(out).size(), expected * 2);
}

}  // namespace
