// The device-library export as a plain copy: which files are exported and with which extension
// (their container decides), the copy's bytes and name, a folder that cannot take it (the
// handler gets nothing), and the time-based name with its 24-hour hour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>

#include "library/metadata/MetaDataTestSupport.h"
#include "library/music/OviPodExporter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string contents(const fs::path& path) { return testsupport::readFile(path); }

// Runs an export and waits for its handler; nothing when it was not started.
std::optional<std::optional<platform::Url>> exportAndWait(const platform::Url& url, std::optional<fs::path> folder) {
  auto done = std::make_shared<std::promise<std::optional<platform::Url>>>();
  auto future = done->get_future();
  if (!OviPodExporter::exportAudioFile(url, folder, [done](std::optional<platform::Url> file) { done->set_value(file); }))
    return std::nullopt;
  EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
  return future.get();
}

TEST(OviPodExporter, CopiesSongsWhoseContainerGivesAnExtension) {
  REQUIRE_FFMPEG_TOOLS();
  struct Case {
    const char* name;
    const char* codec;
    std::optional<std::string> extension;
  };
  const Case cases[] = {
      {"export-alac.m4a", "-c:a alac", "m4a"},
      {"export-aac.m4a", "-c:a aac", "m4a"},
      {"export-tone.mp3", "-c:a libmp3lame", "mp3"},
      {"export-tone.wav", "-c:a pcm_s16le", "wav"},
      // Kinds a plain copy cannot give as one of the export's files.
      {"export-tone.flac", "-c:a flac", std::nullopt},
      {"export-tone.aiff", "-c:a pcm_s16be", std::nullopt},
      {"export-adts.aac", "-c:a aac", std::nullopt},
  };
  const fs::path folder = testsupport::makeTempDir("exports");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = metadatatest::ffmpegFixture(c.name, metadatatest::toneInput(44100, 0.5) + " " + c.codec);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(OviPodExporter::extensionForFile(source), c.extension);
    const auto result = exportAndWait(platform::Url::fileUrl(source), folder);
    if (!c.extension) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    const fs::path copy = (*result)->filePath();
    EXPECT_EQ(copy.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(copy.filename().string(),
                                 std::regex("[0-9]{8}_[0-9]{6}_[0-9]{3}(_[0-9]+)?\\." + *c.extension)))
        << copy;
    EXPECT_EQ(contents(copy), contents(source));
  }
  // Nothing but the copies is left in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 4u);
}

TEST(OviPodExporter, RefusesWhatIsNoSongFileAndReportsACopyThatFailed) {
  const fs::path folder = testsupport::makeTempDir("exports");
  EXPECT_FALSE(exportAndWait(platform::Url::fileUrl(folder / "missing.mp3"), folder).has_value());
  EXPECT_FALSE(exportAndWait(platform::Url::parse("http://localhost/a.mp3"), folder).has_value());
  EXPECT_FALSE(exportAndWait(platform::Url(), folder).has_value());
  REQUIRE_FFMPEG_TOOLS();
  const fs::path source =
      metadatatest::ffmpegFixture("export-tone.mp3", metadatatest::toneInput(44100, 0.5) + " -c:a libmp3lame");
  const auto result = exportAndWait(platform::Url::fileUrl(source), folder / "no such folder");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

TEST(OviPodExporter, NamesAnExportAfterItsTimeWithA24HourHour) {
  const char* saved = std::getenv("TZ");
  const std::string savedTZ = saved ? saved : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2026-12-12 09:05:07.042 and 21:05:07.042 UTC.
  const auto morning = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797066307042LL));
  EXPECT_EQ(OviPodExporter::exportFileName(morning), "20261212_090507_042");
  EXPECT_EQ(OviPodExporter::exportFileName(morning + 12h), "20261212_210507_042");
  if (saved) ::setenv("TZ", savedTZ.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
