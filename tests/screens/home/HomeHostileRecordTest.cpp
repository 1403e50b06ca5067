// The home screen's last played record replaced by something hostile: a record file of junk or
// larger than any one song's archive, or a FIFO nobody writes to, shows no song and starts
// nothing (and never holds the start-up); the stored list stays usable once the file is sound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "screens/home/HomeLastPlayed.h"
#include "screens/home/HomeTestSupport.h"
#include "support/TestSupport.h"

using hometest::song;
using screens::HomeLastPlayed;

TEST(HomeHostileRecord, AJunkHugeOrBlockingRecordFileShowsNoSong) {
  controltest::Controller controller;
  const auto a = song("a.flac", "A");
  hometest::recordLastPlayed(controller, a, {a, song("b.flac", "B")});
  const std::filesystem::path file = MusicPlayManager::saveMediaFile();
  const std::string sound = testsupport::readFile(file);
  std::mt19937 random(7);
  std::string junk(15 << 20, '\0');
  for (char& c : junk) c = char(random());
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"15 MB of junk", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << junk; }},
      {"the archive padded past 16 MB",
       [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << sound << std::string((16 << 20) + 1, ' '); }},
      {"a FIFO", [&] {
         std::filesystem::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    HomeLastPlayed lastPlayed;
    lastPlayed.getItem();
    EXPECT_EQ(lastPlayed.item(), nullptr);
    EXPECT_FALSE(lastPlayed.isShown());
    EXPECT_FALSE(lastPlayed.startList().has_value());
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << sound;
    lastPlayed.getItem();
    ASSERT_TRUE(lastPlayed.isShown()) << "the sound record reads again";
  }
}
