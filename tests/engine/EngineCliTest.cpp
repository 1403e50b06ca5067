// engine-cli decode, driven as a developer would: its output against the flac tool's and
// against the samples the test encoded, its seeking and its one-line failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/FlacTestSupport.h"
#include "support/TestSupport.h"

namespace {

using namespace flactest;

const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/engine-cli/engine-cli";

struct CliResult {
  int status;
  std::string stderrText;
};

// Runs the tool through the shell with stderr sent to a file that is read back afterwards. The
// arguments are shell text, so callers quote their paths. Each call overwrites the same file, so
// the text has to be taken before the next call, as the returned copy does.
CliResult cli(const std::string& args) {
  const auto err = testsupport::testHome() / "cli-stderr.txt";
  const int status = run(kCli + " " + args + " 2> '" + err.string() + "'");
  auto bytes = testsupport::readBytes(err);
  return {status, std::string(bytes.begin(), bytes.end())};
}

class EngineCli : public ::testing::Test {
 protected:
  // A missing flac tool skips the tests, since they cannot make their inputs without it, but a
  // missing engine-cli fails them, so a forgotten build does not pass for a skip.
  void SetUp() override {
    if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build the engine-cli target first";
    dir = testsupport::makeTempDir("cli");
  }
  std::filesystem::path dir;
};

TEST_F(EngineCli, IntOutputEqualsTheFlacToolsRawOutput) {
  // The same file goes through both decoders, and the result is also held against the samples that
  // were encoded, so an error common to both decoders would still show.
  for (uint32_t bits : {8u, 16u, 24u, 32u}) {
    SCOPED_TRACE(bits);
    auto f = encodeFlac({"cli" + std::to_string(bits), bits, 2, 48000, 20000, ""}, dir);
    const auto ref = dir / "ref.raw", out = dir / "out.raw";
    ASSERT_EQ(run("flac -d -s -f --force-raw-format --endian=little --sign=signed -o '" + ref.string() + "' '" +
                  f.path.string() + "'"),
              0);
    ASSERT_EQ(cli("decode --int '" + f.path.string() + "' -o '" + out.string() + "'").status, 0);
    EXPECT_EQ(testsupport::readBytes(out), testsupport::readBytes(ref));
    EXPECT_EQ(testsupport::readBytes(out), f.rawBytes());
  }
}

TEST_F(EngineCli, OddDepthsComeOutRightJustified) {
  // 12 bits and three channels: neither a whole number of bytes per sample nor a plain stereo
  // layout.
  auto f = encodeFlac({"cli12", 12, 3, 44100, 9000, ""}, dir);
  const auto out = dir / "out.raw";
  ASSERT_EQ(cli("decode --int '" + f.path.string() + "' -o '" + out.string() + "'").status, 0);
  EXPECT_EQ(testsupport::readBytes(out), f.rawBytes());
}

TEST_F(EngineCli, FloatOutputIsTheSampleOverFullScale) {
  auto f = encodeFlac({"clif", 24, 2, 96000, 9000, ""}, dir);
  const auto out = dir / "out.f32";
  // The input is given as a file URL here, where the other tests pass plain paths, so this covers
  // that form of argument too.
  ASSERT_EQ(cli("decode --f32 " + platform::Url::fileUrl(f.path).string() + " -o '" + out.string() + "'").status, 0);
  auto bytes = testsupport::readBytes(out);
  // The size is asserted first because the loop below reads 4 bytes for each encoded sample
  // without checking bounds.
  ASSERT_EQ(bytes.size(), f.samples.size() * 4);
  for (size_t i = 0; i < f.samples.size(); ++i) {
    float v;
    std::memcpy(&v, bytes.data() + i * 4, 4);
    // 24-bit full scale is 2^23, so 4194304 must come out as 0.5. Exact equality is fair because a
    // float's 24-bit significand holds each of these values without rounding.
    ASSERT_EQ(v, float(std::ldexp(double(f.samples[i]), -23))) << "sample " << i;
  }
}

TEST_F(EngineCli, SeekStartsAtTheSampleOfTheTime) {
  auto f = encodeFlac({"clis", 16, 2, 44100, 44100, ""}, dir);
  const auto out = dir / "out.raw";
  // The seek is in milliseconds: 250 at 44100 Hz is 44100 * 0.250 = sample 11025 exactly, with no
  // rounding to allow for.
  ASSERT_EQ(cli("decode --int --seek 250 '" + f.path.string() + "' -o '" + out.string() + "'").status, 0);
  EXPECT_EQ(testsupport::readBytes(out), f.rawBytes(11025));
}

TEST_F(EngineCli, FailuresEndWithOneLineAndAnErrorStatus) {
  std::ofstream(dir / "text.flac") << "no audio here";
  std::ofstream(dir / "song.xyz") << "no audio here";
  const std::string out = " -o '" + (dir / "out.raw").string() + "'";
  // A missing file, text under a FLAC name, an extension that is no audio format, a negative seek
  // and a storage URL each have to fail on their own, whatever the others do.
  for (const std::string& args : {"decode --int '" + (dir / "missing.flac").string() + "'" + out,
                                  "decode '" + (dir / "text.flac").string() + "'" + out,
                                  "decode '" + (dir / "song.xyz").string() + "'" + out,
                                  "decode --seek -5 '" + (dir / "text.flac").string() + "'" + out,
                                  "decode --int 'storage://card/a.flac'" + out}) {
    SCOPED_TRACE(args);
    CliResult r = cli(args);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.stderrText.empty());
    // Counting newlines checks two things at once: the message is terminated, and nothing follows
    // it.
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  }
}

// --- decode: streams that end in an error -----------------------------------------------------

TEST_F(EngineCli, DecodeOfABrokenStreamFailsInOneLineAndKeepsWhatItWrote) {
  auto f = encodeFlac({"clibroken", 16, 2, 44100, 40000, "-b 4096"}, dir);
  const auto frames = frameBytes(f.path);
  // 40000 samples in blocks of 4096 make nine full frames and a shorter tenth. The cases below
  // index into this list, so the count is asserted before they are built.
  ASSERT_EQ(frames.size(), 10u);
  const auto good = readFile(f.path);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t framesKept;
  };
  auto mono = good;
  // Just the header is changed here; the audio frames stay as they were encoded, and the case
  // expects none of them in the output.
  patchStreamInfo(mono, {0, 1, 0});
  const Case cases[] = {
      {"cut", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(frames[5].begin + 300)), 5 * 4096},
      {"cut_in_first_frame", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(frames[0].begin + 50)), 0},
      {"mono_header", mono, 0},
  };
  // The first cut falls 300 bytes into frame 5, so frames 0 to 4 are whole and 5 * 4096 = 20480
  // sample frames must survive. The second falls inside frame 0 and leaves nothing to keep.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = dir / (c.name + ".flac"), out = dir / (c.name + ".raw");
    writeFile(input, c.bytes);
    CliResult r = cli("decode --int '" + input.string() + "' -o '" + out.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
    const auto expected = f.rawBytes();
    // A sample frame is 4 bytes, two channels of 16 bits, so 20480 kept frames are 81920 bytes.
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole buffers.
    EXPECT_TRUE(testsupport::readBytes(out) == std::vector<uint8_t>(expected.begin(), expected.begin() + std::ptrdiff_t(c.framesKept * 4)));
  }
}

TEST_F(EngineCli, DecodeReadsFlacFromStandardInput) {
  auto f = encodeFlac({"clistdin", 16, 2, 44100, 30000, ""}, dir);
  const auto out = dir / "out.raw";
  // This bypasses cli() because the pipe has to come before the program. The shell reports the
  // status of the last command in a pipe, which is the decoder's and not that of cat.
  ASSERT_EQ(run("cat '" + f.path.string() + "' | " + kCli + " decode --int - -o '" + out.string() + "'"), 0);
  EXPECT_TRUE(testsupport::readBytes(out) == f.rawBytes());
}

TEST_F(EngineCli, DecodeRefusesAFifoWithoutWaitingForAWriter) {
  const auto fifo = dir / "pipe.flac";
  ASSERT_EQ(run("mkfifo '" + fifo.string() + "'"), 0);
  // `timeout` ends a decode that waits in the open (status 124), which then fails here.
  const auto err = dir / "fifo-stderr.txt";
  // Built by hand, since cli() has no place for a prefix. Opening a FIFO for reading normally
  // blocks until a writer opens it, and none ever does here.
  const int status = run("timeout 20 " + kCli + " decode '" + fifo.string() + "' -o '" + (dir / "out.raw").string() +
                         "' 2> '" + err.string() + "'");
  const auto errBytes = testsupport::readBytes(err);
  const CliResult r{status, std::string(errBytes.begin(), errBytes.end())};
  // Exactly 1, not merely nonzero, so that the 124 of an expired timeout cannot pass as a refusal.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("not a regular file"), std::string::npos) << r.stderrText;
}

}  // namespace

// engine-cli render --offline and play, driven as a developer would: queues that end early, mix
// rates, or switch several times inside one render cycle, broken and unusual inputs.
namespace {

using namespace flactest;

const std::string kRenderCli = std::string(testsupport::binaryDir()) + "/tools/engine-cli/engine-cli";
// Generous bound on one render: a hang shows as status 124 instead of stalling the suite.
const std::string kTimeout = "timeout -k 5 120 ";

struct RenderRun {
  int status;
  std::string stderrText;
};

// As cli() above, but under the time limit and with stdout thrown away. If the process outlives
// the signal sent after 120 seconds, it is killed 5 seconds later.
RenderRun runCli(const std::string& args) {
  const auto err = testsupport::testHome() / "render-stderr.txt";
  const int status = run(kTimeout + kRenderCli + " " + args + " 2> '" + err.string() + "' > /dev/null");
  return {status, testsupport::readFile(err)};
}

// A last line without its newline is not counted, so an unterminated message gives 0.
size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not fit
// after moving up 24 bits. The caller makes sure that four bytes exist at the offset.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A float WAV as the render writes it; the header's sizes must agree with the file's.
struct FloatWav {
  uint32_t rateHz = 0;
  std::vector<float> left, right;
};

// Checks are EXPECTs because the ASSERT macros need a function returning void. The early return
// therefore guards the reads by hand, and the caller gets an empty wav to fail on.
FloatWav readFloatWav(const std::filesystem::path& path) {
  const std::vector<uint8_t> b = testsupport::readBytes(path);
  FloatWav wav;
  EXPECT_GE(b.size(), 12u);
  if (b.size() < 12) return wav;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own id and size field, hence 8 less than the file.
  EXPECT_EQ(le32(b, 4), b.size() - 8) << "RIFF size";
  uint32_t factFrames = 0;
  // Chunks begin after "RIFF", the size and the form type, 12 bytes in. The step to the next chunk
  // is at the bottom of the loop because the data chunk leaves it early.
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
    const uint32_t size = le32(b, at + 4);
    if (id == "fmt ") {
      EXPECT_EQ(b[at + 8], 3) << "IEEE float";
      // The rate is 4 bytes into the chunk's data, after the format tag and the channel count: 8 +
      // 4 = 12 from the chunk's start.
      wav.rateHz = le32(b, at + 12);
    } else if (id == "fact") {
      factFrames = le32(b, at + 8);
    } else if (id == "data") {
      // Equality here also means that the data chunk has to be the last one in the file.
      EXPECT_EQ(size_t(size), b.size() - at - 8) << "data size";
      // Clamped to what the file holds, so a wrong size is reported above without the loop reading
      // past the end. A frame is 8 bytes, one float for each of two channels.
      const size_t frames = std::min<size_t>(size, b.size() - at - 8) / 8;
      wav.left.resize(frames);
      wav.right.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        std::memcpy(&wav.left[i], b.data() + at + 8 + i * 8, 4);
        std::memcpy(&wav.right[i], b.data() + at + 12 + i * 8, 4);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  // The count stays 0 unless a fact chunk comes before the data, so leaving it out or placing it
  // later fails for any wav that has frames.
  EXPECT_EQ(factFrames, wav.left.size()) << "fact frame count";
  return wav;
}

// 16-bit stereo FLAC of the given samples (interleaved), encoded by the flac tool.
std::filesystem::path encodeSamples(const std::filesystem::path& dir, const std::string& name,
                                    const std::vector<int16_t>& samples, uint32_t rateHz) {
  const auto raw = dir / (name + ".raw"), flac = dir / (name + ".flac");
  // The stream is a temporary, closed at the end of this statement, so the samples are on disk
  // before the flac tool opens the file.
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
  EXPECT_EQ(run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=" +
                std::to_string(rateHz) + " -o '" + flac.string() + "' '" + raw.string() + "'"),
            0);
  return flac;
}

// A tone over a DC offset: never near zero, so a gap of silence shows.
std::vector<int16_t> offsetTone(size_t frames, double toneHz, uint32_t rateHz) {
  std::vector<int16_t> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    // The values run from 2192 to 14192, or about 0.067 to 0.433 of full scale, well clear of the
    // 0.02 that the silence check uses.
    const double v = 8192.0 + 6000.0 * std::sin(2 * M_PI * toneHz * double(i) / rateHz);
    s[i * 2] = s[i * 2 + 1] = int16_t(std::lround(v));
  }
  return s;
}

// Upward crossings of the mean per second, over [begin, end) of a channel.
double toneHz(const std::vector<float>& x, size_t begin, size_t end, uint32_t rateHz) {
  // Counts whole periods between the first and last crossing, so partial periods at the edges do
  // not bias the result: 11 crossings spanning 480 samples at 48000 Hz give 10 * 48000 / 480 =
  // 1000 Hz. Fewer than two crossings give 0. The range must not be empty.
  double mean = 0;
  for (size_t i = begin; i < end; ++i) mean += x[i];
  mean /= double(end - begin);
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (x[i - 1] < mean && x[i] >= mean) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  }
  return crossings > 1 ? double(crossings - 1) * rateHz / double(last - first) : 0;
}

// The longest run of samples within ±limit of zero.
size_t longestQuietRun(const std::vector<float>& x, float limit) {
  size_t longest = 0, run = 0;
  for (float v : x) {
    run = std::fabs(v) < limit ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

class EngineCliRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
    ASSERT_TRUE(std::filesystem::exists(kRenderCli)) << "build the engine-cli target first";
    dir = testsupport::makeTempDir("render");
    out = dir / "out.wav";
  }
  // Only composes the arguments; runCli() executes them. Every render in a test writes the same
  // output file, so a result must be read before the next render replaces it.
  std::string render(const std::string& inputs, const std::string& options = "") {
    return "render --offline " + options + " " + inputs + " -o '" + out.string() + "'";
  }
  std::filesystem::path dir, out;
};

TEST_F(EngineCliRender, AnInputShorterThanItsHeaderSaysEndsTheRenderWithWhatItRendered) {
  const size_t frames = 30000;
  const auto tone = offsetTone(frames, 440, 44100);
  const auto flac = encodeSamples(dir, "short", tone, 44100);
  // STREAMINFO promises 20000 frames more than the stream holds (total samples: the low 36 bits
  // of bytes 21-25 of the file).
  std::vector<uint8_t> bytes = testsupport::readBytes(flac);
  const uint64_t promised = frames + 20000;
  // The upper four bits of byte 21 belong to the field before the count and are preserved. The
  // promised 50000 is 0xC350, so bytes 24 and 25 become 0xC3 and 0x50 and the rest of the count is
  // zero.
  bytes[21] = uint8_t((bytes[21] & 0xF0) | (promised >> 32));
  for (int i = 0; i < 4; ++i) bytes[22 + i] = uint8_t(promised >> (24 - 8 * i));
  std::ofstream(flac, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  const RenderRun r = runCli(render("'" + flac.string() + "'"));
  EXPECT_NE(r.status, 124) << "the render hung";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.stderrText), 1u) << r.stderrText;
  const FloatWav wav = readFloatWav(out);
  // Exactly the frames present: the output must not be filled up to the promised 50000.
  ASSERT_EQ(wav.left.size(), frames);
  // Dividing a 16-bit value by 32768 is exact in a float, so the samples can be compared for
  // equality.
  for (size_t i = 0; i < frames; ++i) ASSERT_EQ(wav.left[i], float(tone[i * 2]) / 32768.0f) << "frame " << i;
}

TEST_F(EngineCliRender, AStreamOfUnknownLengthRendersToItsEnd) {
  const auto f = encodeFlac({"nolength", 16, 2, 48000, 23456, "", true}, dir);
  const RenderRun r = runCli(render("'" + f.path.string() + "'"));
  ASSERT_EQ(r.status, 0) << r.stderrText;
  const FloatWav wav = readFloatWav(out);
  EXPECT_EQ(wav.rateHz, 48000u);
  // The length has to come from decoding to the end, and a lost or padded last block would change
  // it.
  ASSERT_EQ(wav.left.size(), 23456u);
  for (size_t i = 0; i < wav.left.size(); ++i) {
    ASSERT_EQ(wav.left[i], float(f.samples[i * 2]) / 32768.0f) << "frame " << i;
    ASSERT_EQ(wav.right[i], float(f.samples[i * 2 + 1]) / 32768.0f) << "frame " << i;
  }
}

TEST_F(EngineCliRender, QueuesOfMixedRatesRenderAtOneRateWithoutGapsOrLostTails) {
  struct Case {
    std::string options;
    uint32_t firstRateHz, secondRateHz, outputRateHz;
  };
  // Without options the output takes the first input's rate. In the last case it is 96000, twice
  // the first rate, so both inputs are converted.
  for (const Case& c : {Case{"", 48000, 44100, 48000}, Case{"", 96000, 44100, 96000},
                        Case{"--upsampling 1 --rate-list 96000,48000,44100", 48000, 44100, 96000}}) {
    SCOPED_TRACE(c.options + " " + std::to_string(c.firstRateHz) + " then " + std::to_string(c.secondRateHz));
    // The 7 extra frames make the second length convert to a fraction: 26467 frames at 44100 Hz
    // are 28807.6 at 48000, so 28808 are expected, after 28800 from the first input.
    const size_t firstFrames = c.firstRateHz * 6 / 10, secondFrames = c.secondRateHz * 6 / 10 + 7;
    const auto a = encodeSamples(dir, "a", offsetTone(firstFrames, 1000, c.firstRateHz), c.firstRateHz);
    const auto b = encodeSamples(dir, "b", offsetTone(secondFrames, 1000, c.secondRateHz), c.secondRateHz);
    const RenderRun r = runCli(render("'" + a.string() + "' '" + b.string() + "'", c.options));
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const FloatWav wav = readFloatWav(out);
    EXPECT_EQ(wav.rateHz, c.outputRateHz);
    const size_t firstOut = size_t(std::llround(double(firstFrames) * c.outputRateHz / c.firstRateHz));
    const size_t secondOut = size_t(std::llround(double(secondFrames) * c.outputRateHz / c.secondRateHz));
    ASSERT_EQ(wav.left.size(), firstOut + secondOut);
    // Both parts play the same tone at the file's rate (not 8.8 % sharp).
    const size_t margin = c.outputRateHz / 20;
    EXPECT_NEAR(toneHz(wav.left, margin, firstOut - margin, c.outputRateHz), 1000.0, 2.0);
    EXPECT_NEAR(toneHz(wav.left, firstOut + margin, wav.left.size() - margin, c.outputRateHz), 1000.0, 2.0);
    // The signal never comes near zero: no silence at the join, and the tail is all there.
    EXPECT_LT(longestQuietRun(wav.left, 0.02f), 4u);
    // Sample-exact: the queue is each input rendered alone at the forced rate, one after the other.
    const auto joined = wav.left;
    std::vector<float> alone;
    // These renders overwrite the output file, which is why the joined samples were copied first.
    // The one-entry rate list makes each input come out at the queue's rate, even where it would
    // otherwise keep its own.
    for (const auto& input : {a, b}) {
      ASSERT_EQ(runCli(render("'" + input.string() + "'",
                              c.options + " --rate-list " + std::to_string(c.outputRateHz) + " --upsampling 1"))
                    .status,
                0);
      const FloatWav part = readFloatWav(out);
      alone.insert(alone.end(), part.left.begin(), part.left.end());
    }
    ASSERT_EQ(alone.size(), joined.size());
    for (size_t i = 0; i < joined.size(); ++i) ASSERT_EQ(joined[i], alone[i]) << "frame " << i;
  }
}

TEST_F(EngineCliRender, NineOneFrameInputsInsideOneCycleJoinSampleExactly) {
  std::vector<int16_t> expected;
  std::string inputs;
  // Extends the command line and the expected samples together, so the two cannot get out of
  // order.
  auto add = [&](const std::string& name, const std::vector<int16_t>& samples) {
    inputs += " '" + encodeSamples(dir, name, samples, 44100).string() + "'";
    expected.insert(expected.end(), samples.begin(), samples.end());
  };
  add("head", offsetTone(3000, 300, 44100));
  // Each input is a single frame with its own value and opposite signs in the channels, such as
  // 3000 and -3000 for the third, so a dropped, repeated or reordered frame shows, and so do
  // swapped channels.
  for (int i = 1; i <= 9; ++i) add("one" + std::to_string(i), {int16_t(i * 1000), int16_t(-i * 1000)});
  add("tail", offsetTone(3000, 500, 44100));
  const RenderRun r = runCli(render(inputs));
  ASSERT_EQ(r.status, 0) << r.stderrText;
  const FloatWav wav = readFloatWav(out);
  ASSERT_EQ(wav.left.size(), expected.size() / 2);
  for (size_t i = 0; i < wav.left.size(); ++i) {
    ASSERT_EQ(wav.left[i], float(expected[i * 2]) / 32768.0f) << "frame " << i;
    ASSERT_EQ(wav.right[i], float(expected[i * 2 + 1]) / 32768.0f) << "frame " << i;
  }
}

TEST_F(EngineCliRender, BrokenAndUnusableInputsEndInOneLineWithAnErrorStatus) {
  // A stream damaged in the middle: what was decoded before the damage is kept.
  const auto f = encodeFlac({"damaged", 16, 2, 44100, 44100, ""}, dir);
  std::vector<uint8_t> bytes = testsupport::readBytes(f.path);
  // Inverting the bits changes every one of the 40 bytes, whatever the encoder put there.
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 40; ++i) bytes[i] ^= 0xFF;
  const auto cut = dir / "damaged.flac";
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const auto fifo = dir / "fifo.flac";
  ASSERT_EQ(run("mkfifo '" + fifo.string() + "'"), 0);
  struct Case {
    std::string args;
    std::vector<std::string> says;  // one of these
  };
  // The order matters: the first render writes the output that is examined after the loop. The
  // later FIFO render names the same file, so it must be refused without touching what is already
  // there.
  for (const Case& c : {Case{render("'" + cut.string() + "'"), {"cannot decode"}},
                        Case{"play --device null '" + cut.string() + "'", {"cannot decode"}},
                        Case{render("'" + fifo.string() + "'"), {"not a regular file"}},
                        Case{"play --device null '" + fifo.string() + "'", {"not a regular file"}}}) {
    SCOPED_TRACE(c.args);
    const RenderRun r = runCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.stderrText), 1u) << r.stderrText;
    EXPECT_TRUE(std::any_of(c.says.begin(), c.says.end(),
                            [&](const std::string& s) { return r.stderrText.find(s) != std::string::npos; }))
        << r.stderrText;
  }
  // The blocks before the damaged one (it lies past frame 16384) are in the file as decoded.
  const FloatWav kept = readFloatWav(out);
  // A lower bound, because how far decoding gets depends on where the middle byte of the encoded
  // file falls.
  ASSERT_GE(kept.left.size(), 16384u);
  for (size_t i = 0; i < 16384; ++i) ASSERT_EQ(kept.left[i], float(f.samples[i * 2]) / 32768.0f) << i;
}

}  // namespace
