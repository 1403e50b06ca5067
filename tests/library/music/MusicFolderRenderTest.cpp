// Songs of the Music folder play by the URL their items give: engine-cli renders a FLAC and a
// WAV file offline (their folder and names hold spaces, "&", "#" and "%"), sample for sample
// what the ffmpeg tool decodes from the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "library/metadata/MetaDataTestSupport.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace musictest {
namespace {

const std::string kEngineCli = std::string(testsupport::binaryDir()) + "/tools/engine-cli/engine-cli";

using testsupport::readFloats;

// Each fixture is tagged with its own relative path as title, so the second loop can trace an item
// back to its file whatever order the query returns.
TEST_F(MusicFolderTest, ASongPlaysByTheURLItsItemGives) {
  REQUIRE_FFMPEG_TOOLS();
  ASSERT_TRUE(fs::exists(kEngineCli)) << "build the engine-cli target first";
  // FLAC through the FLAC decoder, WAV through the system decoders.
  struct Case {
    const char* fixture;
    const char* codec;
    const char* relativePath;
  };
  const Case cases[] = {
      {"music-render.flac", "-c:a flac -sample_fmt s16", "Live & Loud/01 tone #1.flac"},
      {"music-render.wav", "-c:a pcm_s24le", "Live & Loud/02 tone 100%.wav"},
  };
  for (const Case& c : cases) {
    const fs::path tone = metadatatest::ffmpegFixture(
        c.fixture, metadatatest::toneInput(44100, 1.5) + " " + c.codec + " -metadata title='" + c.relativePath + "'");
    ASSERT_FALSE(tone.empty());
    // Both cases share one parent folder; on the second pass it already exists, which
    // create_directories accepts.
    fs::create_directories(music(c.relativePath).parent_path());
    fs::copy_file(tone, music(c.relativePath));
  }
  // The scan has to follow the copies, since the query below reads what the library holds.
  ASSERT_TRUE(library->reload().completed());

  iTunesMediaQuery query(*library);
  ASSERT_TRUE(query.loadSongsWithFilter({}));
  ASSERT_EQ(query.mediaItemCount(), 2u);
  for (uint64_t i = 0; i < query.mediaItemCount(); ++i) {
    const auto item = query.mediaItemAtIndex(i);
    SCOPED_TRACE(*item->title());
    const platform::Url url = item->assetURL();
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "file");
    // Compares the decoded path, so "#1" and "100%" must survive the trip through the URL's
    // escaping.
    EXPECT_EQ(url.filePath(), music(*item->title()));

    const fs::path out = testsupport::makeTempDir("render") / "out.f32";
    // Starts as a failure, so a status that is never written cannot pass for exit code 0.
    int status = -1;
    // The single quotes keep the shell from acting on "&", "#" or spaces; 2>&1 brings error output
    // into the log shown on failure.
    const std::string log = testsupport::capture("'" + kEngineCli + "' render --offline --rate-list 44100 '" +
                                                     url.string() + "' -o '" + out.string() + "' 2>&1",
                                                 &status);
    ASSERT_EQ(status, 0) << log;
    const fs::path reference = out.parent_path() / "reference.f32";
    // ffmpeg gets the plain path, not the URL, and writes headerless 32-bit floats at the file's
    // own rate.
    ASSERT_EQ(metadatatest::run("ffmpeg -nostdin -v error -y -i '" + url.filePath().string() +
                                "' -f f32le -c:a pcm_f32le '" + reference.string() + "'"),
              0);
    const std::vector<float> rendered = readFloats(out);
    const std::vector<float> expected = readFloats(reference);
    // Equal sizes also keep rendered[k] in range below.
    ASSERT_EQ(rendered.size(), expected.size());
    // Two empty or cut-off outputs would match too; 88200 floats are one second of stereo at 44100
    // Hz.
    ASSERT_GT(expected.size(), 44100u * 2);
    size_t differing = 0;
    // Exact comparison without tolerance; each mismatch adds 1, giving one total instead of a
    // failure per sample.
    for (size_t k = 0; k < expected.size(); ++k) differing += rendered[k] != expected[k];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
}  // namespace musictest
