/*
 * Builds the temporary home that Music-folder tests run in, along with the songs, playlists and
 * checks they share. SetUp points HOME at a fresh directory and lets the library configuration
 * find the Music folder from there, so the environment has to change before the configuration is
 * read. Tests then fill the folder, query the index through an external program and pump the main
 * run loop by hand. TearDown drops the library first and puts the environment back last.
 */
#include "library/music/MusicFolderTestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "library/build/BuildTestSupport.h"
#include "library/metadata/MetaDataTestSupport.h"
#include "library/metadata/TagFixtures.h"
#include "platform/Crypto.h"
#include "platform/LocalizedString.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace tagfixtures;

namespace musictest {

void writeTaggedFlac(const fs::path& path, const std::vector<std::string>& comments, uint32_t rate) {
  fs::create_directories(path.parent_path());
  // Block types 0 and 4 are FLAC's STREAMINFO and VORBIS_COMMENT. The sample count claims three
  // seconds, 132300 at 44100 Hz, and rate is widened first so that the product cannot overflow 32
  // bits.
  writeFile(path, flacFile({{0, flacStreamInfo(rate, 2, 16, uint64_t{rate} * 3)}, {4, flacVorbisComment(comments)}}));
}

std::map<std::string, std::string> fingerprint(const fs::path& root) {
  std::map<std::string, std::string> prints;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat does not follow links, so symbolic links are skipped along with directories, and only
    // regular files get a print.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::vector<uint8_t> bytes = testsupport::readBytes(entry.path());
    std::string digest;
    for (const uint8_t byte : platform::Crypto::sha256(bytes)) {
      // Two hex digits and the terminating NUL.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", byte);
      digest += hex;
    }
    std::ostringstream print;
    // Nanoseconds are not zero-padded: 5 s and 42 ns prints as "5.42". That is fine for comparing
    // prints, but it is not a decimal fraction.
    print << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ' << st.st_ino << ' ' << digest;
    prints[fs::relative(entry.path(), root).string()] = print.str();
  }
  return prints;
}

void MusicFolderTest::SetUp() {
  ASSERT_TRUE(testsupport::haveProgram("sqlite3"));
  platform::setPreferredLanguage("en");
  // Copied into a string because the pointer from getenv may not survive the setenv below.
  savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Kept apart from the value so that a variable set to empty is told from one that was not set.
  hadConfigHome = std::getenv("XDG_CONFIG_HOME") != nullptr;
  if (hadConfigHome) savedConfigHome = std::getenv("XDG_CONFIG_HOME");
  home = testsupport::makeTempDir("home");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // Not the default name, so the user-dirs file is what finds it.
  buildtest::writeText(home / ".config/user-dirs.dirs",
                       "# written by the user-dirs tools\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "XDG_MUSIC_DIR=\"$HOME/Music Files\"\n");
  // Must match the XDG_MUSIC_DIR entry written above, with $HOME expanded.
  musicFolder = home / "Music Files";
  fs::create_directories(musicFolder);
  MusicFolderLibraryConfig config = MusicFolderLibraryConfig::userMusicFolder();
  // Stops before a library is created over any folder other than the temporary one.
  ASSERT_EQ(config.musicFolder, musicFolder);
  library = std::make_unique<MusicFolderLibrary>(config);
}

void MusicFolderTest::TearDown() {
  library.reset();
  drainMainQueue();
  ::setenv("HOME", savedHome.c_str(), 1);
  // If it was not set before, SetUp's unsetenv already left it that way.
  if (hadConfigHome) ::setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
  platform::setPreferredLanguage("");
}

void MusicFolderTest::writeTree() {
  writeTaggedFlac(music("Rock/Alpha Album/01 Alpha.flac"),
                  {"TITLE=Alpha Song", "ARTIST=Band A", "ALBUM=Alpha Album", "ALBUMARTIST=Band A", "GENRE=Rock",
                   "COMPOSER=Comp X", "TRACKNUMBER=1"});
  writeTaggedFlac(music("Rock/Alpha Album/02 Beta.flac"),
                  {"TITLE=Beta Song", "ARTIST=Band A", "ALBUM=Alpha Album", "ALBUMARTIST=Band A", "GENRE=Rock",
                   "TRACKNUMBER=2", "LYRICS=la la"});
  writeTaggedFlac(music("Jazz/cool.flac"),
                  {"TITLE=Cool", "ARTIST=Zed", "ALBUM=Blue", "ALBUMARTIST=Zed", "GENRE=Jazz", "COMPOSER=Comp Y",
                   "TRACKNUMBER=4"});
  buildtest::writeText(music("notes.txt"), "not a song");
  // A playlist of another player, relative to its own folder, and one of ours.
  buildtest::writeText(music("Lists/Road.m3u"),
                       "#EXTM3U\n#EXTINF:3,Zed - Cool\n../Jazz/cool.flac\n../Rock/Alpha Album/01 Alpha.flac\n"
                       "missing.flac\n");
  buildtest::writeText(music("Top.m3u8"), "#PLAYLIST:Favourites\nRock/Alpha Album/02 Beta.flac\n");
  // Without the tools the tree ends here, with three FLAC songs and two playlists, so expected
  // counts depend on them.
  if (!metadatatest::haveFfmpegTools()) return;
  const fs::path mix = metadatatest::ffmpegFixture(
      "music-compilation.m4a", metadatatest::toneInput(44100, 1.0) +
                                   " -c:a aac -metadata title='Mix One' -metadata "
                                   "artist='Various One' -metadata album=Hits -metadata album_artist='Various "
                                   "Artists' -metadata compilation=1 -metadata genre=Pop");
  fs::create_directories(music("Various"));
  // copy_file throws when the target exists, so a second writeTree on the same folder fails here.
  fs::copy_file(mix, music("Various/mix.m4a"));
  // A protected purchase is never indexed, whatever it holds; the same bytes as .m4a are.
  const fs::path m4a = metadatatest::ffmpegFixture(
      "music-store.m4a", metadatatest::toneInput(44100, 1.0) + " -c:a aac -metadata title=Bought");
  fs::create_directories(music("Store"));
  fs::copy_file(m4a, music("Store/open.m4a"));
  fs::copy_file(m4a, music("Store/locked.m4p"));
  // Differs from the previous name only in case, which needs a case-sensitive file system.
  fs::copy_file(m4a, music("Store/LOCKED.M4P"));
}

std::vector<std::string> MusicFolderTest::sql(const std::string& statement) const {
  return buildtest::sqlite(library->database().userDBPath(), statement);
}

bool MusicFolderTest::runMainQueueUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, std::chrono::seconds(30));
}

void MusicFolderTest::drainMainQueue() {
  // A task may queue another, so passes repeat until one runs nothing; tasks not yet due stay
  // queued.
  while (platform::RunLoop::main().performDueTasks() > 0) {
  }
}

}  // namespace musictest
