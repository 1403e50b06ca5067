// The program itself, offscreen, started on a home whose damaged library's carry-over a first start
// left pending, killed the moment the fresh library took the name: the fresh file then emptied (as
// a power cut leaves a file renamed in unflushed), or in place of the carry-over record a FIFO, a
// link to /dev/zero or bytes that are no record. It paints its window, keeps its memory, carries
// every playlist and favourite, and says so; what stood at the record's name is kept and told. And
// a fresh library is on disk before it takes the library's name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/DamagedLibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/DamagedFiles.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "PlayerRun.h"

namespace fs = std::filesystem;

namespace {

using apptest::joined;
using apptest::PlayerRun;
using apptest::playerEnvironment;
using librarytest::DamagedLibraryFixture;

// Watches a process's memory while it lives, and kills it once it holds more than `limitKiB`.
class MemoryWatch {
 public:
  MemoryWatch(pid_t pid, long limitKiB)
      : thread_([this, pid, limitKiB] {
          while (!stop_) {
            const long now = testsupport::residentKiB(pid);
            if (now < 0) return;
            peak_ = std::max(peak_.load(), now);
            if (now > limitKiB) {
              killed_ = true;
              ::kill(pid, SIGKILL);
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~MemoryWatch() {
    stop_ = true;
    thread_.join();
  }
  long peakKiB() const { return peak_; }
  bool killed() const { return killed_; }

 private:
  std::atomic<bool> stop_{false}, killed_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// Under the sanitizers the program holds a few hundred megabytes at its start; a read of
// /dev/zero or of a 400 MB record would take gigabytes.
constexpr long kMemoryLimitKiB = 1536 * 1024;

class DamagedLibraryProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    home = testsupport::testHome();
    platform::UserDefaults::standard().setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
    documents = platform::Paths::documents();
    fs::create_directories(documents);
  }
  void TearDown() override {
    DatabaseManager::setFreshFileHook({});
    platform::DamagedFiles::take();
  }

  fs::path live() const { return documents / DatabaseManager::kUserDatabaseName; }
  fs::path record() const {
    return documents / (std::string(DatabaseManager::kUserDatabaseName) + DatabaseManager::kCarryOverRecordSuffix);
  }
  std::vector<fs::path> namesStarting(const std::string& prefix) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(documents)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.find("-journal") == std::string::npos) files.push_back(entry.path());
    }
    return files;
  }

  // The damaged library, and a first start killed (SIGKILL) the moment the fresh library took its
  // name: the damaged file set aside, the record naming it, nothing carried.
  fs::path damagedLibraryAndAKilledStart() {
    DamagedLibraryFixture::get().writeTo(live());
    librarytest::startKilledAsTheFreshFileTakesTheName(documents);
    const auto aside = namesStarting(".ovmedia.db.damaged-");
    EXPECT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::exists(fs::symlink_status(record())));
    return aside.empty() ? fs::path() : aside[0];
  }

  // The program started on the home until its window is painted and its notices are told; the
  // notices' lines ("damaged-file-told KEY ARGUMENTS").
  std::vector<std::string> startAndReadNotices(size_t notices) {
    PlayerRun run({}, playerEnvironment(home));
    EXPECT_TRUE(run.started());
    MemoryWatch memory(run.pid(), kMemoryLimitKiB);
    const auto painted = run.waitForLine("orvalo: window-painted");
    EXPECT_TRUE(painted) << (memory.killed() ? "killed at " + std::to_string(memory.peakKiB()) + " KiB\n" : std::string())
                         << joined(run.seen());
    std::vector<std::string> told;
    if (!painted) {
      // Held at its start (a FIFO's open waits for a writer): no quit would be seen.
      run.kill();
      return told;
    }
    for (size_t i = 0; i < notices; ++i) {
      const auto line = run.waitForLine("orvalo: damaged-file-told ");
      EXPECT_TRUE(line) << joined(run.seen());
      if (!line) break;
      told.push_back(line->substr(std::string("orvalo: damaged-file-told ").size()));
    }
    EXPECT_TRUE(run.waitForLine("orvalo: library-checked")) << joined(run.seen());
    EXPECT_FALSE(memory.killed()) << memory.peakKiB() << " KiB";
    run.terminate();
    EXPECT_EQ(run.waitForExit(), 0) << joined(run.seen());
    return told;
  }

  // Every playlist and member of the damaged library, and every favourite its indexes hold.
  void expectEverythingCarried() const {
    librarytest::OpenedDatabase o(live());
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), DamagedLibraryFixture::kPlaylists);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), DamagedLibraryFixture::kMembers);
    std::set<std::string> favourites;
    for (const auto& row : librarytest::sqliteRows(o.db, "SELECT path FROM tblCarriedFavorite")) favourites.insert(row[0]);
    EXPECT_EQ(favourites, DamagedLibraryFixture::get().indexFavorites);
  }
  std::string carriedLater(const fs::path& aside) const {
    return "IDS_MSG_LIBRARY_CARRIED_LATER " + aside.filename().string() + " " +
           std::to_string(DamagedLibraryFixture::kPlaylists) + " " + std::to_string(DamagedLibraryFixture::kMembers) + " " +
           std::to_string(DamagedLibraryFixture::get().indexFavorites.size());
  }

  fs::path home, documents;
};

// What stands at the record's name is not read when it is no regular file (a FIFO would hold the
// start, a link to /dev/zero would fill the memory), nor when it does not read as a record: it is
// kept as it was under a dated name, the user told, and the pending file carried all the same.
enum class OddRecord { Fifo, LinkToDevZero, Garbage };

class DamagedLibraryProcessOddRecord : public DamagedLibraryProcess {
 protected:
  void check(OddRecord kind) {
    const fs::path pending = damagedLibraryAndAKilledStart();
    fs::remove(record());
    fs::file_type type = fs::file_type::regular;
    if (kind == OddRecord::Fifo) {
      ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0);
      type = fs::file_type::fifo;
    } else if (kind == OddRecord::LinkToDevZero) {
      fs::create_symlink("/dev/zero", record());
      type = fs::file_type::symlink;
    } else {
      testsupport::writeFile(record(), std::string(5000, '\x5a'));
    }

    const auto told = startAndReadNotices(2);
    const auto kept = namesStarting(".ovmedia.db.carry-over.damaged-");
    ASSERT_EQ(kept.size(), 1u) << "what stood at the record's name was not kept";
    EXPECT_EQ(fs::symlink_status(kept[0]).type(), type);
    EXPECT_FALSE(fs::exists(fs::symlink_status(record())));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "IDS_MSG_DAMAGED_CARRY_OVER_RECORD .ovmedia.db.carry-over " + kept[0].filename().string());
    EXPECT_EQ(told[1], carriedLater(pending));
    expectEverythingCarried();
  }
};

TEST_F(DamagedLibraryProcessOddRecord, AFifo) { check(OddRecord::Fifo); }
TEST_F(DamagedLibraryProcessOddRecord, ALinkToDevZero) { check(OddRecord::LinkToDevZero); }
TEST_F(DamagedLibraryProcessOddRecord, Garbage) { check(OddRecord::Garbage); }

// Killed as the fresh library took the name, which was then found empty at the next start: that
// file is set aside too and the pending one carried, with all its playlists, and both told.
TEST_F(DamagedLibraryProcess, AFreshLibraryEmptiedAfterAKilledStartGetsEveryPlaylistAtTheNextStart) {
  const fs::path pending = damagedLibraryAndAKilledStart();
  fs::resize_file(live(), 0);
  const auto told = startAndReadNotices(2);
  ASSERT_EQ(told.size(), 2u);
  const auto aside = namesStarting(".ovmedia.db.damaged-");
  ASSERT_EQ(aside.size(), 2u);
  const fs::path empty = aside[0] == pending ? aside[1] : aside[0];
  EXPECT_EQ(fs::file_size(empty), 0u);
  EXPECT_EQ(told[0], "IDS_MSG_DAMAGED_LIBRARY .ovmedia.db " + empty.filename().string());
  EXPECT_EQ(told[1], carriedLater(pending));
  EXPECT_FALSE(fs::exists(record()));
  expectEverythingCarried();
}

// Killed as the fresh library took the name, then a library saved earlier put back in its place:
// it holds the pending file's first playlist (the same name and time added) with its first 150
// songs, a playlist of its own, and 20 of the pending file's favourites as songs, half of them
// marked. The next start adds what the library lacks of the pending file, each thing once, and
// tells what it added; the start after it adds and tells nothing.
TEST_F(DamagedLibraryProcess, APendingCarryOverIntoALibraryPutBackFromACopyAddsWhatItLacksAndTellsIt) {
  const fs::path pending = damagedLibraryAndAKilledStart();
  const auto& fixture = DamagedLibraryFixture::get();
  constexpr int kKeptMembers = 150;
  const std::vector<std::string> favourites(fixture.indexFavorites.begin(), fixture.indexFavorites.end());
  const fs::path saved = home / "saved";
  {
    fs::create_directories(saved);
    DatabaseManager copy(saved, DatabaseManager::templatePath());
    std::vector<SqlUpdate> rows = {
        {"INSERT INTO tblPlaylist (id, name, storage_device, date_added, date_modified) VALUES (7, 'List 1', 0, 1000, 2000)",
         {},
         {}},
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (8, 'Road trip', 5000)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (8, 0, '/road.flac', 1)",
         {},
         {}},
    };
    // The damaged library's first list: its member i is song (i * 7) % 400.
    for (int i = 0; i < kKeptMembers; ++i)
      rows.push_back({"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration) "
                      "VALUES (7, ?, ?, 1, 180)",
                      {sqlbind::kLong, sqlbind::kText},
                      {int64_t(i), DamagedLibraryFixture::songPath((i * 7) % DamagedLibraryFixture::kSongs)}});
    for (int i = 0; i < 20; ++i)
      rows.push_back({"INSERT INTO tblSong (path, title, favorite) VALUES (?, 'x', ?)",
                      {sqlbind::kText, sqlbind::kLong},
                      {favourites.at(size_t(i)), int64_t(i < 10 ? 1 : 0)}});
    ASSERT_TRUE(copy.executeUpdatesInTransaction(rows));
  }
  fs::copy_file(saved / DatabaseManager::kUserDatabaseName, live(), fs::copy_options::overwrite_existing);

  // What the library holds afterwards, each thing once.
  auto expectWhole = [&] {
    librarytest::OpenedDatabase o(live());
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), DamagedLibraryFixture::kPlaylists + 1);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist WHERE name = 'List 1'"), 1);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist WHERE name = 'Road trip'"), 1);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), DamagedLibraryFixture::kMembers + 1);
    // The first list whole, its songs once each, in their order.
    EXPECT_EQ(o.count("SELECT count(DISTINCT path) FROM tblPlaylistMember WHERE playlist_id = 7"),
              DamagedLibraryFixture::kSongs);
    const auto order = librarytest::sqliteRows(o.db, "SELECT path FROM tblPlaylistMember WHERE playlist_id = 7 ORDER BY play_order");
    ASSERT_EQ(order.size(), size_t(DamagedLibraryFixture::kSongs));
    for (int i = 0; i < DamagedLibraryFixture::kSongs; ++i)
      ASSERT_EQ(order[size_t(i)][0], DamagedLibraryFixture::songPath((i * 7) % DamagedLibraryFixture::kSongs)) << i;
    // Every favourite once: marked on its song, or waiting for it.
    std::multiset<std::string> marks;
    for (const auto& row : librarytest::sqliteRows(o.db, "SELECT path FROM tblSong WHERE favorite = 1 UNION ALL "
                                                         "SELECT path FROM tblCarriedFavorite"))
      marks.insert(row[0]);
    EXPECT_EQ(marks, std::multiset<std::string>(fixture.indexFavorites.begin(), fixture.indexFavorites.end()));
    EXPECT_EQ(o.count("SELECT count(*) FROM tblSong WHERE favorite = 1"), 20);
  };
  const auto told = startAndReadNotices(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "IDS_MSG_LIBRARY_CARRIED_LATER " + pending.filename().string() + " " +
                         std::to_string(DamagedLibraryFixture::kPlaylists - 1) + " " +
                         std::to_string(DamagedLibraryFixture::kMembers - kKeptMembers) + " " +
                         std::to_string(fixture.indexFavorites.size() - 10));
  EXPECT_FALSE(fs::exists(record()));
  expectWhole();
  // The file set aside is kept as it was.
  EXPECT_EQ(testsupport::readFile(pending), fixture.bytes);

  EXPECT_TRUE(startAndReadNotices(0).empty());
  expectWhole();
}

// Killed as the fresh library took the name, then in its place a library damaged deep in its song
// table, which the check at the opening passes: the carry-over's writes meet the damage. That is
// told as what it is, once: the library is set aside as damaged and rebuilt, and both files carried
// into the fresh one; nothing is told as failed for want of disk space.
TEST_F(DamagedLibraryProcess, ACarryOverIntoALibraryFoundDamagedAsItIsWrittenIsToldOnceAsDamage) {
  const fs::path pending = damagedLibraryAndAKilledStart();
  const auto& fixture = DamagedLibraryFixture::get();
  // The damaged library's songs without its playlists: its favourites are looked up as they are
  // carried, through the damaged page.
  fixture.writeTo(live());
  {
    librarytest::OpenedDatabase o(live());
    ASSERT_EQ(sqlite3_exec(o.db, "DELETE FROM tblPlaylistMember; DELETE FROM tblPlaylist", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(o.db);
  }
  ASSERT_EQ(DatabaseManager::checkDatabaseFile(live(), "tblSong", DatabaseManager::CheckDepth::Opening),
            DatabaseManager::FileCheck::Sound);

  PlayerRun run({}, playerEnvironment(home));
  ASSERT_TRUE(run.started());
  std::vector<std::string> told;
  for (int i = 0; i < 2; ++i) {
    const auto line = run.waitForLine("orvalo: damaged-file-told ");
    ASSERT_TRUE(line) << joined(run.seen());
    told.push_back(line->substr(std::string("orvalo: damaged-file-told ").size()));
  }
  ASSERT_TRUE(run.waitForLine("orvalo: library-checked")) << joined(run.seen());
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0) << joined(run.seen());
  for (const std::string& line : run.seen()) EXPECT_EQ(line.find("NOT_CARRIED"), std::string::npos) << line;

  const auto aside = namesStarting(".ovmedia.db.damaged-");
  ASSERT_EQ(aside.size(), 2u);
  const fs::path damaged = aside[0] == pending ? aside[1] : aside[0];
  // The damaged library's favourites come with it; the pending file's are then there already.
  EXPECT_EQ(told.at(0), "IDS_MSG_DAMAGED_LIBRARY_CARRIED .ovmedia.db " + damaged.filename().string() + " 0 0 " +
                            std::to_string(fixture.indexFavorites.size()));
  EXPECT_EQ(told.at(1), "IDS_MSG_LIBRARY_CARRIED_LATER " + pending.filename().string() + " " +
                            std::to_string(DamagedLibraryFixture::kPlaylists) + " " +
                            std::to_string(DamagedLibraryFixture::kMembers) + " 0");
  EXPECT_FALSE(fs::exists(record()));
  expectEverythingCarried();
  EXPECT_EQ(testsupport::readFile(pending), fixture.bytes);
}

// A start that finds its library damaged flushes the fresh copy of the template to disk before it
// renames it to the library's name, and the rename after it (seen in the program's own system
// calls).
TEST_F(DamagedLibraryProcess, TheFreshLibraryIsOnDiskBeforeItTakesTheName) {
  if (!testsupport::haveProgram("strace")) GTEST_SKIP() << "strace is not installed";
  testsupport::writeFile(live(), std::string(8192, 'x'));
  const fs::path log = home / "strace.log";
  const std::string program = std::string(testsupport::binaryDir()) + "/src/app/orvalo";
  const std::vector<std::string> environment = playerEnvironment(home);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(fds[1], STDOUT_FILENO);
    for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
    ::execlp("strace", "strace", "-f", "-qq", "-o", log.c_str(), "-e",
             "trace=openat,fsync,fdatasync,rename,renameat,renameat2", program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // Until the window is painted (the library was made before it), each wait bounded.
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + apptest::kWait;
  while (output.find("orvalo: window-painted") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    output.append(chunk, size_t(n));
  }
  // The program ended, not strace: strace then writes out what it holds and ends by itself.
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; children >> child;) ::kill(child, SIGKILL);
  bool ended = false;
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(ended = ::waitpid(pid, nullptr, WNOHANG) == pid) && std::chrono::steady_clock::now() < stop)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(-pid, SIGKILL);
  if (!ended) ::waitpid(pid, nullptr, 0);
  ::close(fds[0]);
  ASSERT_NE(output.find("orvalo: window-painted"), std::string::npos) << output;

  // Per thread: the file each descriptor was last opened on; the partial copy's flush, then its
  // rename to the library's name.
  const std::string partial = live().string() + ".partial-";
  const std::regex opened(R"re(^(\d+)\s+.*openat\(AT_FDCWD, "([^"]*)".*\s=\s+(\d+)$)re");
  const std::regex resumed(R"re(^(\d+)\s+<\.\.\. openat resumed>.*\s=\s+(\d+)$)re");
  const std::regex unfinished(R"re(^(\d+)\s+openat\(AT_FDCWD, "([^"]*)".*<unfinished \.\.\.>$)re");
  const std::regex flushed(R"re(^(\d+)\s+f(?:data)?sync\((\d+)(?:\)\s+=\s+0| <unfinished))re");
  const std::regex renamed(R"re(^(\d+)\s+rename(?:at2?)?\([^"]*"([^"]*)"[^"]*"([^"]*)")re");
  std::map<std::string, std::string> openedPath;   // "thread fd" -> path
  std::map<std::string, std::string> openingPath;  // thread -> path of an unfinished openat
  std::set<std::string> flushedPaths;
  bool renamedAfterFlush = false, renamedAtAll = false;
  std::string seen;  // the lines about the copy, for the failure's message
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(partial) != std::string::npos) seen += line + "\n";
    std::smatch m;
    if (std::regex_search(line, m, unfinished)) {
      openingPath[m[1]] = m[2];
    } else if (std::regex_search(line, m, opened)) {
      openedPath[std::string(m[1]) + " " + std::string(m[3])] = m[2];
    } else if (std::regex_search(line, m, resumed) && openingPath.count(m[1])) {
      openedPath[std::string(m[1]) + " " + std::string(m[2])] = openingPath[m[1]];
    } else if (std::regex_search(line, m, flushed)) {
      // The copy is opened and flushed on one thread (strace names each thread by its own id).
      const auto path = openedPath.find(std::string(m[1]) + " " + std::string(m[2]));
      if (path != openedPath.end()) flushedPaths.insert(path->second);
    } else if (std::regex_search(line, m, renamed) && std::string(m[2]).rfind(partial, 0) == 0 && m[3] == live().string()) {
      renamedAtAll = true;
      renamedAfterFlush = flushedPaths.count(m[2]) > 0;
    }
  }
  EXPECT_TRUE(renamedAtAll) << "no rename of the fresh copy seen:\n" << seen;
  EXPECT_TRUE(renamedAfterFlush) << "the fresh copy took the library's name unflushed:\n" << seen;
}

}  // namespace
