/*
 * Checks which source the library tab starts on and what kind of query stands behind each source
 * number. A hand-made FLAC file and an index over a temporary folder give source 0 real songs or
 * none, through a maker registered for that source. The first test stores another source and
 * expects the reset to bring back 0; the second expects the built-in queries, so no maker may be
 * left over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ShellTestSupport.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/UserDefaults.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ShellTypes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A FLAC file of STREAMINFO only (44.1 kHz, stereo, 16 bits, 3 s): enough for the index.
void writeFlac(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::string bytes = "fLaC";
  bytes += char(0x80);  // last block, STREAMINFO
  // The length is passed because a zero byte would otherwise end the string. These three bytes
  // give the block length, 0x22 = 34, for the 4 + 6 + 8 + 16 bytes that follow.
  bytes += std::string("\x00\x00\x22", 3);
  bytes += std::string("\x10\x00\x10\x00", 4);  // block sizes 4096
  bytes += std::string(6, '\0');                // frame sizes unknown
  // From the top: 20 bits of sample rate, 3 of channels less one, 5 of bits per sample less one,
  // 36 of sample count (3 * 44100 = 132300). FLAC is big-endian, so the loop starts at shift 56.
  const uint64_t packed = (uint64_t{44100} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36) | uint64_t{132300};
  for (int shift = 56; shift >= 0; shift -= 8) bytes += char((packed >> shift) & 0xff);
  bytes += std::string(16, '\0');  // no MD5
  std::ofstream(path, std::ios::binary) << bytes;
}

// The Music-folder index over a folder of the test's own.
std::unique_ptr<MusicFolderLibrary> indexedMusicFolder(const fs::path& folder) {
  MusicFolderLibraryConfig config;
  config.musicFolder = folder;
  config.databaseFolder = testsupport::makeTempDir("music-index-" + folder.filename().string());
  config.readerThreads = 1;
  auto library = std::make_unique<MusicFolderLibrary>(config);
  library->reload();
  shelltest::drain();
  return library;
}

}  // namespace

// Start-up resets the library tab's source to the Music folder, with songs in it or none.
TEST(LaunchSource, TheMusicFolderIsTheLibraryTabsSourceAtEveryLaunch) {
  const fs::path withSongs = testsupport::makeTempDir("Music");
  writeFlac(withSongs / "Quiet Harbour/01 Morning.flac");
  writeFlac(withSongs / "Quiet Harbour/02 Noon.flac");
  const fs::path empty = testsupport::makeTempDir("EmptyMusic");

  struct Case {
    fs::path folder;
    int64_t stored;
    int64_t expected;
  };
  for (const Case& c : {Case{withSongs, 1, 0}, Case{empty, 1, 0}, Case{empty, 2, 0}}) {
    auto library = indexedMusicFolder(c.folder);
    shell::registerMediaQueryMaker(0, [&library] { return std::make_unique<iTunesMediaQuery>(*library); });
    // The stored value is never the expected 0, so the last check passes only if the reset wrote
    // the setting.
    platform::UserDefaults::standard().setInteger(c.stored, kLibrarySelectedDeviceTypeKey);
    EXPECT_EQ(shell::deviceTypeHasSongs(0), c.folder == withSongs) << c.folder;
    EXPECT_EQ(shell::resetLibrarySourceAtLaunch(), c.expected) << c.folder;
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(kLibrarySelectedDeviceTypeKey, -1), c.expected);
    // The maker refers to this pass's library, so it is replaced before the library is destroyed.
    shell::registerMediaQueryMaker(0, {});
  }
}

TEST(LaunchSource, BuiltInQueriesBySource) {
  EXPECT_NE(dynamic_cast<iTunesMediaQuery*>(shell::mediaQueryForDeviceType(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<DocumentMediaQuery*>(shell::mediaQueryForDeviceType(1).get()), nullptr);
  for (int64_t source : {2, 3, 4, 5, 6, -1}) {
    auto query = shell::mediaQueryForDeviceType(source);
    ASSERT_NE(query, nullptr) << source;
    EXPECT_FALSE(shell::deviceTypeHasSongs(source)) << source;
  }
}
