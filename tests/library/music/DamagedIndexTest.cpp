// A Music-folder index found damaged when the library opens it (random bytes, cut short,
// empty, a folder in its place) is set aside under a dated name with its bytes, told once, and
// the next build fills a fresh index equal to one built from nothing; a sound index is kept
// as it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "library/build/BuildTestSupport.h"
#include "library/music/MusicFolderTestSupport.h"
#include "platform/DamagedFiles.h"

namespace fs = std::filesystem;

namespace musictest {
namespace {

// Binary mode keeps every byte as it is. An empty file gives an empty string, because the stream's
// buffer is still valid when nothing is copied.
std::string damagedIndexBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class DamagedIndexTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    // The base fixture's library is let go first, as the tests here open their own on a folder
    // they damage.
    library.reset();
    writeTaggedFlac(music("Rock/a.flac"), {"TITLE=Alpha", "ARTIST=Ann", "ALBUM=First", "GENRE=Rock"});
    writeTaggedFlac(music("Rock/b.flac"), {"TITLE=Beta", "ARTIST=Ann", "ALBUM=First", "GENRE=Rock"});
    writeTaggedFlac(music("Jazz/c.flac"), {"TITLE=Gamma", "ARTIST=Bo", "ALBUM=Blue", "GENRE=Jazz"}, 96000);
    buildtest::writeText(music("mix.m3u"), "Rock/a.flac\nJazz/c.flac\n");
    config = MusicFolderLibraryConfig::userMusicFolder();
    config.databaseFolder = home / "index";
    MusicFolderLibraryConfig fresh = config;
    // The reference index gets a folder of its own, so it never meets the damage done to the other
    // one. Its rows become the yardstick for every rebuild.
    fresh.databaseFolder = home / "fresh-index";
    MusicFolderLibrary reference(fresh);
    ASSERT_TRUE(reference.reload().completed());
    freshRows = indexRows(reference.database().userDBPath());
    // In the order of the statements: 3 songs, 2 albums, 2 artists, 2 genres, 1 playlist and 2
    // members, 12 rows in all.
    ASSERT_EQ(freshRows.size(), 3u + 2u + 2u + 2u + 1u + 2u) << "fixture";
    // take empties the list of reports, so nothing told during this set-up is counted by a test.
    platform::DamagedFiles::take();
  }

  // What a build puts in the index, in an order that does not depend on the file's history.
  static std::vector<std::string> indexRows(const fs::path& database) {
    // Each statement puts the name of its kind in the first column, so rows of different tables
    // cannot be mistaken for one another. Ids are included, so a rebuild must also number its rows
    // alike.
    std::vector<std::string> rows;
    for (const char* statement :
         {"SELECT 'song', id, path, title, album_id, artist_id, genre_id, samplingrate FROM tblSong ORDER BY id",
          "SELECT 'album', id, name FROM tblAlbum ORDER BY id", "SELECT 'artist', id, name FROM tblArtist ORDER BY id",
          "SELECT 'genre', id, name FROM tblGenre ORDER BY id", "SELECT 'playlist', id, name FROM tblPlaylist ORDER BY id",
          "SELECT 'member', playlist_id, play_order, path FROM tblPlaylistMember ORDER BY playlist_id, play_order"}) {
      for (auto& row : buildtest::sqlite(database, statement)) rows.push_back(std::move(row));
    }
    return rows;
  }


 public:
  // Public because the damage functions reach it through a reference to this class from inside a
  // derived test class, where protected members are out of reach.
  fs::path indexFile() const { return config.databaseFolder / DatabaseManager::kUserDatabaseName; }
  // A sound, filled index in place.
  void buildIndex() {
    // The library is destroyed on return, so the index is no longer held open when a case goes on
    // to cut the file.
    MusicFolderLibrary first(config);
    ASSERT_TRUE(first.reload().completed());
  }


 protected:
  MusicFolderLibraryConfig config;
  std::vector<std::string> freshRows;
};

TEST_F(DamagedIndexTest, DamagedIndexIsSetAsideToldOnceAndRebuiltLikeAFreshOne) {
  struct Case {
    const char* what;
    std::function<void(DamagedIndexTest&)> damage;
    bool setAside;
  };
  const Case cases[] = {
      {"random bytes",
       [](DamagedIndexTest& t) {
         // The fixed seed gives the same bytes on every run.
         std::mt19937 random(7);
         std::string bytes(8192, '\0');
         for (char& byte : bytes) byte = static_cast<char>(random());
         std::ofstream(t.indexFile(), std::ios::binary | std::ios::trunc) << bytes;
       },
       true},
      {"cut short",
       [](DamagedIndexTest& t) {
         t.buildIndex();
         fs::resize_file(t.indexFile(), fs::file_size(t.indexFile()) / 2);
       },
       true},
      {"empty",
       [](DamagedIndexTest& t) { std::ofstream(t.indexFile(), std::ios::binary | std::ios::trunc); },
       true},
      {"a folder in its place",
       [](DamagedIndexTest& t) {
         fs::create_directories(t.indexFile());
         // The file inside lets the test see that the folder was moved with its contents.
         std::ofstream(t.indexFile() / "inside") << "kept";
       },
       true},
      {"sound", [](DamagedIndexTest& t) { t.buildIndex(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty folder, so files set aside by the one before cannot be found
    // again.
    fs::remove_all(config.databaseFolder);
    fs::create_directories(config.databaseFolder);
    c.damage(*this);
    // Cases that build an index first may have left reports, which must go before the opening is
    // measured.
    platform::DamagedFiles::take();
    const bool wasFolder = fs::is_directory(indexFile());
    // Read before the library opens, since the opening moves the damaged file away. A folder has
    // no bytes to compare and is checked through its inner file instead.
    const std::string before = wasFolder ? std::string() : damagedIndexBytes(indexFile());

    testing::internal::CaptureStderr();
    MusicFolderLibrary reopened(config);
    // Taken straight after the constructor, so the list holds only what the opening itself told.
    const auto told = platform::DamagedFiles::take();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reopened.database().rebuiltAfterDamage(), c.setAside);
    if (c.setAside) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].original, indexFile());
      EXPECT_EQ(told[0].setAside.parent_path(), config.databaseFolder);
      // rfind with position 0 tests for a prefix; what follows it is left open.
      EXPECT_EQ(told[0].setAside.filename().string().rfind(".ovmedia.db.damaged-", 0), 0u) << told[0].setAside;
      if (wasFolder) {
        EXPECT_TRUE(fs::exists(told[0].setAside / "inside"));
      } else {
        EXPECT_EQ(damagedIndexBytes(told[0].setAside), before) << "kept as it was";
      }
    } else {
      EXPECT_TRUE(told.empty());
    }
    // A sound index must already stand at the usual path after opening, before any build fills it.
    EXPECT_EQ(DatabaseManager::checkDatabaseFile(indexFile()), DatabaseManager::FileCheck::Sound);

    ASSERT_TRUE(reopened.reload().completed());
    // For the sound case this checks that reloading an already filled index leaves its rows equal
    // to a fresh build's.
    EXPECT_EQ(indexRows(indexFile()), freshRows);
    EXPECT_TRUE(platform::DamagedFiles::take().empty()) << "a build tells nothing more";
  }
}

// No reload is called here: the constructor alone has to clear the leftovers, and it must tell by
// the number at the end of the name which process a copy belongs to.
TEST_F(DamagedIndexTest, CopiesOfTheTemplateLeftByADeadProcessAreRemovedAtOpen) {
  fs::create_directories(config.databaseFolder);
  // A pid no process has (above the kernel's limit), and a live one (this test's parent).
  const fs::path dead = config.databaseFolder / ".ovmedia.db.partial-99999999";
  const fs::path live = config.databaseFolder / (".ovmedia.db.partial-" + std::to_string(::getppid()));
  std::ofstream(dead) << "half";
  std::ofstream(live) << "copying";
  MusicFolderLibrary opened(config);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
}

}  // namespace
}  // namespace musictest
