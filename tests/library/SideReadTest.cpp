// Side reads: the selects a search runs on connections of their own. A select told to stop
// ends in the middle and its connection serves the next one; side reads and the manager's own
// operations never wait for each other. Orders are forced with gates, never with time.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "LibraryTestSupport.h"
#include "library/db/DatabaseManager.h"
#include "library/db/SongItemData.h"

using librarytest::LibraryDatabaseTest;

namespace {

constexpr int64_t kSongs = 5000;

void addSongs(DatabaseManager& db, int64_t count) {
  ASSERT_EQ(db.executeUpdate("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(count) +
                             ") INSERT INTO tblSong (storage_type, path, title, title_initial_key) "
                             "SELECT 1, '/music/' || i || '.flac', 'Song ' || i, 'S' FROM n"),
            count);
}

// A door one thread waits at until another opens it; `reached` tells that the waiter is there.
struct Door {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void waitUntilReached() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return reached; });
  }
  void openIt() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST_F(LibraryDatabaseTest, AStoppedSideSelectEndsInTheMiddleAndItsConnectionServesTheNext) {
  addSongs(*db, kSongs);
  std::atomic<bool> stop{false};
  {
    DatabaseManager::SideReadScope scope([&] { return stop.load(); });
    // Told to stop at its tenth row, the select ends within a few thousand steps, long
    // before its last row, as a failed select.
    size_t seen = 0;
    EXPECT_FALSE(db->executeSelect("SELECT id, title FROM tblSong ORDER BY id", [&](sqlite3_stmt*) {
      if (++seen == 10) stop = true;
    }));
    EXPECT_GE(seen, 10u);
    EXPECT_LT(seen, size_t(kSongs) / 2);
    // Once stopped, no select of the scope starts.
    EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblSong"), -1);
    EXPECT_TRUE(db->executeSelectRows<SongItemData>("SELECT * FROM tblSong").empty());
  }
  {
    // The same thread, the same connection: every form answers whole.
    DatabaseManager::SideReadScope scope([] { return false; });
    EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblSong"), kSongs);
    // "Song 12", "Song 120" to "Song 129", "Song 1200" to "Song 1299".
    EXPECT_EQ(db->executeSelectRows<SongItemData>("SELECT * FROM tblSong WHERE title LIKE 'Song 12%'").size(), 111u);
    size_t seen = 0;
    EXPECT_TRUE(db->executeSelect("SELECT id FROM tblSong", [&](sqlite3_stmt*) { ++seen; }));
    EXPECT_EQ(seen, size_t(kSongs));
  }
  // The manager's own connection was not involved.
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblSong"), kSongs);
}

TEST_F(LibraryDatabaseTest, SideReadsNeitherWaitForNorHoldUpTheManagersOwnOperations) {
  addSongs(*db, kSongs);

  // A side select held in the middle of its rows: the manager's own reads go on.
  Door held;
  std::thread searching([&] {
    DatabaseManager::SideReadScope scope([] { return false; });
    bool first = true;
    EXPECT_TRUE(db->executeSelect("SELECT id FROM tblSong", [&](sqlite3_stmt*) {
      if (std::exchange(first, false)) held.wait();
    }));
  });
  held.waitUntilReached();
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblSong"), kSongs);
  held.openIt();
  searching.join();

  // A transaction holding the manager's lock with a write not yet committed: a side select
  // answers at once, from what was committed.
  Door writing;
  std::thread writer([&] {
    EXPECT_TRUE(db->executeInTransaction([&] {
      const bool added = db->executeUpdate("INSERT INTO tblSong (path, title) VALUES ('/music/new.flac', 'New')") == 1;
      writing.wait();
      return added;
    }));
  });
  writing.waitUntilReached();
  {
    DatabaseManager::SideReadScope scope([] { return false; });
    EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblSong"), kSongs);
  }
  writing.openIt();
  writer.join();
  DatabaseManager::SideReadScope scope([] { return false; });
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblSong"), kSongs + 1);
}

}  // namespace
