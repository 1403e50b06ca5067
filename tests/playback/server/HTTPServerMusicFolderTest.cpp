// The server serves the songs of the device music library: its default folders include the
// Music folder that user-dirs.dirs names (not only ~/Music), so a Music-folder item's file
// gets a URL for the renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "playback/server/HTTPServerManager.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

TEST(HTTPServerMusicFolder, TheUserDirsMusicFolderIsAnAllowedFolder) {
  const std::optional<std::string> savedHome = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  const char* savedMusicEnv = std::getenv("XDG_MUSIC_DIR");
  const std::optional<std::string> savedMusic = savedMusicEnv ? std::optional<std::string>(savedMusicEnv) : std::nullopt;
  const char* savedConfigEnv = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> savedConfig = savedConfigEnv ? std::optional<std::string>(savedConfigEnv) : std::nullopt;

  const fs::path home = testsupport::makeTempDir("home");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_MUSIC_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
  fs::create_directories(home / "Musik");
  std::ofstream(home / "Musik/song.flac") << "bytes";
  {
    HTTPServerManager server;
    bool allowed = false;
    for (const fs::path& root : server.allowedRoots()) allowed = allowed || root == home / "Musik";
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(server.registerLocalFile(home / "Musik/song.flac").has_value());
  }

  if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
  if (savedMusic) ::setenv("XDG_MUSIC_DIR", savedMusic->c_str(), 1);
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
}

}  // namespace
