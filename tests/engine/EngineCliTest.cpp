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

const std::string kCli = std::string(ORVALO_BINARY_DIR) + "/tools/engine-cli/engine-cli";

std::vector<uint8_t> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct CliResult {
  int status;
  std::string stderrText;
};

CliResult cli(const std::string& args) {
  const auto err = testsupport::testHome() / "cli-stderr.txt";
  const int status = run(kCli + " " + args + " 2> '" + err.string() + "'");
  auto bytes = slurp(err);
  return {status, std::string(bytes.begin(), bytes.end())};
}

class EngineCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build the engine-cli target first";
    dir = testsupport::makeTempDir("cli");
  }
  std::filesystem::path dir;
};

TEST_F(EngineCli, IntOutputEqualsTheFlacToolsRawOutput) {
  for (uint32_t bits : {8u, 16u, 24u}) {
    SCOPED_TRACE(bits);
    auto f = encodeFlac({"cli" + std::to_string(bits), bits, 2, 48000, 20000, ""}, dir);
    const auto ref = dir / "ref.raw", out = dir / "out.raw";
    ASSERT_EQ(run("flac -d -s -f --force-raw-format --endian=little --sign=signed -o '" + ref.string() + "' '" +
                  f.path.string() + "'"),
              0);
    ASSERT_EQ(cli("decode --int '" + f.path.string() + "' -o '" + out.string() + "'").status, 0);
    EXPECT_EQ(slurp(out), slurp(ref));
    EXPECT_EQ(slurp(out), f.rawBytes());
  }
}

TEST_F(EngineCli, OddDepthsComeOutRightJustified) {
  auto f = encodeFlac({"cli12", 12, 3, 44100, 9000, ""}, dir);
  const auto out = dir / "out.raw";
  ASSERT_EQ(cli("decode --int '" + f.path.string() + "' -o '" + out.string() + "'").status, 0);
  EXPECT_EQ(slurp(out), f.rawBytes());
}

TEST_F(EngineCli, FloatOutputIsTheSampleOverFullScale) {
  auto f = encodeFlac({"clif", 24, 2, 96000, 9000, ""}, dir);
  const auto out = dir / "out.f32";
  ASSERT_EQ(cli("decode --f32 " + platform::Url::fileUrl(f.path).string() + " -o '" + out.string() + "'").status, 0);
  auto bytes = slurp(out);
  ASSERT_EQ(bytes.size(), f.samples.size() * 4);
  for (size_t i = 0; i < f.samples.size(); ++i) {
    float v;
    std::memcpy(&v, bytes.data() + i * 4, 4);
    ASSERT_EQ(v, float(std::ldexp(double(f.samples[i]), -23))) << "sample " << i;
  }
}

TEST_F(EngineCli, SeekStartsAtTheSampleOfTheTime) {
  auto f = encodeFlac({"clis", 16, 2, 44100, 44100, ""}, dir);
  const auto out = dir / "out.raw";
  ASSERT_EQ(cli("decode --int --seek 250 '" + f.path.string() + "' -o '" + out.string() + "'").status, 0);
  EXPECT_EQ(slurp(out), f.rawBytes(11025));
}

TEST_F(EngineCli, FailuresEndWithOneLineAndAnErrorStatus) {
  std::ofstream(dir / "text.flac") << "no audio here";
  std::ofstream(dir / "song.xyz") << "no audio here";
  const std::string out = " -o '" + (dir / "out.raw").string() + "'";
  for (const std::string& args : {"decode --int '" + (dir / "missing.flac").string() + "'" + out,
                                  "decode '" + (dir / "text.flac").string() + "'" + out,
                                  "decode '" + (dir / "song.xyz").string() + "'" + out,
                                  "decode --seek -5 '" + (dir / "text.flac").string() + "'" + out,
                                  "decode --int 'storage://card/a.flac'" + out}) {
    SCOPED_TRACE(args);
    CliResult r = cli(args);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.stderrText.empty());
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  }
}

// --- decode: streams that end in an error -----------------------------------------------------

TEST_F(EngineCli, DecodeOfABrokenStreamFailsInOneLineAndKeepsWhatItWrote) {
  auto f = encodeFlac({"clibroken", 16, 2, 44100, 40000, "-b 4096"}, dir);
  const auto frames = frameBytes(f.path);
  ASSERT_EQ(frames.size(), 10u);
  const auto good = readFile(f.path);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t framesKept;
  };
  auto mono = good;
  patchStreamInfo(mono, {0, 1, 0});
  const Case cases[] = {
      {"cut", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(frames[5].begin + 300)), 5 * 4096},
      {"cut_in_first_frame", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(frames[0].begin + 50)), 0},
      {"mono_header", mono, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = dir / (c.name + ".flac"), out = dir / (c.name + ".raw");
    writeFile(input, c.bytes);
    CliResult r = cli("decode --int '" + input.string() + "' -o '" + out.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
    const auto expected = f.rawBytes();
    EXPECT_TRUE(slurp(out) == std::vector<uint8_t>(expected.begin(), expected.begin() + std::ptrdiff_t(c.framesKept * 4)));
  }
}

TEST_F(EngineCli, DecodeRefusesAFifoWithoutWaitingForAWriter) {
  const auto fifo = dir / "pipe.flac";
  ASSERT_EQ(run("mkfifo '" + fifo.string() + "'"), 0);
  // `timeout` ends a decode that waits in the open (status 124), which then fails here.
  const auto err = dir / "fifo-stderr.txt";
  const int status = run("timeout 20 " + kCli + " decode '" + fifo.string() + "' -o '" + (dir / "out.raw").string() +
                         "' 2> '" + err.string() + "'");
  const auto errBytes = slurp(err);
  const CliResult r{status, std::string(errBytes.begin(), errBytes.end())};
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("not a regular file"), std::string::npos) << r.stderrText;
}

}  // namespace
