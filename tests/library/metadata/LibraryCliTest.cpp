// library-cli tags, run as a developer would: its JSON against the files' known tags and
// properties, and its one-line failures.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "library/metadata/MetaDataTestSupport.h"
#include "library/metadata/TagFixtures.h"
#include "library/LibraryCliSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace metadatatest;

namespace {

using librarytest::cli;
using librarytest::CliResult;
using librarytest::kCli;

// Gives a test its own temporary directory and requires the built program. A failed assertion in
// SetUp keeps the test body from running.
class LibraryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kCli)) << "build the library-cli target first";
    dir = testsupport::makeTempDir("cli");
  }
  fs::path dir;
};

TEST_F(LibraryCli, TagsPrintsWhatTheReaderGives) {
  REQUIRE_FFMPEG_TOOLS();
  const fs::path png = pngPicture(40, 30);
  // Covers several conversions at once: quotes and an accent that must survive JSON, a track
  // number with a total, a 24-bit depth and a picture of known size.
  const fs::path m4a = ffmpegFixture(
      "cli.m4a", toneInput(48000, 1) + " -i '" + png.string() +
                     "' -map 0:a -map 1:v -c:a alac -sample_fmt s32p -c:v copy -disposition:v attached_pic "
                     "-metadata title='Caf\xc3\xa9 \"Song\"' -metadata track=7/10 -metadata genre=Ambient");
  ASSERT_FALSE(m4a.empty());

  CliResult result = cli("tags '" + m4a.string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.err.empty());
  // Parsing with exceptions switched off turns bad output into a value that is not an object, so
  // the next check fails and prints the output.
  nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(json.is_object()) << result.out;
  EXPECT_EQ(json["format"], "ALAC");
  EXPECT_EQ(json["audioFormat"], 2);
  EXPECT_EQ(json["samplingRate"], 48000);
  EXPECT_EQ(json["bitCount"], 24);
  EXPECT_EQ(json["channels"], 2);
  EXPECT_EQ(json["durationMilliSeconds"], 1000);
  // The bit depth sits in the top byte and the sampling rate in the low bits. The 64-bit type is
  // needed because a shift by 56 does not fit an int.
  EXPECT_EQ(json["samplingrateGroup"], (int64_t{24} << 56) + 48000);
  EXPECT_EQ(json["tags"]["title"], "Caf\xc3\xa9 \"Song\"");
  // The total after the slash is dropped here, although ID3Parser itself returns such a value
  // whole.
  EXPECT_EQ(json["tags"]["trackNumber"], "7");
  EXPECT_EQ(json["tags"]["genre"], "Ambient");
  // In this file a missing composer is null, whereas the untagged FLAC file below gives an empty
  // title.
  EXPECT_TRUE(json["tags"]["composer"].is_null());
  EXPECT_EQ(json["hasCoverArt"], true);
  EXPECT_EQ(json["coverArt"]["width"], 40);
  EXPECT_EQ(json["coverArt"]["height"], 30);

  result = cli("tags --no-picture '" + m4a.string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  json = nlohmann::json::parse(result.out, nullptr, false);
  // Leaving out the picture must not change the answer to whether there is one.
  EXPECT_EQ(json["hasCoverArt"], true);
  EXPECT_TRUE(json["coverArt"].is_null());

  // A URL works as well as a path.
  result = cli("tags 'file://" + platform::percentEncode(m4a.string()) + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::json::parse(result.out, nullptr, false)["format"], "ALAC");
}

TEST_F(LibraryCli, FlacWithoutTagsGivesEmptyTexts) {
  using namespace tagfixtures;
  // Twice 44100 samples at 44100 Hz last 2000 ms. The stream info block is the file's single
  // block, so there are no comments to read.
  writeFile(dir / "bare.flac", flacFile({{0, flacStreamInfo(44100, 2, 16, 44100 * 2)}}));
  const CliResult result = cli("tags '" + (dir / "bare.flac").string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_EQ(json["format"], "FLAC");
  EXPECT_EQ(json["durationMilliSeconds"], 2000);
  EXPECT_EQ(json["tags"]["title"], "");
  EXPECT_EQ(json["hasCoverArt"], false);
}

TEST_F(LibraryCli, UnreadableFilesFailWithOneLine) {
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // program starts.
  std::ofstream(dir / "junk.mp3") << "junk";
  for (const std::string& input :
       {(dir / "junk.mp3").string(), (dir / "missing.wav").string(), (dir / "x.m4p").string(),
        std::string("storage:///nothing-registered.m4a"), std::string("applemusic:///e30=")}) {
    SCOPED_TRACE(input);
    const CliResult result = cli("tags '" + input + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.empty());
    ASSERT_FALSE(result.err.empty());
    // The first newline must also be the last character, which means exactly one complete line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
  // Wrong usage exits with 2, apart from the 1 for a file that cannot be read.
  EXPECT_EQ(cli("tags").status, 2);
  EXPECT_EQ(cli("tags a b").status, 2);
  EXPECT_EQ(cli("frobnicate x").status, 2);
}

}  // namespace
