// Finding the Music folder: the XDG_MUSIC_DIR line of user-dirs.dirs as the user-dirs tools
// write it (quoted, "$HOME/" expanded, escapes), other lines and broken lines ignored, the last
// valid line winning; and from the environment: $XDG_CONFIG_HOME, the ~/Music fallback when
// the file or its line is missing, and a line naming the home itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "library/build/BuildTestSupport.h"
#include "library/music/MusicFolderLocation.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

TEST(MusicFolderLocation, ReadsTheMusicLineAsTheUserDirsToolsWriteIt) {
  struct Case {
    const char* text;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/u/Music"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Mu sic\"\n", "/home/u/Mu sic"},
      {"  XDG_MUSIC_DIR = \"/srv/Música\"", "/srv/Música"},
      {"XDG_MUSIC_DIR=\"$HOME/a\\\"b\\\\c\"\n", "/home/u/a\"b\\c"},
      {"XDG_MUSIC_DIR=\"$HOME/x/../y/\"\n", "/home/u/y/"},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", "/home/u"},
      {"XDG_MUSIC_DIR=\"$HOME/First\"\nXDG_MUSIC_DIR=\"$HOME/Second\"\n", "/home/u/Second"},
      // A broken later line leaves the earlier one.
      {"XDG_MUSIC_DIR=\"$HOME/First\"\nXDG_MUSIC_DIR=\"$HOME/open\n", "/home/u/First"},
      {"XDG_MUSIC_DIR=$HOME/unquoted\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"relative/Music\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"$HOMEX/Music\"\n", std::nullopt},
      {"XDG_MUSIC_DIRS=\"$HOME/Music\"\n", std::nullopt},
      {"#XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
      {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto folder = MusicFolderLocation::folderFromUserDirs(c.text, MusicFolderLocation::kMusicDirKey, "/home/u");
    if (!c.folder) {
      EXPECT_EQ(folder, std::nullopt);
    } else {
      ASSERT_TRUE(folder.has_value());
      EXPECT_EQ(folder->string(), *c.folder);
    }
  }
  // A NUL inside the value makes the line invalid.
  EXPECT_EQ(MusicFolderLocation::folderFromUserDirs(std::string("XDG_MUSIC_DIR=\"/a\0b\"", 21),
                                                    MusicFolderLocation::kMusicDirKey, "/home/u"),
            std::nullopt);
}

class MusicFolderEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) savedConfig = config;
    home = testsupport::makeTempDir("envhome");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedConfig) ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
  }
  fs::path home;
  std::string savedHome;
  std::optional<std::string> savedConfig;
};

TEST_F(MusicFolderEnvironment, FindsTheFolderFromTheEnvironment) {
  // No user-dirs file.
  EXPECT_EQ(MusicFolderLocation::musicFolder(), home / "Music");
  buildtest::writeText(home / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
  EXPECT_EQ(MusicFolderLocation::musicFolder(), home / "Tunes");
  // The home itself disables the folder in that convention; the whole home is never indexed.
  buildtest::writeText(home / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/\"\n");
  EXPECT_EQ(MusicFolderLocation::musicFolder(), home / "Music");
  // $XDG_CONFIG_HOME moves the file.
  buildtest::writeText(home / "elsewhere/user-dirs.dirs", "XDG_MUSIC_DIR=\"/srv/music\"\n");
  ::setenv("XDG_CONFIG_HOME", (home / "elsewhere").c_str(), 1);
  EXPECT_EQ(MusicFolderLocation::musicFolder(), fs::path("/srv/music"));
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(MusicFolderLocation::musicFolder(), home / "Music");
}

}  // namespace
