// DatabaseManager::executeInTransaction: table-manager writes made inside it commit or roll back
// together, a nested batch is a savepoint of it, and another thread's statement never lands
// inside it.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "LibraryTestSupport.h"

using namespace librarytest;

namespace {

class DatabaseTransaction : public LibraryDatabaseTest {
 protected:
  std::vector<std::string> genreNames() {
    std::vector<std::string> names;
    for (const auto& row : query("SELECT name FROM tblGenre ORDER BY id")) names.push_back(row[0]);
    return names;
  }
};

TEST_F(DatabaseTransaction, CommitsOrRollsBackEverythingTheBodyWrote) {
  struct Case {
    const char* name;
    bool bodyResult;
    bool throws;
    bool expectCommitted;
  };
  const Case cases[] = {{"returns true", true, false, true},
                        {"returns false", false, false, false},
                        {"throws", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db->executeUpdate("DELETE FROM tblGenre") >= 0);
    bool committed = false;
    auto body = [&] {
      EXPECT_GT(genres->addDataIfNotInDBFromDocumentData("Jazz"), 0);
      EXPECT_GT(artists->addDataIfNotInDBFromDocumentData("Someone"), 0);
      // Reads inside the body see its own writes.
      EXPECT_EQ(genreNames(), std::vector<std::string>{"Jazz"});
      if (c.throws) throw std::runtime_error("stop");
      return c.bodyResult;
    };
    if (c.throws) {
      EXPECT_THROW(db->executeInTransaction(body), std::runtime_error);
    } else {
      committed = db->executeInTransaction(body);
    }
    EXPECT_EQ(committed, c.expectCommitted);
    EXPECT_EQ(genreNames().size(), c.expectCommitted ? 1u : 0u);
    EXPECT_EQ(query("SELECT count(*) FROM tblArtist WHERE name = 'Someone'")[0][0],
              c.expectCommitted ? "1" : "0");
    ASSERT_TRUE(db->executeUpdate("DELETE FROM tblArtist") >= 0);
  }
}

TEST_F(DatabaseTransaction, AFailedBatchInsideOnlyUndoesItself) {
  ASSERT_TRUE(db->executeInTransaction([&] {
    EXPECT_GT(genres->addDataIfNotInDBFromDocumentData("Kept"), 0);
    // The second statement fails (no such table): the batch's first insert goes with it.
    EXPECT_FALSE(db->executeUpdatesInTransaction(
        {{"INSERT INTO tblGenre (name, initial_key) VALUES ('Undone', 'U')", {}, {}},
         {"INSERT INTO tblNoSuchTable VALUES (1)", {}, {}}}));
    EXPECT_TRUE(db->executeUpdatesInTransaction(
        {{"INSERT INTO tblGenre (name, initial_key) VALUES ('Batch', 'B')", {}, {}}}));
    // A nested call joins the transaction it runs in.
    EXPECT_TRUE(db->executeInTransaction(
        [&] { return genres->addDataIfNotInDBFromDocumentData("Nested") > 0; }));
    return true;
  }));
  EXPECT_EQ(genreNames(), (std::vector<std::string>{"Kept", "Batch", "Nested"}));
}

TEST_F(DatabaseTransaction, AnotherThreadsStatementWaitsForTheEnd) {
  // The other thread's insert is started inside the body; were it run on the shared
  // connection inside the transaction, the rollback would take it away.
  std::promise<void> started;
  std::future<void> other;
  ASSERT_FALSE(db->executeInTransaction([&] {
    EXPECT_GT(genres->addDataIfNotInDBFromDocumentData("Rolled back"), 0);
    other = std::async(std::launch::async, [&] {
      started.set_value();
      EXPECT_GT(genres->addDataIfNotInDBFromDocumentData("Other thread"), 0);
    });
    started.get_future().wait();
    // Give a wrongly unlocked statement every chance to run before the rollback.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    return false;
  }));
  other.get();
  EXPECT_EQ(genreNames(), std::vector<std::string>{"Other thread"});
}

}  // namespace
