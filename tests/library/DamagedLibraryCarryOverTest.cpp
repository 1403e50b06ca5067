// A library found damaged is built again from its folder; what the user made by hand cannot be
// built again: the playlists, their members and the favourite marks that still read in the file
// set aside are carried into the fresh library, at the open and after the deferred check alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "library/DamagedLibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "platform/DamagedFiles.h"

namespace {

class DamagedLibraryCarryOverTest : public librarytest::DamagedLibraryTest {
 public:
  // Two playlists (one emptied), members that name songs by path, two favourites among three
  // songs, then filler rows whose pages the damage hits.
  void makeLibrary() {
    DatabaseManager db(documents, DatabaseManager::templatePath());
    std::vector<SqlUpdate> rows = {
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (3, 'Morning', 100)", {}, {}},
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (9, 'Empty', 200)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (3, 0, 'b.flac', 1)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (3, 1, 'a.flac', 1)", {}, {}},
        // A member of a playlist that no longer exists stays behind.
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (5, 0, 'x.flac', 1)", {}, {}},
        {"INSERT INTO tblSong (path, title, favorite) VALUES ('a.flac', 'A', 1)", {}, {}},
        {"INSERT INTO tblSong (path, title, favorite) VALUES ('b.flac', 'B', 0)", {}, {}},
        {"INSERT INTO tblSong (path, title, favorite) VALUES ('c.flac', 'C', 1)", {}, {}},
    };
    const std::vector<SqlUpdate> filler = fillerRows();
    rows.insert(rows.end(), filler.begin(), filler.end());
    ASSERT_TRUE(db.executeUpdatesInTransaction(rows));
  }
};

TEST_F(DamagedLibraryCarryOverTest, PlaylistsAndFavouritesThatStillReadAreCarriedIntoTheRebuiltLibrary) {
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "found by the deferred check" : "found at the open");
    emptyFolder();
    makeLibrary();
    damageTheMiddle();
    ASSERT_EQ(DatabaseManager::checkDatabaseFile(live()), DatabaseManager::FileCheck::Damaged) << "fixture";

    testing::internal::CaptureStderr();
    DatabaseManager db(documents, DatabaseManager::templatePath(), deferred);
    if (deferred) {
      EXPECT_TRUE(db.runDeferredCheck());
    }
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.rebuiltAfterDamage());
    ASSERT_EQ(platform::DamagedFiles::take().size(), 1u);

    const auto carried = db.carriedOver();
    EXPECT_EQ(carried.playlists, 2u);
    EXPECT_EQ(carried.members, 2u);
    EXPECT_EQ(carried.favorites, 2u);
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblPlaylist WHERE id = 3 AND name = 'Morning' AND date_added = 100"), 1);
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblPlaylist WHERE id = 9 AND name = 'Empty'"), 1);
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblPlaylistMember WHERE playlist_id = 3 AND play_order = 0 "
                                    "AND path = 'b.flac' AND storage_type = 1"),
              1);
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblPlaylistMember"), 2);
    // The songs themselves come back with the rebuild, under new ids.
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblSong"), 0);

    // As the rebuild inserts the songs again, the favourites are marked.
    for (const char* path : {"b.flac", "c.flac", "a.flac", "d.flac"})
      ASSERT_GT(db.executeUpdateGetIdentity("INSERT INTO tblSong (path, title, favorite) VALUES (?, 'x', 0)",
                                            {sqlbind::kText}, {std::string(path)}),
                0);
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1 AND path IN ('a.flac', 'c.flac')"), 2);
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1"), 2);
    // A new playlist takes an id past the carried ones.
    EXPECT_GT(db.executeUpdateGetIdentity("INSERT INTO tblPlaylist (name) VALUES (?)", {sqlbind::kText},
                                          {std::string("New")}),
              9);
    // A song removed by the user and found again later is not marked a second time.
    db.executeUpdate("DELETE FROM tblSong WHERE path = 'a.flac'");
    db.executeUpdateGetIdentity("INSERT INTO tblSong (path, title, favorite) VALUES (?, 'x', 0)", {sqlbind::kText},
                                {std::string("a.flac")});
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1 AND path = 'a.flac'"), 0);
  }
}

TEST_F(DamagedLibraryCarryOverTest, AFileWithNothingToReadLeavesAnEmptyLibrary) {
  std::ofstream(live(), std::ios::binary) << std::string(8192, 'x');
  testing::internal::CaptureStderr();
  DatabaseManager db(documents, DatabaseManager::templatePath());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db.rebuiltAfterDamage());
  const auto carried = db.carriedOver();
  EXPECT_EQ(carried.playlists + carried.members + carried.favorites, 0u);
  EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblPlaylist"), 0);
  EXPECT_GT(db.executeUpdateGetIdentity("INSERT INTO tblSong (path, favorite) VALUES (?, 0)", {sqlbind::kText},
                                        {std::string("a.flac")}),
            0);
}

// The set-aside file is opened by a URI: a folder name with the characters a URI gives a
// meaning to (a home under such a folder) reads as any other.
TEST_F(DamagedLibraryCarryOverTest, ASetAsideFileUnderAnyFolderNameIsRead) {
  makeLibrary();
  int n = 0;
  for (const char* folder : {"plain", "what?immutable=0", "a#b", "100% hi-res", "%3F", "sp ace"}) {
    SCOPED_TRACE(folder);
    const std::filesystem::path damaged = documents / folder / "ovmedia.db.damaged";
    const std::filesystem::path fresh = documents / ("fresh-" + std::to_string(++n) + ".db");
    std::filesystem::create_directories(damaged.parent_path());
    std::filesystem::copy_file(live(), damaged);
    std::filesystem::copy_file(DatabaseManager::templatePath(), fresh);
    const auto carried = DatabaseManager::carryOverFromDamaged(damaged, fresh);
    EXPECT_EQ(carried.playlists, 2u);
    EXPECT_EQ(carried.members, 2u);
  }
}

// Into a library that holds part of the file already, only what it lacks is carried and counted:
// a playlist it holds (by name and time added) gets the members it lacks after its own, each as
// often as the file has it; two playlists sharing a name and a time added stay two; a favourite it
// holds is not carried again.
TEST_F(DamagedLibraryCarryOverTest, OnlyWhatTheLibraryLacksIsCarried) {
  const std::filesystem::path file = documents / "ovmedia.db.damaged";
  {
    DatabaseManager db(documents, DatabaseManager::templatePath());
    ASSERT_TRUE(db.executeUpdatesInTransaction({
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (3, 'Morning', 100)", {}, {}},
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (4, 'Twin', 300)", {}, {}},
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (5, 'Twin', 300)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (3, 0, 'b.flac', 1)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (3, 1, 'a.flac', 1)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (3, 2, 'b.flac', 1)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (4, 0, 'x.flac', 1)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (5, 0, 'y.flac', 1)", {}, {}},
        {"INSERT INTO tblSong (path, title, favorite) VALUES ('a.flac', 'A', 1)", {}, {}},
        {"INSERT INTO tblSong (path, title, favorite) VALUES ('c.flac', 'C', 1)", {}, {}},
    }));
  }
  std::filesystem::rename(live(), file);
  {
    // The library: the first playlist with its first member only, and the first favourite.
    DatabaseManager db(documents, DatabaseManager::templatePath());
    ASSERT_TRUE(db.executeUpdatesInTransaction({
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (20, 'Morning', 100)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (20, 0, 'b.flac', 1)", {}, {}},
        {"INSERT INTO tblSong (path, title, favorite) VALUES ('a.flac', 'A', 1)", {}, {}},
    }));
  }
  testing::internal::CaptureStderr();
  const auto carried = DatabaseManager::carryOverFromDamaged(file, live());
  // The same again under another name, as a copy put back beside it: nothing is lacking now.
  std::filesystem::copy_file(file, documents / "ovmedia.db.copy");
  const auto again = DatabaseManager::carryOverFromDamaged(documents / "ovmedia.db.copy", live());
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(carried.outcome, DatabaseManager::CarryOutcome::Carried);
  EXPECT_EQ(carried.playlists, 2u);
  EXPECT_EQ(carried.members, 4u);
  EXPECT_EQ(carried.favorites, 1u);
  EXPECT_EQ(again.outcome, DatabaseManager::CarryOutcome::Carried);
  EXPECT_EQ(again.playlists + again.members + again.favorites, 0u);
  librarytest::OpenedDatabase o(live());
  EXPECT_EQ(librarytest::sqliteRows(o.db, "SELECT path, play_order FROM tblPlaylistMember WHERE playlist_id = 20 ORDER BY play_order"),
            (std::vector<std::vector<std::string>>{{"b.flac", "0"}, {"a.flac", "1"}, {"b.flac", "2"}}));
  EXPECT_EQ(librarytest::sqliteRows(o.db, "SELECT p.name, m.path FROM tblPlaylist p JOIN tblPlaylistMember m "
                                          "ON m.playlist_id = p.id WHERE p.name = 'Twin' ORDER BY p.id"),
            (std::vector<std::vector<std::string>>{{"Twin", "x.flac"}, {"Twin", "y.flac"}}));
  EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), 3);
  EXPECT_EQ(o.count("SELECT count(*) FROM tblCarriedFavorite"), 1);
  EXPECT_EQ(o.count("SELECT count(*) FROM tblCarriedFavorite WHERE path = 'c.flac'"), 1);
}

}  // namespace
