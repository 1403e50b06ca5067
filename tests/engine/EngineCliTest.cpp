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

}  // namespace
