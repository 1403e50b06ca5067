#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <set>
#include <thread>

#include "LibraryTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace fs = std::filesystem;
using librarytest::LibraryDatabaseTest;

namespace {

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A second process (the sqlite3 tool) that holds an exclusive lock on the database until it is
// closed: it begins an exclusive transaction, says on its output that it holds it (it stops at
// the first error instead), then waits on its input.
class ExclusiveHolder {
 public:
  explicit ExclusiveHolder(const fs::path& database) {
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) return;
    said_ = said[0];
    // The tool's end of the pipe must outlive the exec; the test's end must not leak into it.
    const int toolEnd = ::fcntl(said[1], F_DUPFD, 3);
    ::close(said[1]);
    const std::string command = "sqlite3 -bail '" + database.string() + "' > /dev/fd/" + std::to_string(toolEnd);
    pipe_ = ::popen(command.c_str(), "w");
    ::close(toolEnd);
    if (!pipe_) return;
    std::fprintf(pipe_, "BEGIN EXCLUSIVE;\nDELETE FROM tblArtist WHERE id < 0;\n.print locked\n");
    std::fflush(pipe_);
    pollfd ready{said_, POLLIN, 0};
    char text[16] = {};
    holding_ = ::poll(&ready, 1, int(testsupport::kHangLimit.count())) > 0 &&
               ::read(said_, text, sizeof text - 1) > 0 && std::string(text).rfind("locked", 0) == 0;
  }
  ~ExclusiveHolder() {
    if (pipe_) ::pclose(pipe_);  // end of input: the tool exits and the lock goes with it
    if (said_ >= 0) ::close(said_);
  }
  bool holding() const { return holding_; }

 private:
  FILE* pipe_ = nullptr;
  int said_ = -1;
  bool holding_ = false;
};

}  // namespace

TEST_F(LibraryDatabaseTest, BusyDatabaseFailsWithinTheTimeoutWithoutSpinning) {
  if (!testsupport::haveProgram("sqlite3")) GTEST_SKIP() << "no sqlite3 tool";
  ASSERT_GT(artists->addDataIfNotInDBFromDocumentData("Present"), 0);
  {
    ExclusiveHolder holder(db->userDBPath());
    ASSERT_TRUE(holder.holding());
    struct Case {
      const char* name;
      std::function<bool()> failed;
    };
    const std::vector<Case> cases = {
        {"insert", [&] { return artists->addDataIfNotInDBFromDocumentData("New") == -1; }},
        {"list", [&] { return artists->selectArtistDataWithFilter({}).audioManagerData.empty(); }},
    };
    for (const Case& c : cases) {
      testing::internal::CaptureStderr();
      const double cpuBefore = processCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      const bool failed = c.failed();
      const auto waited = std::chrono::steady_clock::now() - start;
      const double cpu = processCpuSeconds() - cpuBefore;
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(failed) << c.name;
      EXPECT_GE(waited, DatabaseManager::kBusyTimeout - std::chrono::milliseconds(100)) << c.name;
      EXPECT_LT(waited, DatabaseManager::kBusyTimeout * 3) << c.name;
      // Waiting, not spinning: a small part of the wait spent on the processor.
      EXPECT_LT(cpu, 0.5) << c.name;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.name << ": " << log;
      EXPECT_NE(log.find("Database returned error 5"), std::string::npos) << log;
    }
  }
  // Once the other process lets go, the database works again.
  EXPECT_GT(artists->addDataIfNotInDBFromDocumentData("After"), 0);
}

TEST_F(LibraryDatabaseTest, ConcurrentInsertsAndReadsLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kNamesPerThread = 20;
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kNamesPerThread; ++i) {
        // Every thread also inserts names the others insert: each must end up once.
        const std::string own = "Artist " + std::to_string(t) + "-" + std::to_string(i);
        const std::string shared = "Shared " + std::to_string(i);
        if (artists->addDataIfNotInDBFromDocumentData(own) <= 0) ++failures;
        if (artists->addDataIfNotInDBFromDocumentData(shared) < 0) ++failures;
        const std::string T(SQLBINDTYPE_TEXT);
        if (db->executeUpdate("INSERT INTO tblSong (path, artist_id, album_id) VALUES (?, "
                              "(SELECT id FROM tblArtist WHERE name = ?), 1)",
                              {T, T}, {"/" + own + ".flac", own}) != 1)
          ++failures;
      }
    });
  }
  std::thread reader([&] {
    while (writing) {
      const auto result = artists->selectArtistDataWithFilter({});
      librarytest::expectSectionsTileRows(result);
      if (db->executeSelectCount("SELECT count(*) FROM tblArtist") < 0) ++failures;
    }
  });
  for (auto& w : writers) w.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblArtist"),
            kThreads * kNamesPerThread + kNamesPerThread);
  EXPECT_EQ(db->executeSelectCount("SELECT count(DISTINCT name) FROM tblArtist"),
            kThreads * kNamesPerThread + kNamesPerThread);
  const auto result = artists->selectArtistDataWithFilter({});
  EXPECT_EQ(result.audioManagerData.size(), size_t{kThreads * kNamesPerThread});
}

TEST_F(LibraryDatabaseTest, ALockedDatabaseIsToldOnceUntilItServesAgain) {
  // Failing at once: what is told matters here, not how long it waited.
  db->setBusyTimeout(std::chrono::milliseconds(0));
  int told = 0;
  std::string toldPath;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      DatabaseManagerDatabaseLockedNotification, db->noticeSender(), [&](const platform::Notification& n) {
        ++told;
        toldPath = n.userInfo.at("path").toString();
      });
  const std::string count = "SELECT count(*) FROM tblSong";
  ASSERT_GE(db->executeSelectCount(count), 0);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    {
      ExclusiveHolder holder(db->userDBPath());
      ASSERT_TRUE(holder.holding());
      // A burst of failures, reads and writes, is one notice, told on the main queue.
      EXPECT_EQ(db->executeSelectCount(count), -1);
      EXPECT_EQ(db->executeUpdate("DELETE FROM tblArtist WHERE id < 0"), -1);
      EXPECT_TRUE(db->executeSelect("SELECT id FROM tblGenre", [](sqlite3_stmt*) {}) == false);
      EXPECT_EQ(told, round - 1);
      platform::RunLoop::main().performDueTasks();
      EXPECT_EQ(told, round);
      EXPECT_EQ(toldPath, db->userDBPath().string());
    }
    // Served again: the next hold is told anew.
    EXPECT_GE(db->executeSelectCount(count), 0);
    platform::RunLoop::main().performDueTasks();
    EXPECT_EQ(told, round);
  }
}

// A notice still queued when its manager goes is never told as another's, even one made at the
// very same address (as a release build's allocator hands out again at once).
TEST_F(LibraryDatabaseTest, ANoticeOfAManagerThatIsGoneIsNeverToldAsOneOfTheManagerAtItsAddress) {
  // What earlier tests left queued is told first, to nobody.
  platform::RunLoop::main().performDueTasks();
  alignas(DatabaseManager) unsigned char storage[sizeof(DatabaseManager)];
  auto* gone = new (storage) DatabaseManager();
  gone->setBusyTimeout(std::chrono::milliseconds(0));
  {
    ExclusiveHolder holder(gone->userDBPath());
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(gone->executeSelectCount("SELECT count(*) FROM tblSong"), -1);
  }
  gone->~DatabaseManager();
  auto* next = new (storage) DatabaseManager();
  int toldForNext = 0, toldAtAll = 0;
  auto forNext = platform::NotificationCenter::defaultCenter().addObserver(
      DatabaseManagerDatabaseLockedNotification, next->noticeSender(), [&](const platform::Notification&) { ++toldForNext; });
  auto anyone = platform::NotificationCenter::defaultCenter().addObserver(
      DatabaseManagerDatabaseLockedNotification, nullptr, [&](const platform::Notification&) { ++toldAtAll; });
  platform::RunLoop::main().performDueTasks();
  EXPECT_EQ(toldForNext, 0);
  EXPECT_EQ(toldAtAll, 1) << "the notice of the manager that is gone is still told";
  next->~DatabaseManager();
}

TEST_F(LibraryDatabaseTest, AFileCutShortUnderAWholeListReadEndsInAnErrorNotACrash) {
  // Rows enough that the read goes on well past where the file is cut.
  ASSERT_GE(db->executeUpdate(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO tblSong (path, title, title_initial_key) "
                "SELECT '/m/' || i || '.flac', printf('%.400c', 'x') || i, 'X' FROM n"),
            20000);
  const fs::path file = db->userDBPath();
  size_t rows = 0;
  bool cut = false;
  std::vector<std::vector<ParallelSelect>> phases(1);
  phases[0].push_back({"SELECT title FROM tblSong", {}, {}, [&](sqlite3_stmt*) {
                         // Another program cuts the file to a tenth while the list is read.
                         if (!cut) fs::resize_file(file, fs::file_size(file) / 10);
                         cut = true;
                         ++rows;
                       }});
  EXPECT_FALSE(db->executeSelectsInParallel(phases));
  EXPECT_TRUE(cut);
  EXPECT_LT(rows, 20000u);
}
