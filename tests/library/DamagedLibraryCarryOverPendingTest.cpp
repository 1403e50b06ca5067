// A carry-over left pending by a start killed the moment the fresh library took the name is never
// lost, whatever the next start finds: the fresh library emptied (what a power cut leaves of a file
// renamed in unflushed), or in place of the record beside it a FIFO, a link to /dev/zero, a file too
// large, a folder, bytes that are no record, or a record naming a file that is missing or no
// library. Each pending file set aside is carried once, and told; what stood at the record's name
// is set aside and told, without holding the start or filling its memory; a file an older version
// carried before the record existed is not carried again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LibraryTestSupport.h"
#include "library/DamagedLibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "platform/DamagedFiles.h"
#include "platform/PropertyList.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using librarytest::DamagedLibraryFixture;

// One damaged-file record as a start told it.
struct Told {
  std::string original, setAside;
  bool carried = false, later = false, unreadable = false;
  int64_t playlists = 0, members = 0, favorites = 0;
};

Told toldOf(const platform::DamagedFile& file) {
  Told t{file.original.filename().string(), file.setAside.filename().string()};
  auto at = [&](const char* key) {
    const auto it = file.userInfo.find(key);
    return it == file.userInfo.end() ? platform::Value() : it->second;
  };
  t.carried = at(DatabaseManager::kCarriedKey).toBool();
  t.later = at(DatabaseManager::kCarriedLaterKey).toBool();
  t.unreadable = at(DatabaseManager::kCarryUnreadableKey).toBool();
  t.playlists = at(DatabaseManager::kCarriedPlaylistsKey).toInt();
  t.members = at(DatabaseManager::kCarriedMembersKey).toInt();
  t.favorites = at(DatabaseManager::kCarriedFavoritesKey).toInt();
  return t;
}

// A start run in a child process, watched: whether it ended by itself within its time, its exit
// status, how far its memory grew past the parent's at the fork, and what it told.
struct WatchedStart {
  bool ended = false;
  int status = -1;
  long grewKiB = 0;
  std::vector<Told> told;
};

class DamagedLibraryCarryOverPendingTest : public librarytest::DamagedLibraryTest {
 protected:
  void TearDown() override {
    DatabaseManager::setFreshFileHook({});
    librarytest::DamagedLibraryTest::TearDown();
  }

  static const DamagedLibraryFixture& fixture() { return DamagedLibraryFixture::get(); }
  fs::path record() const {
    return documents / (std::string(DatabaseManager::kUserDatabaseName) + DatabaseManager::kCarryOverRecordSuffix);
  }
  // The library's files set aside (not their journals, not the record's).
  std::vector<fs::path> setAsideLibraries() const {
    std::vector<fs::path> files;
    const std::string prefix = std::string(DatabaseManager::kUserDatabaseName) + ".damaged-";
    for (const auto& entry : fs::directory_iterator(documents)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.find("-journal") == std::string::npos) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<fs::path> setAsideRecords() const {
    std::vector<fs::path> files;
    const std::string prefix = record().filename().string() + ".damaged-";
    for (const auto& entry : fs::directory_iterator(documents))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) files.push_back(entry.path());
    return files;
  }

  // The damaged library in place, and a start killed (SIGKILL) the moment the fresh library took
  // its name: the damaged file is set aside, the record names it, nothing is carried yet.
  void damagedLibraryAndAKilledStart() {
    fixture().writeTo(live());
    killedStart();
    ASSERT_EQ(setAsideLibraries().size(), 1u);
    ASSERT_TRUE(fs::exists(record()));
    platform::DamagedFiles::take();
  }
  void killedStart() {
    librarytest::startKilledAsTheFreshFileTakesTheName(documents);
  }

  // A start in this process; what it carried, and what it told.
  DatabaseManager::CarriedOver start(std::vector<Told>* told = nullptr) {
    testing::internal::CaptureStderr();
    DatabaseManager::CarriedOver carried;
    {
      DatabaseManager db(documents, DatabaseManager::templatePath());
      carried = db.carriedOver();
    }
    testing::internal::GetCapturedStderr();
    std::vector<Told> list;
    for (const auto& file : platform::DamagedFiles::take()) list.push_back(toldOf(file));
    if (told) *told = list;
    return carried;
  }

  // A start in a child process, ended when it takes longer than `limit` or its memory grows past
  // `growth` KiB.
  WatchedStart watchedStart(std::chrono::seconds limit, long growth) {
    const fs::path toldFile = documents.parent_path() / "told.txt";
    fs::remove(toldFile);
    const long before = testsupport::residentKiB(::getpid());
    const pid_t pid = ::fork();
    if (pid == 0) {
      {
        DatabaseManager db(documents, DatabaseManager::templatePath());
        std::ofstream out(toldFile);
        for (const auto& file : platform::DamagedFiles::take()) {
          const Told t = toldOf(file);
          out << t.original << ' ' << t.setAside << ' ' << t.carried << ' ' << t.later << ' ' << t.playlists << ' '
              << t.members << ' ' << t.favorites << '\n';
        }
      }
      ::_exit(0);
    }
    WatchedStart watched;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        watched.ended = true;
        watched.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      const long now = testsupport::residentKiB(pid);
      if (now > 0) watched.grewKiB = std::max(watched.grewKiB, now - before);
      if (watched.grewKiB > growth || std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(toldFile);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      Told t;
      fields >> t.original >> t.setAside >> t.carried >> t.later >> t.playlists >> t.members >> t.favorites;
      watched.told.push_back(t);
    }
    return watched;
  }

  // Every playlist with every member in its order, and the favourite mark of every song whose
  // path the damaged file's indexes hold, each once.
  void expectEverythingCarried() const {
    librarytest::OpenedDatabase o(live());
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), DamagedLibraryFixture::kPlaylists);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist WHERE name = 'List 41' AND date_added = 1040"), 1);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), DamagedLibraryFixture::kMembers);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember a JOIN tblPlaylistMember b "
                      "ON a.playlist_id = b.playlist_id AND b.id = a.id + 1 WHERE b.play_order <> a.play_order + 1"),
              0);
    std::set<std::string> waiting;
    for (const auto& row : librarytest::sqliteRows(o.db, "SELECT path FROM tblCarriedFavorite")) waiting.insert(row[0]);
    EXPECT_EQ(waiting, fixture().indexFavorites);
  }
  // The told record of the pending file `aside`, carried at this later start with everything.
  static void expectCarriedLater(const Told& told, const fs::path& aside) {
    EXPECT_EQ(told.original, DatabaseManager::kUserDatabaseName);
    EXPECT_EQ(told.setAside, aside.filename().string());
    EXPECT_TRUE(told.carried);
    EXPECT_TRUE(told.later);
    EXPECT_EQ(told.playlists, DamagedLibraryFixture::kPlaylists);
    EXPECT_EQ(told.members, DamagedLibraryFixture::kMembers);
    EXPECT_EQ(told.favorites, int64_t(fixture().indexFavorites.size()));
  }
  // The next start carries nothing again and tells nothing.
  void expectAThirdStartDoesNothing() {
    std::vector<Told> told;
    start(&told);
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(fs::exists(record()));
    expectEverythingCarried();
  }
};

// Killed as the fresh library took the name, and that file then found empty (0 bytes): the next
// start sets it aside too, and carries from both, the pending one with all its playlists. Killed
// again at that start, the one after it does the same.
TEST_F(DamagedLibraryCarryOverPendingTest, AFreshLibraryFoundEmptyAfterAKilledStartStillGetsThePendingCarryOver) {
  for (const bool killedAgain : {false, true}) {
    SCOPED_TRACE(killedAgain ? "the second start killed too" : "one killed start");
    emptyFolder();
    damagedLibraryAndAKilledStart();
    const fs::path pending = setAsideLibraries().at(0);
    fs::resize_file(live(), 0);
    if (killedAgain) {
      killedStart();
      ASSERT_EQ(setAsideLibraries().size(), 2u);
      fs::resize_file(live(), 0);
      platform::DamagedFiles::take();
    }

    std::vector<Told> told;
    const auto carried = start(&told);
    EXPECT_EQ(carried.outcome, DatabaseManager::CarryOutcome::Carried);
    EXPECT_EQ(carried.playlists, size_t(DamagedLibraryFixture::kPlaylists));
    EXPECT_EQ(carried.members, size_t(DamagedLibraryFixture::kMembers));
    EXPECT_EQ(carried.favorites, fixture().indexFavorites.size());
    expectEverythingCarried();
    EXPECT_FALSE(fs::exists(record()));
    // The empty file set aside now is told as the damaged library, the pending one as carried (an
    // empty one the killed second start set aside is no library: nothing in it to carry or tell).
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].original, DatabaseManager::kUserDatabaseName);
    EXPECT_NE(told[0].setAside, pending.filename().string());
    EXPECT_FALSE(told[0].later);
    EXPECT_EQ(told[0].playlists + told[0].members + told[0].favorites, 0);
    expectCarriedLater(told.back(), pending);
    expectAThirdStartDoesNothing();

    // The rebuild finds the songs again: every favourite whose path an index held is marked.
    DatabaseManager db(documents, DatabaseManager::templatePath());
    for (int i = 0; i < DamagedLibraryFixture::kSongs; ++i)
      ASSERT_GT(db.executeUpdateGetIdentity("INSERT INTO tblSong (path, title, favorite) VALUES (?, 'x', 0)",
                                            {sqlbind::kText}, {DamagedLibraryFixture::songPath(i)}),
                0);
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1"), DamagedLibraryFixture::kFavorites);
  }
}

// What stands at the record's name is read as the preferences are: only a regular file of a
// bounded size, opened without waiting. Anything else is set aside and told, and the pending file
// it cannot name is found beside the library and carried; the start neither waits nor grows.
TEST_F(DamagedLibraryCarryOverPendingTest, ARecordThatIsNoRegularFileOrTooLargeIsSetAsideAndToldAndTheStartGoesOn) {
  enum class Kind { Fifo, LinkToDevZero, TooLarge, Folder };
  struct Case {
    const char* what;
    Kind kind;
  };
  for (const Case& c : {Case{"a FIFO", Kind::Fifo}, Case{"a link to /dev/zero", Kind::LinkToDevZero},
                        Case{"a 400 MB file", Kind::TooLarge}, Case{"a folder", Kind::Folder}}) {
    SCOPED_TRACE(c.what);
    emptyFolder();
    damagedLibraryAndAKilledStart();
    const fs::path pending = setAsideLibraries().at(0);
    fs::remove(record());
    fs::file_type type = fs::file_type::regular;
    switch (c.kind) {
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0);
        type = fs::file_type::fifo;
        break;
      case Kind::LinkToDevZero:
        fs::create_symlink("/dev/zero", record());
        type = fs::file_type::symlink;
        break;
      case Kind::TooLarge:
        // Sparse: no disk taken.
        { std::ofstream(record(), std::ios::binary) << "<?xml version=\"1.0\"?>"; }
        fs::resize_file(record(), uint64_t(400) << 20);
        break;
      case Kind::Folder:
        fs::create_directory(record());
        type = fs::file_type::directory;
        break;
    }

    const WatchedStart watched = watchedStart(std::chrono::seconds(30), 200 * 1024);
    ASSERT_TRUE(watched.ended) << "the start did not end (its memory grew by " << watched.grewKiB << " KiB)";
    EXPECT_EQ(watched.status, 0);
    EXPECT_LT(watched.grewKiB, 200 * 1024);
    // Kept as it was under a dated name, and told first; then the pending file carried, and told.
    const auto kept = setAsideRecords();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fs::symlink_status(kept[0]).type(), type);
    ASSERT_EQ(watched.told.size(), 2u);
    EXPECT_EQ(watched.told[0].original, record().filename().string());
    EXPECT_EQ(watched.told[0].setAside, kept[0].filename().string());
    expectCarriedLater(watched.told[1], pending);
    expectEverythingCarried();
    expectAThirdStartDoesNothing();
  }
}

// A record that does not read, or names a file that is missing or no library: the files set aside
// beside the library are looked through, and the pending one is carried and told.
TEST_F(DamagedLibraryCarryOverPendingTest, ARecordThatDoesNotSayWhatIsPendingStillHasThePendingFileCarried) {
  const std::string missing = std::string(DatabaseManager::kUserDatabaseName) + ".damaged-19990101-000000";
  struct Case {
    const char* what;
    std::string bytes;
    const char* noLibraryBeside;  // the bytes of a file of the named form that is no library, if any
    bool setAside;         // no record at all: kept and told
  };
  const std::string named = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>SetAside</key>"
                            "<string>" + missing + "</string></dict></plist>\n";
  // A file of the named form that is no library: what the record was to carry from it cannot be
  // carried, and the user is told it is kept there; an empty one holds nothing to tell of.
  const Case cases[] = {
      {"garbage", std::string("\x01\x02 not a record \xff\xfe", 18) + std::string(300, '\x5a'), nullptr, true},
      {"an empty file", "", nullptr, true},
      {"a list of the wrong kind", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
       nullptr, true},
      {"a name outside the folder", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SetAside</key>"
                                    "<string>../.ovmedia.db.damaged-19990101-000000</string></dict></plist>",
       nullptr, true},
      {"a record naming a missing file", named, nullptr, false},
      {"a record naming a file that is no library", named, "no library, only text\n", false},
      {"a record naming an empty file", named, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emptyFolder();
    damagedLibraryAndAKilledStart();
    const fs::path pending = setAsideLibraries().at(0);
    testsupport::writeFile(record(), c.bytes);
    if (c.noLibraryBeside) testsupport::writeFile(documents / missing, c.noLibraryBeside);

    std::vector<Told> told;
    start(&told);
    expectEverythingCarried();
    EXPECT_FALSE(fs::exists(record()));
    const bool toldUnreadable = c.noLibraryBeside && *c.noLibraryBeside;
    ASSERT_EQ(told.size(), c.setAside || toldUnreadable ? 2u : 1u);
    if (toldUnreadable) {
      EXPECT_EQ(told[0].original, DatabaseManager::kUserDatabaseName);
      EXPECT_EQ(told[0].setAside, missing) << "names the file that keeps it";
      EXPECT_TRUE(told[0].unreadable);
      EXPECT_FALSE(told[0].carried);
    }
    if (c.setAside) {
      EXPECT_EQ(told[0].original, record().filename().string());
      ASSERT_EQ(setAsideRecords().size(), 1u);
      EXPECT_EQ(testsupport::readFile(setAsideRecords()[0]), c.bytes) << "kept as it was";
    }
    expectCarriedLater(told.back(), pending);
    if (c.noLibraryBeside) {
      EXPECT_EQ(testsupport::readFile(documents / missing), c.noLibraryBeside);
    }
    expectAThirdStartDoesNothing();
  }
}

// A library an older version carried into the live one when it set it aside, before the record
// existed (so nothing noted it), is not carried again when a record that cannot be read makes the
// start look through the files set aside: neither alone, nor beside a file whose carry-over is
// pending (the live library, holding what the older file gave it, found damaged and set aside by a
// start killed at once).
TEST_F(DamagedLibraryCarryOverPendingTest, AFileAnOlderVersionCarriedBeforeTheRecordExistedIsNotCarriedAgain) {
  {
    DatabaseManager db(documents, DatabaseManager::templatePath());
    std::vector<SqlUpdate> rows = {
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (3, 'Morning', 100)", {}, {}},
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (9, 'Evening', 200)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (3, 0, 'b.flac', 1)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (9, 0, 'a.flac', 1)", {}, {}},
        {"INSERT INTO tblSong (path, title, favorite) VALUES ('a.flac', 'A', 1)", {}, {}},
    };
    const std::vector<SqlUpdate> filler = fillerRows();
    rows.insert(rows.end(), filler.begin(), filler.end());
    ASSERT_TRUE(db.executeUpdatesInTransaction(rows));
  }
  damageTheMiddle();
  start();
  const fs::path older = setAsideLibraries().at(0);
  // As an older version left it: carried, and noted nowhere.
  {
    librarytest::OpenedDatabase o(live());
    ASSERT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), 2);
    ASSERT_EQ(sqlite3_exec(o.db, "DROP TABLE tblCarriedOverFrom", nullptr, nullptr, nullptr), SQLITE_OK);
  }

  // Alone.
  testsupport::writeFile(record(), "garbage");
  std::vector<Told> told;
  start(&told);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].original, record().filename().string());
  {
    librarytest::OpenedDatabase o(live());
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), 2);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), 2);
  }
  start(&told);
  EXPECT_TRUE(told.empty());

  // Beside a pending one: the live library, with a song added since and rows filling its middle,
  // damaged and set aside by a killed start, then the record garbage.
  {
    DatabaseManager db(documents, DatabaseManager::templatePath());
    std::vector<SqlUpdate> rows = {{"INSERT INTO tblPlaylist (name, date_added) VALUES ('Night', 300)", {}, {}}};
    const std::vector<SqlUpdate> filler = fillerRows();
    rows.insert(rows.end(), filler.begin(), filler.end());
    ASSERT_TRUE(db.executeUpdatesInTransaction(rows));
  }
  damageTheMiddle();
  killedStart();
  ASSERT_EQ(setAsideLibraries().size(), 2u);
  testsupport::writeFile(record(), "garbage");
  platform::DamagedFiles::take();
  start(&told);
  {
    librarytest::OpenedDatabase o(live());
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), 3);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist WHERE name = 'Morning'"), 1);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), 2);
    // The favourite that was still waiting for its song in the file set aside waits on.
    EXPECT_EQ(o.count("SELECT count(*) FROM tblCarriedFavorite WHERE path = 'a.flac'"), 1);
  }
  // The record kept and told, the pending file told as carried, the older one not at all.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].original, record().filename().string());
  EXPECT_NE(told[1].setAside, older.filename().string());
  EXPECT_TRUE(told[1].later);
  EXPECT_EQ(told[1].playlists, 3);
  start(&told);
  EXPECT_TRUE(told.empty());
}

// A file an older version carried, found by looking through the folder, keeps that check when a
// start is killed once it has named the file in the record: the start after it only notes the
// file, and a playlist the user deleted since it was carried does not come back.
TEST_F(DamagedLibraryCarryOverPendingTest, AFileFoundByLookingIsCheckedAsSuchAfterAKilledStartNamedItInTheRecord) {
  {
    DatabaseManager db(documents, DatabaseManager::templatePath());
    std::vector<SqlUpdate> rows = {
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (3, 'Morning', 100)", {}, {}},
        {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (9, 'Evening', 200)", {}, {}},
        {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (9, 0, 'a.flac', 1)", {}, {}},
    };
    const std::vector<SqlUpdate> filler = fillerRows();
    rows.insert(rows.end(), filler.begin(), filler.end());
    ASSERT_TRUE(db.executeUpdatesInTransaction(rows));
  }
  damageTheMiddle();
  start();
  const fs::path older = setAsideLibraries().at(0);
  {
    // As an older version left it, noted nowhere; and since then the user deleted a playlist.
    librarytest::OpenedDatabase o(live());
    ASSERT_EQ(sqlite3_exec(o.db, "DROP TABLE tblCarriedOverFrom; DELETE FROM tblPlaylistMember WHERE playlist_id = 9; "
                                 "DELETE FROM tblPlaylist WHERE id = 9",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  testsupport::writeFile(record(), "garbage");
  killedStart();
  {
    const auto read = platform::PropertyList::readFile(record());
    ASSERT_TRUE(read && read->isDictionary()) << "the killed start named nothing";
    ASSERT_TRUE((*read)["Pending"].isArray());
    ASSERT_EQ((*read)["Pending"].arrayValue().size(), 1u);
    EXPECT_EQ((*read)["Pending"].arrayValue()[0].stringValue(), older.filename().string());
  }
  platform::DamagedFiles::take();

  std::vector<Told> told;
  start(&told);
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(fs::exists(record()));
  librarytest::OpenedDatabase o(live());
  EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), 1);
  EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist WHERE name = 'Evening'"), 0);
  EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), 0);
}


// A record of an older form, which says nothing of the files found by looking (as a version
// before the record's "Found" wrote it between its look through the folder and its check), is
// read as that version meant it: each file it names is checked for an older version's carry-over.
// A file carried before any record existed, whose playlist and favourite the user has since
// deleted and unmarked, brings neither back and is not told as a rescue. A record this version
// writes says its form.
TEST_F(DamagedLibraryCarryOverPendingTest, ARecordOfAnOlderFormIsReadAsItsVersionMeantIt) {
  struct Case {
    const char* what;
    std::function<platform::Dictionary(const std::string&)> record;
  };
  const Case cases[] = {
      {"pending, no found", [](const std::string& name) {
         return platform::Dictionary{{"SetAside", name}, {"Pending", platform::Array{name}}};
       }},
      {"only the oldest name", [](const std::string& name) { return platform::Dictionary{{"SetAside", name}}; }},
      {"of a form this version does not know", [](const std::string& name) {
         return platform::Dictionary{{"Version", 7}, {"SetAside", name}, {"Pending", platform::Array{name}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emptyFolder();
    {
      DatabaseManager db(documents, DatabaseManager::templatePath());
      std::vector<SqlUpdate> rows = {
          {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (3, 'Morning', 100)", {}, {}},
          {"INSERT INTO tblPlaylist (id, name, date_added) VALUES (9, 'Evening', 200)", {}, {}},
          {"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type) VALUES (9, 0, 'a.flac', 1)", {}, {}},
          {"INSERT INTO tblSong (path, title, favorite) VALUES ('f.flac', 'F', 1)", {}, {}},
      };
      const std::vector<SqlUpdate> filler = fillerRows();
      rows.insert(rows.end(), filler.begin(), filler.end());
      ASSERT_TRUE(db.executeUpdatesInTransaction(rows));
    }
    damageTheMiddle();
    start();
    const fs::path older = setAsideLibraries().at(0);
    {
      // Carried by a version that noted nothing; since then the song came back and the user
      // unmarked it, and deleted a playlist.
      librarytest::OpenedDatabase o(live());
      ASSERT_EQ(sqlite3_exec(o.db, "DROP TABLE tblCarriedOverFrom; INSERT INTO tblSong (path, title) VALUES ('f.flac', 'F'); "
                                   "UPDATE tblSong SET favorite = 0 WHERE path = 'f.flac'; "
                                   "DELETE FROM tblPlaylistMember WHERE playlist_id = 9; DELETE FROM tblPlaylist WHERE id = 9",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      ASSERT_EQ(o.count("SELECT count(*) FROM tblCarriedFavorite"), 0);
    }
    ASSERT_TRUE(platform::PropertyList::writeFile(c.record(older.filename().string()), record(),
                                                  platform::PropertyList::Format::Xml));

    std::vector<Told> told;
    start(&told);
    EXPECT_TRUE(told.empty()) << "told as a rescue";
    EXPECT_FALSE(fs::exists(record()));
    librarytest::OpenedDatabase o(live());
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist WHERE name = 'Evening'"), 0);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), 0);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblSong WHERE favorite = 1"), 0);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblCarriedFavorite"), 0);
  }

  // A killed start's record says its form.
  emptyFolder();
  damagedLibraryAndAKilledStart();
  const auto read = platform::PropertyList::readFile(record());
  ASSERT_TRUE(read && read->isDictionary());
  EXPECT_EQ((*read)["Version"].toInt(), 2);
}

}  // namespace
