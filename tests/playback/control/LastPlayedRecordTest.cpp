// The last-played record checked at start: a record file that holds no item (random bytes, cut
// short, empty, a folder or a FIFO in its place, too large) is set aside under a dated name with
// its bytes and told once, and the next song played is recorded anew; a sound record is kept; a
// temporary file that a kill during a save left is removed; a record that cannot be read is
// neither set aside nor written over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "playback/control/ControllerTestSupport.h"
#include "platform/DamagedFiles.h"
#include "support/TestSupport.h"
#include "support/Unprivileged.h"
#include "platform/UserDefaults.h"

using namespace controltest;
namespace fs = std::filesystem;

namespace {

// Plays `items` from `start` and waits until its record is on disk.
void playAndRecord(const MusicPlayManager::ItemList& items, const MusicPlayManager::Item& start) {
  Controller controller;
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, start));
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        const auto item = MusicPlayManager::lastPlayedMediaItem();
        return item && item->assetURL() == start->assetURL();
      },
      std::chrono::seconds(30)));
  drainMainQueue();
}

TEST(LastPlayedRecord, ARecordThatHoldsNoItemIsSetAsideToldOnceAndWrittenAnewByTheNextSong) {
  const fs::path file = MusicPlayManager::saveMediaFile();
  const auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  playAndRecord(items, items[0]);
  const std::string sound = testsupport::readFile(file);
  ASSERT_FALSE(sound.empty());

  struct Case {
    const char* what;
    std::function<void()> damage;
    MusicPlayManager::RecordCheck expected;
  };
  const Case cases[] = {
      {"random bytes",
       [&] {
         std::mt19937 random(5);
         std::string bytes(4096, '\0');
         for (char& byte : bytes) byte = static_cast<char>(random());
         testsupport::writeFile(file, bytes);
       },
       MusicPlayManager::RecordCheck::SetAside},
      {"cut short", [&] { testsupport::writeFile(file, sound.substr(0, sound.size() / 2)); },
       MusicPlayManager::RecordCheck::SetAside},
      {"empty", [&] { testsupport::writeFile(file, ""); }, MusicPlayManager::RecordCheck::SetAside},
      {"too large", [&] { testsupport::writeFile(file, sound + std::string((16 << 20) + 1, ' ')); },
       MusicPlayManager::RecordCheck::SetAside},
      {"a folder in its place", [&] { testsupport::writeFile(file / "inside", "kept"); },
       MusicPlayManager::RecordCheck::SetAside},
      {"a FIFO in its place", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       MusicPlayManager::RecordCheck::SetAside},
      {"sound", [&] { testsupport::writeFile(file, sound); }, MusicPlayManager::RecordCheck::Sound},
      {"none", [] {}, MusicPlayManager::RecordCheck::Missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    c.damage();
    const fs::file_type typeBefore = fs::symlink_status(file).type();
    const std::string before = typeBefore == fs::file_type::regular ? testsupport::readFile(file) : std::string();
    platform::DamagedFiles::take();

    testing::internal::CaptureStderr();
    EXPECT_EQ(MusicPlayManager::checkLastPlayedRecord(), c.expected);
    const auto told = platform::DamagedFiles::take();
    testing::internal::GetCapturedStderr();

    if (c.expected == MusicPlayManager::RecordCheck::SetAside) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].original, file);
      EXPECT_EQ(told[0].setAside.filename().string().rfind("data.damaged-", 0), 0u) << told[0].setAside;
      EXPECT_EQ(fs::symlink_status(told[0].setAside).type(), typeBefore) << "kept as it was";
      if (typeBefore == fs::file_type::regular) {
        EXPECT_EQ(testsupport::readFile(told[0].setAside), before);
      }
      if (typeBefore == fs::file_type::directory) {
        EXPECT_EQ(testsupport::readFile(told[0].setAside / "inside"), "kept");
      }
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
      EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem(), nullptr);
      // The next song played is recorded in a file of its own.
      playAndRecord(items, items[1]);
      EXPECT_EQ(MusicPlayManager::checkLastPlayedRecord(), MusicPlayManager::RecordCheck::Sound);
    } else {
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(testsupport::readFile(file), before);
    }
    EXPECT_TRUE(platform::DamagedFiles::take().empty());
  }
}

TEST(LastPlayedRecord, ATemporaryFileOfAnInterruptedSaveIsRemovedAtStart) {
  const auto items = MusicPlayManager::ItemList{song("a.flac")};
  playAndRecord(items, items[0]);
  const fs::path file = MusicPlayManager::saveMediaFile();
  const fs::path leftover = file.parent_path() / ".data.Xy12ab";
  const fs::path unrelated = file.parent_path() / ".data.notours";
  testsupport::writeFile(leftover, "half an archive");
  testsupport::writeFile(unrelated, "a file of the user's");
  EXPECT_EQ(MusicPlayManager::checkLastPlayedRecord(), MusicPlayManager::RecordCheck::Sound);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(unrelated));
  ASSERT_NE(MusicPlayManager::lastPlayedMediaItem(), nullptr);
}

TEST(LastPlayedRecord, ARecordThatCannotBeReadIsKeptAndNeverWrittenOver) {
  const auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  playAndRecord(items, items[0]);
  const fs::path file = MusicPlayManager::saveMediaFile();
  const std::string before = testsupport::readFile(file);
  testsupport::AsUnprivilegedUser user;
  if (!user.active()) GTEST_SKIP() << user.why();
  fs::permissions(file, fs::perms::none);
  platform::DamagedFiles::take();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MusicPlayManager::checkLastPlayedRecord(), MusicPlayManager::RecordCheck::Unreadable);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(platform::DamagedFiles::take().empty());

  // Another list played: its list is stored, but the record is neither removed nor replaced.
  const auto other = MusicPlayManager::ItemList{song("x.flac"), song("y.flac"), song("z.flac")};
  {
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, other, other[2]));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [] {
          const auto list = MusicPlayManager::lastPlayedMediaList();
          return list && list->size() == 3;
        },
        std::chrono::seconds(30)));
    drainMainQueue();
    controller->saveUpdatedSong(other[1]);
    drainMainQueue();
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testsupport::readFile(file), before);
  // Readable again, the next start reads it and saves go on.
  EXPECT_EQ(MusicPlayManager::checkLastPlayedRecord(), MusicPlayManager::RecordCheck::Sound);
}

}  // namespace
