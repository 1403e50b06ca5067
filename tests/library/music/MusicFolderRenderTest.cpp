// A song of the Music folder plays by the URL its item gives: engine-cli renders it offline
// (the URL's folder and name hold a space, an "&" and a "#"), sample for sample what the
// ffmpeg tool decodes from the same file.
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

const std::string kEngineCli = std::string(ORVALO_BINARY_DIR) + "/tools/engine-cli/engine-cli";

std::vector<float> readFloats(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

TEST_F(MusicFolderTest, ASongPlaysByTheURLItsItemGives) {
  REQUIRE_FFMPEG_TOOLS();
  ASSERT_TRUE(fs::exists(kEngineCli)) << "build the engine-cli target first";
  const fs::path tone = metadatatest::ffmpegFixture(
      "music-render.flac", metadatatest::toneInput(44100, 1.5) + " -c:a flac -sample_fmt s16 -metadata title=Tone");
  ASSERT_FALSE(tone.empty());
  fs::create_directories(music("Live & Loud"));
  fs::copy_file(tone, music("Live & Loud/01 tone #1.flac"));
  ASSERT_TRUE(library->reload().completed());

  iTunesMediaQuery query(*library);
  ASSERT_TRUE(query.loadSongsWithFilter({}));
  ASSERT_EQ(query.mediaItemCount(), 1u);
  const platform::Url url = query.mediaItemAtIndex(0)->assetURL();
  ASSERT_TRUE(url.isValid());
  EXPECT_EQ(url.scheme(), "file");

  const fs::path out = testsupport::makeTempDir("render") / "out.f32";
  int status = -1;
  const std::string log = testsupport::capture("'" + kEngineCli + "' render --offline --rate-list 44100 '" +
                                                   url.string() + "' -o '" + out.string() + "' 2>&1",
                                               &status);
  ASSERT_EQ(status, 0) << log;
  const fs::path reference = out.parent_path() / "reference.f32";
  ASSERT_EQ(metadatatest::run("ffmpeg -nostdin -v error -y -i '" + music("Live & Loud/01 tone #1.flac").string() +
                              "' -f f32le -c:a pcm_f32le '" + reference.string() + "'"),
            0);
  const std::vector<float> rendered = readFloats(out);
  const std::vector<float> expected = readFloats(reference);
  ASSERT_EQ(rendered.size(), expected.size());
  ASSERT_GT(expected.size(), 44100u * 2);
  size_t differing = 0;
  for (size_t i = 0; i < expected.size(); ++i) differing += rendered[i] != expected[i];
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace musictest
