// The sound settings through the whole output graph, driven by `engine-cli render --offline` as a
// developer would: the settings go through the player's records into the engine, the source is a
// 24-bit FLAC of a generated signal, and the rendered float output is compared with sox's equaliser,
// with the source itself, and with the volume, balance and spectrum levels the graph promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/FlacTestSupport.h"
#include "engine/graph/OvAudioMixer.h"
#include "support/TestSupport.h"

namespace {

const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/engine-cli/engine-cli";
constexpr double kFullScale24 = 8388608.0;  // 2^23

struct Stereo {
  std::vector<float> left, right;
};

// Splits a raw file of interleaved stereo floats, in the machine's own byte order, into two
// channels. Bytes beyond the last whole float are dropped by the division, and an unpaired last
// sample by the loop condition.
Stereo readInterleavedF32(const std::filesystem::path& path) {
  const auto bytes = testsupport::readBytes(path);
  std::vector<float> samples(bytes.size() / 4);
  // Copying the bytes avoids reading floats through a byte pointer that may not be aligned for
  // them.
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  Stereo s;
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    s.left.push_back(samples[i]);
    s.right.push_back(samples[i + 1]);
  }
  return s;
}

double rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  // The lower limit of 1 makes an empty vector read 0 instead of dividing zero by zero.
  return std::sqrt(sum / double(std::max<size_t>(x.size(), 1)));
}

// A generated stereo source written as 24-bit FLAC, with its samples kept as integers.
struct Source {
  std::filesystem::path path;
  uint32_t rate = 44100;
  std::vector<int32_t> left, right;
  // The conversion is exact: a 24-bit integer fits a float's significand and the divisor is a
  // power of two. Tests can therefore compare rendered samples with it for equality.
  float sample(uint32_t channel, size_t i) const { return float((channel ? right : left)[i] / kFullScale24); }
};

// Writes the samples as packed 24-bit little-endian frames and has the flac tool encode them. Both
// channels must have the same length, since the loop runs over the left one. A failed encode is
// recorded as a test failure, but the function still returns.
Source encode(const std::filesystem::path& dir, const std::string& name, uint32_t rate, std::vector<int32_t> left,
              std::vector<int32_t> right) {
  Source s{dir / (name + ".flac"), rate, std::move(left), std::move(right)};
  const auto raw = dir / (name + ".raw");
  {
    // The stream lives in its own scope so that it is flushed and closed before flac reads the
    // file.
    std::ofstream out(raw, std::ios::binary);
    for (size_t i = 0; i < s.left.size(); ++i) {
      for (int32_t v : {s.left[i], s.right[i]}) {
        // Lowest byte first, as the flac options state. Masking keeps the two's complement pattern
        // of negative values: -1 becomes FF FF FF.
        const char b[3] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF)};
        out.write(b, 3);
      }
    }
  }
  const int status = flactest::run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=24 "
                                   "--sample-rate=" + std::to_string(rate) + " -o '" + s.path.string() + "' '" +
                                   raw.string() + "'");
  EXPECT_EQ(status, 0) << "flac could not encode " << name;
  return s;
}

// Independent pseudo-random noise per channel at about −20 dBFS (a fixed seed: the same every run).
Source noise(const std::filesystem::path& dir, uint32_t rate, size_t frames) {
  // The shift-and-xor generator needs a nonzero start, because a state of zero would stay zero.
  uint32_t state = 0x2545F491u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The remainder runs from 0 to 1677720, so the result is symmetric, from -838860 to 838860. It
    // is taken while the value is still unsigned, which keeps it from being negative.
    return int32_t(state % 1677721u) - 838860;  // ±0.1 full scale
  };
  std::vector<int32_t> l(frames), r(frames);
  for (size_t i = 0; i < frames; ++i) {
    // Both channels draw in turn from one sequence, so they differ and a swap of the sides would
    // show.
    l[i] = next();
    r[i] = next();
  }
  // The file name depends only on the rate. A second call with the same rate and directory
  // overwrites the first file, which flac accepts because of -f.
  return encode(dir, "noise" + std::to_string(rate), rate, std::move(l), std::move(r));
}

struct CliResult {
  int status;
  std::string out, err;
};

// Runs the tool through the shell and captures both streams in two fixed files, which each call
// overwrites and reads back at once. The arguments are pasted in as they are, so callers must
// quote paths themselves.
CliResult cli(const std::string& args) {
  const auto out = testsupport::testHome() / "cli-stdout.txt";
  const auto err = testsupport::testHome() / "cli-stderr.txt";
  const int status = flactest::run(kCli + " " + args + " > '" + out.string() + "' 2> '" + err.string() + "'");
  const auto o = testsupport::readBytes(out), e = testsupport::readBytes(err);
  return {status, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

class SoundThroughGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running. Each test here needs flac to make
    // its source.
    if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build the engine-cli target first";
    dir = testsupport::makeTempDir("sound");
  }
  // Renders the source with the options; the output as float samples.
  Stereo render(const Source& source, const std::string& options) {
    // Every render in a test writes to this same file, so the samples are read into memory before
    // returning and earlier results stay valid.
    const auto out = dir / "out.f32";
    // The options stay unquoted so that the shell splits them into separate arguments.
    const CliResult r = cli("render --offline " + options + " '" + source.path.string() + "' -o '" + out.string() + "'");
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    Stereo s = readInterleavedF32(out);
    // An offline render must give exactly one output frame per source frame, with nothing dropped
    // or padded.
    EXPECT_EQ(s.left.size(), source.left.size()) << options;
    return s;
  }
  std::filesystem::path dir;
};

// Feeds the same noise to the engine and to sox with the same bands, and compares the two float
// outputs sample by sample.
TEST_F(SoundThroughGraph, EqualiserMatchesSoxWithinMinus100dBFS) {
  if (!testsupport::haveProgram("sox")) GTEST_SKIP() << "sox not installed";
  struct Band {
    double hz, db, octaves;
  };
  struct Case {
    const char* name;
    uint32_t rate;
    std::vector<Band> bands;
    double globalGainDb = 0;
  };
  const std::vector<Case> cases = {
      {"one band", 44100, {{1000, 6, 1.0}}},
      {"one narrow cut at 96 kHz", 96000, {{3150, -12, 0.3}}},
      {"one band and a global gain", 48000, {{250, 9, 2.0}}, -7.5},
      {"ten bands",
       44100,
       {{31.5, 4, 1}, {63, -3, 1}, {125, 5, 1}, {250, -6, 1}, {500, 2, 1},
        {1000, -4, 1}, {2000, 3, 1}, {4000, -5, 1}, {8000, 6, 1}, {16000, -2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rate is also passed as the frame count, which makes one second of noise.
    const Source source = noise(dir, c.rate, c.rate);
    std::string eq, sox;
    for (const auto& b : c.bands) {
      std::ostringstream o;
      o.precision(9);
      // One band is written in two notations whose order differs: 1000 Hz, 6 dB, 1 octave becomes
      // "1000:6:1" for the engine and "equalizer 1000 1o 6" for sox.
      o << (eq.empty() ? "" : ",") << b.hz << ":" << b.db << ":" << b.octaves;
      eq += o.str();
      std::ostringstream e;
      e.precision(9);
      e << " equalizer " << b.hz << " " << b.octaves << "o " << b.db;
      sox += e.str();
    }
    std::string gain;
    // With no global gain the option is left out on both sides, so that case runs the bands alone.
    if (c.globalGainDb != 0) {
      std::ostringstream g;
      g << c.globalGainDb;
      gain = " --eq-gain " + g.str();
      sox += " gain " + g.str();
    }
    const Stereo ours = render(source, "--eq " + eq + gain);
    const auto refPath = dir / "ref.f32";
    // -D turns off sox's dither, which would otherwise add noise to the reference, and the 32-bit
    // float output avoids rounding to integers.
    ASSERT_EQ(flactest::run("sox -D -V1 '" + source.path.string() + "' -e floating-point -b 32 -t raw '" +
                            refPath.string() + "'" + sox),
              0);
    const Stereo ref = readInterleavedF32(refPath);
    ASSERT_EQ(ours.left.size(), ref.left.size());
    double worst = 0;
    for (size_t i = 0; i < ref.left.size(); ++i) {
      worst = std::max({worst, std::abs(double(ours.left[i]) - ref.left[i]), std::abs(double(ours.right[i]) - ref.right[i])});
    }
    // -100 dB allows a largest deviation of 1e-5 of full scale on either channel. The tiny addend
    // keeps the logarithm finite when both outputs are identical.
    EXPECT_LT(20 * std::log10(worst + 1e-30), -100.0);
    // The equaliser did act: the output is not the source.
    EXPECT_GT(std::abs(ours.left[c.rate / 2] - source.sample(0, c.rate / 2)), 1e-6f);
  }
}

TEST_F(SoundThroughGraph, NeutralSettingsAreBitTransparentAndSilentModeOutputsZeros) {
  const Source source = noise(dir, 48000, 30000);
  // EQ off, volume 1, balance 0; and the equaliser on with only a 0 dB band and centred balance.
  for (const std::string options : {"", "--volume 1", "--eq 1000:0:1 --balance 0 --eq-gain 0"}) {
    SCOPED_TRACE(options);
    const Stereo out = render(source, options);
    ASSERT_EQ(out.left.size(), source.left.size());
    size_t differing = 0;
    for (size_t i = 0; i < out.left.size(); ++i) {
      // Compares for equality without a tolerance, so a single altered bit in a nonzero sample
      // counts. Each comparison adds 0 or 1.
      differing += out.left[i] != source.sample(0, i);
      differing += out.right[i] != source.sample(1, i);
    }
    EXPECT_EQ(differing, 0u);
  }
  // The later options switch on the equaliser, or the surround stage with reverb, to show that
  // silence wins over both.
  for (const std::string options : {"--silent", "--silent --eq 1000:6:1 --volume 1", "--silent --surround 4 --reverb-blend 50"}) {
    SCOPED_TRACE(options);
    const Stereo out = render(source, options);
    ASSERT_EQ(out.left.size(), source.left.size());
    EXPECT_EQ(std::count(out.left.begin(), out.left.end(), 0.0f), ptrdiff_t(out.left.size()));
    EXPECT_EQ(std::count(out.right.begin(), out.right.end(), 0.0f), ptrdiff_t(out.right.size()));
  }
}

TEST_F(SoundThroughGraph, VolumeAndBalanceLawsPerLayout) {
  const Source source = noise(dir, 44100, 44100);
  // Measures the source through the same float conversion as the output, so the level checks below
  // compare like with like.
  const double inLeft = rms([&] {
    std::vector<float> v;
    for (size_t i = 0; i < source.left.size(); ++i) v.push_back(source.sample(0, i));
    return v;
  }());
  const double inRight = rms([&] {
    std::vector<float> v;
    for (size_t i = 0; i < source.right.size(); ++i) v.push_back(source.sample(1, i));
    return v;
  }());
  // Multichannel layout: linear volume; the balance leaves the near side at unity and scales the far
  // side by 1 − |b|. The balance rides on the equaliser settings (a 0 dB band keeps it neutral).
  struct Row {
    float volume, balance;
    double left, right;  // gain per side
  };
  // Each expected gain is the volume times the balance factor of that side. Volume 0.25 with
  // balance 1 leaves the right side at 0.25 and scales the left by 1 - 1 = 0.
  const Row rows[] = {
      {1.0f, 0.0f, 1.0, 1.0},    {0.5f, 0.0f, 0.5, 0.5},   {0.0f, 0.0f, 0.0, 0.0},  {1.0f, -0.5f, 1.0, 0.5},
      {1.0f, 0.5f, 0.5, 1.0},    {0.25f, 1.0f, 0.0, 0.25}, {0.8f, -1.0f, 0.8, 0.0}, {1.0f, 0.25f, 0.75, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "volume " << row.volume << " balance " << row.balance);
    std::ostringstream options;
    options << "--volume " << row.volume << " --eq 1000:0:1 --balance " << row.balance;
    const Stereo out = render(source, options.str());
    ASSERT_EQ(out.left.size(), source.left.size());
    double worst = 0;
    for (size_t i = 0; i < out.left.size(); ++i) {
      worst = std::max({worst, std::abs(out.left[i] - row.left * source.sample(0, i)),
                        std::abs(out.right[i] - row.right * source.sample(1, i))});
    }
    // Leaves room for float rounding only: 1e-7 is 140 dB below full scale.
    EXPECT_LT(worst, 1e-7);
    EXPECT_NEAR(rms(out.left), row.left * inLeft, 1e-6);
    EXPECT_NEAR(rms(out.right), row.right * inRight, 1e-6);
  }

  // Surround layout: the gain is 40·v − 40 dB relative to volume 1 (the reverb is off here).
  const Stereo unity = render(source, "--surround 0 --reverb-blend 0 --volume 1");
  const double unityLevel = rms(unity.left) + rms(unity.right);
  // The level is a divisor below, so a silent reference has to stop the test here.
  ASSERT_GT(unityLevel, 0.01);
  for (float volume : {0.75f, 0.5f, 0.25f}) {
    SCOPED_TRACE(volume);
    const Stereo out = render(source, "--surround 0 --reverb-blend 0 --volume " + std::to_string(volume));
    // Volume 0.5 should give 40 * 0.5 - 40 = -20 dB, a tenth of the level at volume 1.
    EXPECT_NEAR(20 * std::log10((rms(out.left) + rms(out.right)) / unityLevel), 40.0 * volume - 40.0, 0.05);
  }
  // The balance places the source by azimuth: hard left leaves the right side far quieter.
  const Stereo left = render(source, "--surround 0 --reverb-blend 0 --eq 1000:0:1 --balance -1");
  // A completely silent right side makes the ratio infinite, which passes too.
  EXPECT_GT(20 * std::log10(rms(left.left) / rms(left.right)), 10.0);
  EXPECT_NEAR(rms(unity.left), rms(unity.right), 0.02 * rms(unity.left));
}

TEST_F(SoundThroughGraph, SurroundRoomAndBlendReachTheStage) {
  const Source source = noise(dir, 44100, 22050);
  // The room is given by name in some runs and by number in another, so both forms of the option
  // are used.
  const Stereo dry = render(source, "--surround small-room --reverb-blend 0");
  const Stereo wetSmall = render(source, "--surround 0 --reverb-blend 100");
  const Stereo wetCathedral = render(source, "--surround Cathedral --reverb-blend 100");
  // Mean absolute difference of the left channels. The shorter length bounds the loop, and an
  // empty render reads 0.
  auto distance = [](const Stereo& a, const Stereo& b) {
    double sum = 0;
    for (size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i) sum += std::abs(a.left[i] - b.left[i]);
    return sum / double(std::max<size_t>(a.left.size(), 1));
  };
  // The first check shows that the blend has an effect and the second that the choice of room
  // does. The source peaks at 0.1, so 1e-3 is one percent of its peak.
  EXPECT_GT(distance(dry, wetSmall), 1e-3);
  EXPECT_GT(distance(wetSmall, wetCathedral), 1e-3);
}

TEST_F(SoundThroughGraph, SpectrumOfAFullScaleSinePeaksInItsBinAtThePinnedLevel) {
  // Bin 743 of the engine's 32768-point analysis at 44.1 kHz; two seconds fill its history.
  constexpr uint32_t kRate = 44100, kFftSize = 32768, kBin = 743;
  // About 999.95 Hz. Exactly 743 periods fit into one analysis frame, so the energy lands on a bin
  // centre and spreads only as far as the window spreads it.
  const double hz = double(kBin) * kRate / kFftSize;
  std::vector<int32_t> tone(2 * kRate);
  for (size_t i = 0; i < tone.size(); ++i) {
    // The peak is 8388607, the largest 24-bit value. One more would turn negative when cut to
    // three bytes.
    tone[i] = int32_t(std::lround((kFullScale24 - 1) * std::sin(2 * std::numbers::pi * hz * double(i) / kRate)));
  }
  const Source source = encode(dir, "sine", kRate, tone, tone);
  const auto out = dir / "out.f32";
  // Calls the tool directly instead of through render, because the spectrum table arrives on
  // standard output.
  const CliResult r = cli("render --offline --spectrum '" + source.path.string() + "' -o '" + out.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<double> levels;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    size_t k = 0;
    double frequency = 0;
    // Read as text first, since stream extraction into a double does not accept "-inf", the form
    // used for an empty bin.
    std::string level;
    fields >> k >> frequency >> level;
    // Rows must be numbered from 0 without gaps, so that an index into levels is a bin number.
    ASSERT_EQ(k, levels.size());
    levels.push_back(level == "-inf" ? -INFINITY : std::stod(level));
  }
  // A real transform of 32768 points has 32768 / 2 + 1 = 16385 bins, counting both DC and the
  // Nyquist frequency.
  ASSERT_EQ(levels.size(), kFftSize / 2 + 1);
  EXPECT_EQ(size_t(std::max_element(levels.begin(), levels.end()) - levels.begin()), kBin);
  // 20·ln√m with m = 4|X|/N reads 0 for a full-scale sine; the Hann window puts half of it in each
  // neighbour.
  EXPECT_NEAR(levels[kBin], 0.0, 0.01);
  // Half the magnitude reads 10 * ln 0.5 = -6.93 on this scale, which uses the natural logarithm
  // and so differs from ordinary decibels.
  EXPECT_NEAR(levels[kBin - 1], 10 * std::log(0.5), 0.05);
  EXPECT_NEAR(levels[kBin + 1], 10 * std::log(0.5), 0.05);
  EXPECT_LT(levels[kBin + 20], -40.0);
}

TEST_F(SoundThroughGraph, BadSoundSettingsEndWithOneLineAndAFailure) {
  const Source source = noise(dir, 44100, 4410);
  const std::string out = (dir / "bad.f32").string();
  // The list mixes wrong field counts, text in place of numbers, values out of range, unknown
  // rooms, and options given without the one they depend on, such as a balance without an
  // equaliser.
  for (const std::string options :
       {"--eq 1000:6", "--eq 1000:6:1:2", "--eq abc:6:1", "--eq 1000:40:1", "--eq 1000:6:0", "--eq-gain 3",
        "--balance 0.5", "--eq 1000:6:1 --balance 2", "--eq 1000:6:1 --balance nan", "--volume 1.5",
        "--surround attic", "--surround 13", "--reverb-blend 50", "--surround 1 --reverb-blend 101", "--upsampling 1.5", "--eq"}) {
    SCOPED_TRACE(options);
    const CliResult r = cli("render --offline " + options + " '" + source.path.string() + "' -o '" + out + "'");
    EXPECT_NE(r.status, 0);
    // Exactly one newline means one complete line of message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("engine-cli render: ", 0), 0u) << r.err;
  }
}

// The graph itself, pulled block by block through its generic output (no pump thread), for the
// switches whose effect shows over time.
struct GraphSource {
  // A test can set this to zero between pulls to feed silence while the graph keeps running.
  float amplitude = 0.5f;
  uint64_t frame = 0;
  // A static function with the object passed through refCon, because the graph takes a plain
  // function pointer. It returns 0 for success.
  static int32_t proc(void* refCon, uint32_t frames, OvAudioBufferList* list) {
    auto* self = static_cast<GraphSource*>(refCon);
    for (uint32_t c = 0; c < list->mNumberBuffers; ++c) {
      auto* out = static_cast<float*>(list->mBuffers[c].mData);
      for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t n = self->frame + i;
        // The remainder covers 0 to 65535, which maps to -1 up to just below 1 before scaling.
        // Frame 0 of channel 0 gives -32768 / 32768 * 0.5 = -0.5, and the channel term gives the
        // sides different signals.
        out[i] = self->amplitude * (float(int32_t((n * 7919 + c * 104729) % 65536) - 32768) / 32768.0f);
      }
    }
    // Advanced once, after all channels are filled, so both use the same frame numbers and the
    // signal continues across blocks.
    self->frame += frames;
    return 0;
  }
  // Hands out a pointer to this object, which must stay in place for as long as the graph may call
  // it.
  OvRenderCallbackStruct callback() { return {&GraphSource::proc, this}; }
};

class PulledGraph : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlock = 1024;
  void SetUp() override { mixer.setOfflineEnabled(true); }
  OvStreamDescription format() const {
    OvStreamDescription d;
    OvMakeFloatPlanarDescription(&d, 44100, 2);
    return d;
  }
  // Pulls frames through the output node.
  Stereo pull(uint32_t frames) {
    Stereo s;
    std::vector<float> l(kBlock), r(kBlock);
    auto list = OvAllocateAudioBufferList(2);
    // Pulls whole blocks only, so a count that is not a multiple of kBlock is rounded up: 1500
    // would return 2048 frames.
    for (uint32_t done = 0; done < frames; done += kBlock) {
      // One channel of 1024 * 4 = 4096 bytes. The entries are set again for each block, so nothing
      // a render call does to them carries into the next.
      list->mBuffers[0] = {1, kBlock * 4, l.data()};
      list->mBuffers[1] = {1, kBlock * 4, r.data()};
      EXPECT_EQ(mixer.outputUnit()->render(kBlock, list.get()), 0);
      s.left.insert(s.left.end(), l.begin(), l.end());
      s.right.insert(s.right.end(), r.begin(), r.end());
    }
    return s;
  }
  // One strong band, so the filters hold plenty of state while they run. Only the balance differs
  // between the tests.
  static OvEqualizer boost(float balance) {
    OvEqualizer eq;
    eq.setGain(0.0f);
    eq.setBalance(balance);
    const OvEqualizerBand band{0, 1000.0f, 12.0f, 1.0f};
    eq.setBands(&band, 1);
    return eq;
  }
  OvAudioMixer mixer;
  GraphSource source;
};

TEST_F(PulledGraph, EqualiserSwitchedOnAgainStartsFromRestNotFromItsOldState) {
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerModeMultichannel, format(), format()), 0);
  mixer.setEqualizer(boost(0.0f));
  mixer.setEqualizerEnabled(true, source.callback());
  // Eight blocks of signal fill the filters with state before they are switched off.
  pull(8 * kBlock);
  mixer.setEqualizerEnabled(false, source.callback());
  // The source goes silent only while the equaliser is off, so the filters cannot decay on silent
  // input first. The four blocks pulled next flush the old signal out of the rest of the graph.
  source.amplitude = 0.0f;
  pull(4 * kBlock);
  // Silence in, equaliser back on: whatever the filters held when they were switched off must not
  // ring out now.
  mixer.setEqualizerEnabled(true, source.callback());
  const Stereo out = pull(4 * kBlock);
  // Zeros are required from the very first frame, since even a faint decaying tail would fail the
  // count.
  EXPECT_EQ(std::count(out.left.begin(), out.left.end(), 0.0f), ptrdiff_t(out.left.size()));
  EXPECT_EQ(std::count(out.right.begin(), out.right.end(), 0.0f), ptrdiff_t(out.right.size()));
}

TEST_F(PulledGraph, RebuiltSurroundLayoutWithTheEqualiserOffIsCentred) {
  // Hard right in the surround layout, carried by the equaliser...
  ASSERT_EQ(mixer.rebuildGraph(source.callback(), {}, OvAudioMixerMode3D, format(), format()), 0);
  // The balance travels with the equaliser settings, so this is what places the source hard right.
  mixer.setEqualizer(boost(1.0f));
  mixer.setEqualizerEnabled(true, source.callback());
  // ...then the multichannel layout, where switching the equaliser off centres the balance...
  ASSERT_EQ(mixer.changeMode(source.callback(), {}, OvAudioMixerModeMultichannel), 0);
  mixer.setEqualizerEnabled(false, source.callback());
  EXPECT_EQ(mixer.balance(), 0.0f);
  // ...and back to the surround layout: still centred.
  ASSERT_EQ(mixer.changeMode(source.callback(), {}, OvAudioMixerMode3D), 0);
  const Stereo out = pull(16 * kBlock);
  // Drops the first 8 of the 16 blocks, so that the start-up after the layout change does not
  // affect the levels.
  const Stereo settled{std::vector<float>(out.left.begin() + 8 * kBlock, out.left.end()),
                       std::vector<float>(out.right.begin() + 8 * kBlock, out.right.end())};
  // Rules out a silent render, for which the ratio below would mean nothing.
  ASSERT_GT(rms(settled.left), 0.01);
  // A balance left over from the first layout would put the right side far above the left and miss
  // this 0.1 dB window.
  EXPECT_NEAR(20 * std::log10(rms(settled.left) / rms(settled.right)), 0.0, 0.1);
}

}  // namespace
