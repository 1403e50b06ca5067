// The program itself, offscreen (or on the Qt platform $ORVALO_TEST_QPA names: CTest also runs
// it on a virtual X server): `orvalo song.flac` starts, imports the file (it lands under
// Documents and in the library), and a second `orvalo other.flac` hands its file to the running
// player and ends at once. The runs are followed by the lines the player prints with
// $ORVALO_STARTUP_TRACE set, read as they come (each wait bounded).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/db/DatabaseManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "PlayerRun.h"

namespace fs = std::filesystem;

namespace {

// A quarter second of quiet 16-bit stereo whose samples follow the seed, as RIFF/WAVE.
void writeWave(const fs::path& path, uint16_t seed) {
  testsupport::writeWav(path, 44100 / 4, 44100, [seed](uint32_t i) { return int16_t((i * seed) & 0x0fff); });
}

using apptest::joined;
using apptest::PlayerRun;

TEST(OrvaloProcess, ImportsItsFilesAndALaterStartHandsOverToIt) {
  const fs::path home = testsupport::testHome();
  // No network discovery on the machine's network from a test.
  platform::UserDefaults::standard().setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
  ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
  const fs::path outside = testsupport::makeTempDir("handed");
  for (const auto& [name, seed] : {std::pair{"song", 3}, std::pair{"other", 7}}) {
    const fs::path wave = outside / (std::string(name) + ".wav");
    writeWave(wave, uint16_t(seed));
    const fs::path flac = outside / (std::string(name) + ".flac");
    const auto encoded =
        testsupport::runTool("flac -s -f --delete-input-file -o '" + flac.string() + "' '" + wave.string() + "'");
    ASSERT_EQ(encoded.status, 0) << encoded.err;
  }
  const char* platformName = std::getenv("ORVALO_TEST_QPA");
  const std::string qpa = platformName && *platformName ? platformName : "offscreen";

  const std::vector<std::string> environment{
      "ORVALO_HOME=" + home.string(), "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_MUSIC_DIR=" + (home / "Music").string(), "QT_QPA_PLATFORM=" + qpa, "ORVALO_STARTUP_TRACE=1",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};

  PlayerRun first({(outside / "song.flac").string()}, environment);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLine("orvalo: window-painted")) << joined(first.seen());
  ASSERT_TRUE(first.waitForLine("orvalo: import-finished")) << joined(first.seen());
  const fs::path documents = platform::Paths::documents();
  // The library the player wrote, read beside it.
  DatabaseManager database(documents, DatabaseManager::templatePath());
  SongItemDataManager songs(database);
  EXPECT_TRUE(fs::is_regular_file(documents / "song.flac"));
  EXPECT_TRUE(fs::is_regular_file(outside / "song.flac"));  // copied, not taken away
  EXPECT_TRUE(songs.selectSongDataFromPath(documents.string() + "/song.flac"));

  PlayerRun second({(outside / "other.flac").string()}, environment);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.waitForExit(), 0);
  EXPECT_TRUE(second.seen().empty()) << "the later start opened a window of its own:\n" << joined(second.seen());

  ASSERT_TRUE(first.waitForLine("orvalo: handed-over 1")) << joined(first.seen());
  ASSERT_TRUE(first.waitForLine("orvalo: import-finished")) << joined(first.seen());
  EXPECT_TRUE(fs::is_regular_file(documents / "other.flac"));
  EXPECT_TRUE(songs.selectSongDataFromPath(documents.string() + "/other.flac"));
  EXPECT_EQ(songs.getSelectSongcount(), 2);

  first.terminate();
  EXPECT_EQ(first.waitForExit(), 0);
}

// A library damaged deep inside (pages in its middle overwritten, its header and schema whole)
// does not hold up the window: the check after the first paint finds it, sets it aside as it
// was, and the library is built again from Documents.
TEST(OrvaloProcess, LibraryDamagedDeepInsideIsReplacedAndRebuiltAfterTheFirstPaint) {
  const fs::path home = testsupport::testHome();
  platform::UserDefaults::standard().setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
  ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
  const fs::path documents = platform::Paths::documents();
  const fs::path wave = documents / "kept.wav";
  writeWave(wave, 5);
  const auto encoded = testsupport::runTool("flac -s -f --delete-input-file -o '" + (documents / "kept.flac").string() +
                                            "' '" + wave.string() + "'");
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  const fs::path live = documents / DatabaseManager::kUserDatabaseName;
  {
    // A library that lists the song (so the start itself rebuilds nothing), with rows of a
    // table of its own filling the middle of the file.
    DatabaseManager database(documents, DatabaseManager::templatePath());
    ASSERT_GT(database.executeUpdateGetIdentity("INSERT INTO tblSong (path, title) VALUES (?, 'Stale')",
                                                {sqlbind::kText}, {(documents / "kept.flac").string()}),
              0);
    ASSERT_GE(database.executeUpdate("CREATE TABLE tblFiller (id INTEGER PRIMARY KEY, text TEXT)"), 0);
    std::vector<SqlUpdate> rows(2000, {"INSERT INTO tblFiller (text) VALUES (?)", {sqlbind::kText}, {std::string(400, 'f')}});
    ASSERT_TRUE(database.executeUpdatesInTransaction(rows));
  }
  {
    std::fstream file(live, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(fs::file_size(live) / 2));
    const std::string junk(8 * 4096, '\x5a');
    file.write(junk.data(), std::streamsize(junk.size()));
  }
  ASSERT_EQ(DatabaseManager::checkDatabaseFile(live), DatabaseManager::FileCheck::Damaged) << "fixture";
  const std::string damaged = testsupport::readFile(live);

  const std::vector<std::string> environment{
      "ORVALO_HOME=" + home.string(), "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_MUSIC_DIR=" + (home / "Music").string(), "QT_QPA_PLATFORM=offscreen", "ORVALO_STARTUP_TRACE=1",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
  PlayerRun run({}, environment);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("orvalo: window-painted")) << joined(run.seen());
  ASSERT_TRUE(run.waitForLine("orvalo: library-checked replaced")) << joined(run.seen());
  ASSERT_TRUE(run.waitForLine("orvalo: library-rebuilt")) << joined(run.seen());
  const auto painted = std::find_if(run.seen().begin(), run.seen().end(),
                                    [](const std::string& line) { return line.rfind("orvalo: window-painted", 0) == 0; });
  const auto checked = std::find_if(run.seen().begin(), run.seen().end(), [](const std::string& line) {
    return line.rfind("orvalo: library-checked", 0) == 0;
  });
  EXPECT_LT(painted, checked) << "checked after the first paint:\n" << joined(run.seen());

  std::vector<fs::path> setAside;
  for (const auto& entry : fs::directory_iterator(documents))
    if (entry.path().filename().string().rfind(".ovmedia.db.damaged-", 0) == 0) setAside.push_back(entry.path());
  ASSERT_EQ(setAside.size(), 1u);
  EXPECT_EQ(testsupport::readFile(setAside[0]), damaged) << "kept as it was";
  EXPECT_EQ(DatabaseManager::checkDatabaseFile(live), DatabaseManager::FileCheck::Sound);
  {
    DatabaseManager database(documents, DatabaseManager::templatePath());
    SongItemDataManager songs(database);
    EXPECT_EQ(songs.getSelectSongcount(), 1);
    const auto song = songs.selectSongDataFromPath((documents / "kept.flac").string());
    ASSERT_TRUE(song);
    EXPECT_EQ(database.executeSelectCount("SELECT count(*) FROM sqlite_master WHERE name = 'tblFiller'"), 0);
    EXPECT_EQ(database.executeSelectCount("SELECT count(*) FROM tblSong WHERE title = 'Stale'"), 0) << "built anew";
  }

  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0);
}

// Settings files nested a hundred thousand levels deep (the link list read by the first screens,
// the streaming settings read at the start): the program starts and paints, and names each file
// refused with the reason.
TEST(OrvaloProcess, StartsWithDeepSettingsFilesAndSaysWhichItRefused) {
  const fs::path home = testsupport::testHome();
  platform::UserDefaults::standard().setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
  ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
  const fs::path settings = home / "config" / "orvalo";
  fs::create_directories(settings);
  const size_t depth = 100000;
  for (const char* name : {"links.json", "streaming.json"})
    testsupport::writeFile(settings / name, R"({"websiteUrl": "https://maker.test/", "spotifyClientId": "c", "x": )" +
                                                std::string(depth, '[') + std::string(depth, ']') + "}");
  const std::vector<std::string> environment{
      "ORVALO_HOME=" + home.string(), "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_MUSIC_DIR=" + (home / "Music").string(), "QT_QPA_PLATFORM=offscreen", "ORVALO_STARTUP_TRACE=1",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
  PlayerRun run({}, environment, /*withErrors=*/true);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("orvalo: window-painted")) << joined(run.seen());
  for (const char* name : {"links.json", "streaming.json"}) {
    EXPECT_TRUE(run.waitForLine("Settings file " + (settings / name).string() +
                                " refused: its JSON nests deeper than 64 levels; its settings are left unset"))
        << joined(run.seen());
  }
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0) << joined(run.seen());
}

// What a run killed with kill -9 left in the temporary folder and beside the now-playing picture
// goes at the next start, as does an empty renderer folder of the older name without a process
// id; the running player's own stay.
TEST(OrvaloProcess, WhatAKilledRunLeftIsRemovedAtTheNextStart) {
  const fs::path home = testsupport::testHome();
  platform::UserDefaults::standard().setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
  ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
  // Short, so that the single-instance socket's path fits.
  std::string pattern = (fs::temp_directory_path() / "orvalo-tmp-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path tmp = pattern;
  struct Removed {
    fs::path folder;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } removed{tmp};
  const fs::path temporary = tmp / ("orvalo-" + std::to_string(::getuid()));
  const fs::path pictures = home / "Caches" / "NowPlaying";
  const std::vector<std::string> environment{
      "ORVALO_HOME=" + home.string(), "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_MUSIC_DIR=" + (home / "Music").string(), "QT_QPA_PLATFORM=offscreen", "ORVALO_STARTUP_TRACE=1",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", "TMPDIR=" + tmp.string()};
  const auto namedFor = [](const fs::path& folder, pid_t pid) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename().string().find("-" + std::to_string(pid) + "-") != std::string::npos)
        found.push_back(entry.path());
    return found;
  };

  PlayerRun killed({}, environment);
  ASSERT_TRUE(killed.started());
  ASSERT_TRUE(killed.waitForLine("orvalo: window-painted")) << joined(killed.seen());
  killed.kill();
  // Its picture, as the desktop's now-playing display had it, and a renderer folder with a file.
  fs::create_directories(pictures);
  std::ofstream(pictures / ("artwork-" + std::to_string(killed.pid()) + "-3.jpg")) << "jpeg";
  const fs::path exported = temporary / ("renderer-" + std::to_string(killed.pid()) + "-Qz81Kw");
  fs::create_directories(exported);
  std::ofstream(exported / "song.flac") << "flac";
  fs::create_directories(temporary / "renderer-Ab12Cd");

  PlayerRun next({}, environment);
  ASSERT_TRUE(next.started());
  ASSERT_TRUE(next.waitForLine("orvalo: leftovers-removed")) << joined(next.seen());
  EXPECT_EQ(namedFor(temporary, killed.pid()), std::vector<fs::path>{});
  EXPECT_EQ(namedFor(pictures, killed.pid()), std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(temporary / "renderer-Ab12Cd"));
  for (const fs::path& own : namedFor(temporary, next.pid())) EXPECT_TRUE(fs::is_directory(own)) << own;
  next.terminate();
  EXPECT_EQ(next.waitForExit(), 0);
}

// Preferences the player may not read (another user's file of mode 0600, as a run with sudo
// leaves it, in a home the player's user may write): the player starts with its defaults, tells
// the user once, and neither the launch count nor the window's place saved at the quit
// replaces the file.
TEST(OrvaloProcess, UnreadablePreferencesAreToldAndNeverWrittenOver) {
  const fs::path home = testsupport::testHome();
  const fs::path preferences = home / platform::UserDefaults::kFileName;
  {
    platform::UserDefaults stored(preferences);
    stored.setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
    stored.setInteger(41, PreferenceManager::kPrefKeyEvaluateAppCount);
    ASSERT_TRUE(stored.synchronize());
  }
  const std::string before = testsupport::readFile(preferences);
  // Root reads every file: the player runs as an unprivileged user that owns its home.
  std::optional<std::pair<uid_t, gid_t>> user;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    user = std::pair{nobody ? nobody->pw_uid : uid_t(65534), nobody ? nobody->pw_gid : gid_t(65534)};
    for (const auto& entry : fs::recursive_directory_iterator(home))
      if (entry.path() != preferences) {
        ASSERT_EQ(::lchown(entry.path().c_str(), user->first, user->second), 0);
      }
    ASSERT_EQ(::chown(home.c_str(), user->first, user->second), 0);
  } else {
    fs::permissions(preferences, fs::perms::none);
  }
  const std::vector<std::string> environment{
      "ORVALO_HOME=" + home.string(), "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_MUSIC_DIR=" + (home / "Music").string(), "QT_QPA_PLATFORM=offscreen",
      "ORVALO_STARTUP_TRACE=1", "ORVALO_NET_INTERFACE=none0", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
  PlayerRun run({}, environment, /*withErrors=*/false, user);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("orvalo: window-painted")) << joined(run.seen());
  EXPECT_TRUE(run.waitForLine("orvalo: preferences-unreadable Preferences.plist")) << joined(run.seen());
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0);
  const long told = std::count_if(run.seen().begin(), run.seen().end(), [](const std::string& line) {
    return line.rfind("orvalo: preferences-unreadable", 0) == 0;
  });
  EXPECT_EQ(told, 1) << joined(run.seen());
  if (!user) fs::permissions(preferences, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testsupport::readFile(preferences), before) << "written over";
  for (const auto& entry : fs::directory_iterator(home))
    EXPECT_EQ(entry.path().filename().string().find("Preferences.plist."), std::string::npos) << entry.path();
}

TEST(OrvaloProcess, UnknownOptionIsAnErrorAndHelpSaysHowToCallIt) {
  const std::string program = std::string(testsupport::binaryDir()) + "/src/app/orvalo";
  const testsupport::ToolRun bad = testsupport::runTool("QT_QPA_PLATFORM=offscreen " + program + " --frobnicate");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown option --frobnicate"), std::string::npos);
  const testsupport::ToolRun help = testsupport::runTool("QT_QPA_PLATFORM=offscreen " + program + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: orvalo"), std::string::npos);
}

}  // namespace
