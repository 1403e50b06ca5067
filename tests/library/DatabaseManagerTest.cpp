/*
 * Checks DatabaseManager and the data managers over it against real SQLite files: how a library is
 * created from its template, what each kind of call answers on success and failure, and how values
 * are bound and read. The DatabaseFileTest cases build their own managers, often on fresh folders,
 * while the LibraryDatabaseTest cases work through the shared fixture's db and artists. Where the
 * file itself matters, the sqlite3 tool reads it from a second process, so the result does not
 * rest on the code under test. Calls expected to log run between CaptureStderr and
 * GetCapturedStderr, and some tests also check the captured text.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "LibraryTestSupport.h"
#include "library/db/DatabaseManager.h"
#include "library/prefs/PreferenceManager.h"
#include "library/db/SectionItemData.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using librarytest::LibraryDatabaseTest;

namespace {

// Tags are matched to values and to SQL parameters by position: {T, L} with {"B", first} binds the
// first ? as text and the second as a 64-bit integer.
const std::string T(SQLBINDTYPE_TEXT), I(SQLBINDTYPE_INT), L(SQLBINDTYPE_LONG),
    D(SQLBINDTYPE_DOUBLE), B(SQLBINDTYPE_BLOB);

// Runs the sqlite3 tool on a database and returns what it printed.
std::string sqliteTool(const fs::path& database, const std::string& sql) {
  // Each call overwrites the same output file, and error messages land in it too. The SQL stands
  // inside double quotes in a shell command, so it may hold single quotes but no double quotes,
  // dollar signs or backticks.
  const fs::path out = testsupport::testHome() / "sqlite-tool.out";
  const std::string command =
      "sqlite3 '" + database.string() + "' \"" + sql + "\" > '" + out.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return testsupport::readFile(out);
}

// Counts newline characters, so empty text has 0 lines and a last line without its newline is not
// counted.
size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

}  // namespace

TEST(DatabaseFileTest, FirstStartCopiesTheTemplateAndStoresVersion100) {
  // Starting from 0 makes the 100 expected below proof that creating the library stored it, not a
  // value left by an earlier test.
  PreferenceManager::sharedManager().setDBVersion(0);
  DatabaseManager db;
  const fs::path live = platform::Paths::documents() / ".ovmedia.db";
  EXPECT_EQ(db.userDBPath(), live);
  EXPECT_TRUE(fs::is_regular_file(live));
  EXPECT_EQ(PreferenceManager::sharedManager().dbVersion(), 100);
  // Reading the defaults directly pins the stored key, which later starts must find under the same
  // name.
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("dbver"), 100);

  // A second start finds the file and leaves the version alone.
  PreferenceManager::sharedManager().setDBVersion(7);
  // 7 is a marker: had this start created the library anew, the version would be back at 100.
  DatabaseManager again;
  EXPECT_TRUE(again.createEmptyDatabaseIfNeeds());
  EXPECT_EQ(PreferenceManager::sharedManager().dbVersion(), 7);
}

TEST(DatabaseFileTest, SchemaOfANewDatabaseIsTheLibrarySchema) {
  if (!testsupport::haveProgram("sqlite3")) GTEST_SKIP() << "no sqlite3 tool";
  DatabaseManager db;
  // Whole maps are compared, so a missing or extra table fails as surely as a renamed, retyped or
  // reordered column.
  const std::map<std::string, std::string> expected = {
      {"tblSong",
       "id|INTEGER,storage_type|INTEGER,path|TEXT,format_type|INTEGER,filesize|INTEGER,"
       "file_modified|INTEGER,date_added|INTEGER,date_modified|INTEGER,date_last_scanned|INTEGER,"
       "title|TEXT,title_initial_key|TEXT,album_id|INTEGER,track_no|INTEGER,artist_id|INTEGER,"
       "composer_id|INTEGER,compilation_id|INTEGER,genre_id|INTEGER,duration|INTEGER,year|TEXT,"
       "bit|INTEGER,samplingrate|INTEGER,samplingrate_group|INTEGER,lyrics|TEXT,"
       "favorite|INTEGER"},
      {"tblAlbum",
       "id|INTEGER,name|TEXT,initial_key|TEXT,album_artist_id|INTEGER,"
       "samplingrate_group|INTEGER"},
      {"tblAlbumArtist", "id|INTEGER,name|TEXT,initial_key|TEXT"},
      {"tblArtist", "id|INTEGER,name|TEXT,initial_key|TEXT"},
      {"tblGenre", "id|INTEGER,name|TEXT,initial_key|TEXT"},
      {"tblComposer", "id|INTEGER,name|TEXT,initial_key|TEXT"},
      {"tblPlaylist",
       "id|INTEGER,name|TEXT,storage_device|TEXT,date_added|INTEGER,date_modified|INTEGER"},
      {"tblPlaylistMember",
       "id|INTEGER,playlist_id|INTEGER,play_order|INTEGER,path|TEXT,storage_type|INTEGER,"
       "duration|INTEGER"},
  };
  std::map<std::string, std::string> actual;
  const std::string tables = sqliteTool(
      db.userDBPath(),
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY name");
  std::istringstream lines(tables);
  for (std::string table; std::getline(lines, table);) {
    std::string columns = sqliteTool(
        db.userDBPath(), "SELECT group_concat(name || '|' || type, ',') FROM pragma_table_info('" +
                             table + "')");
    // Drops the newline the tool prints: for "id|INTEGER\n" the last other character is at 9, so
    // erasing starts at 10. For empty output npos + 1 wraps to 0 and the erase does nothing.
    columns.erase(columns.find_last_not_of('\n') + 1);
    actual[table] = columns;
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(LibraryDatabaseTest, DatabaseWrittenHerePassesTheIntegrityCheck) {
  if (!testsupport::haveProgram("sqlite3")) GTEST_SKIP() << "no sqlite3 tool";
  for (int i = 0; i < 50; ++i)
    addSong({.path = "/Music/" + std::to_string(i) + ".flac", .title = "Song " + std::to_string(i),
             .artist = "Artist " + std::to_string(i % 7), .album = "Album " + std::to_string(i % 5),
             .genre = "Genre " + std::to_string(i % 3)});
  // Removing an artist must leave its songs in place, hence the full 50 below. It also has the
  // integrity check look at a file that has seen deletes as well as inserts.
  EXPECT_TRUE(artists->deleteWithID(1));
  EXPECT_EQ(sqliteTool(db->userDBPath(), "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(sqliteTool(db->userDBPath(), "SELECT count(*) FROM tblSong"), "50\n");
}

TEST_F(LibraryDatabaseTest, InsertThatInsertsNothingAnswersZero) {
  // The name is bound twice, as the value to insert and as the one to look for, so a second run
  // with the same name selects no row and inserts nothing.
  const std::string sql =
      "INSERT INTO tblArtist (name, initial_key) SELECT ?,? WHERE NOT EXISTS "
      "(SELECT 1 FROM tblArtist WHERE name = ?)";
  const int64_t first = db->executeUpdateGetIdentity(sql, {T, T, T}, {"A", "A", "A"});
  EXPECT_GT(first, 0);
  // The kept connection remembers the earlier insert; the answer must still be 0.
  EXPECT_EQ(db->executeUpdateGetIdentity(sql, {T, T, T}, {"A", "A", "A"}), 0);
  // This update does change a row, yet the answer is 0 because it is the id of an inserted row
  // that is asked for. executeUpdate below answers the number of rows changed instead.
  EXPECT_EQ(db->executeUpdateGetIdentity("UPDATE tblArtist SET initial_key = ? WHERE id = ?",
                                         {T, L}, {"B", first}),
            0);
  EXPECT_EQ(db->executeUpdate("UPDATE tblArtist SET name = 'x' WHERE id = 999"), 0);
  EXPECT_EQ(db->executeUpdate("UPDATE tblArtist SET name = 'x' WHERE id = ?", {L}, {first}), 1);
}

TEST_F(LibraryDatabaseTest, FailedPreparationAnswersFailureAndLogsOneLine) {
  struct Case {
    const char* name;
    std::function<bool()> fails;
  };
  // Each statement names an unknown table or column or is incomplete, so it fails before a row is
  // touched. The failure answer differs by call: -1, an empty list or false.
  const std::vector<Case> cases = {
      {"update", [&] { return db->executeUpdate("UPDATE tblNothing SET x = 1") == -1; }},
      {"identity", [&] { return db->executeUpdateGetIdentity("INSERT INTO nope", {}, {}) == -1; }},
      {"select",
       [&] {
         return db->executeSelect("SELECT nope FROM tblArtist", {T}, {"x"},
                                  [] { return std::make_shared<SectionItemData>(); })
             .empty();
       }},
      {"count", [&] { return db->executeSelectCount("SELECT count(*) FROM nope") == -1; }},
      {"delete", [&] { return !db->executeDeleteData("DELETE FROM nope"); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const bool failed = c.fails();
    // The capture ends before the expectations, so that their own failure messages are not
    // swallowed with the log.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed) << c.name;
    EXPECT_EQ(lineCount(log), 1u) << c.name << ": " << log;
    // rfind with position 0 tests for a prefix: it can match nowhere but at the start. Error 1 is
    // SQLITE_ERROR, SQLite's general code for bad SQL.
    EXPECT_EQ(log.rfind("Database returned error 1: ", 0), 0u) << c.name << ": " << log;
  }
}

TEST_F(LibraryDatabaseTest, BindTagsBindByType) {
  // The columns have no declared type, so SQLite keeps each value in the storage class it was
  // bound with and typeof shows what the bind did. A TEXT column would turn a bound integer into
  // text and hide a wrong bind.
  ASSERT_EQ(db->executeUpdate("CREATE TABLE probe (t, i, l, d, b, u)"), 0);
  const int64_t fiveGiB = int64_t{5} << 30;  // 0x1_4000_0000
  // The low 32 bits of this value are 7, which is what the int tag must store; the long tag is
  // tried with a value that also needs more than 32 bits.
  const int64_t above32Bits = (int64_t{5} << 32) + 7;
  const platform::Data bytes = {0x00, 0x01, 0xFF};
  struct Case {
    const char* name;
    SqlBindTypes types;
    SqlBindValues values;
    const char* expected;  // typeof and value of each column
  };
  // Types fill the columns t, i, l, d, b from the left, so a case for a later column pads the ones
  // before it. The expected text has one typeof:value part per column, joined by bars.
  const std::vector<Case> cases = {
      {"text", {T}, {"O'Brien \"x\" %_"}, "text:O'Brien \"x\" %_"},
      {"text null", {T}, {nullptr}, "null:NULL"},
      {"text from number", {T}, {42}, "text:42"},
      {"int keeps the low 32 bits", {T, I}, {"", above32Bits}, "text:|integer:7"},
      {"int negative", {T, I}, {"", -5}, "text:|integer:-5"},
      {"long keeps 64 bits", {T, I, L}, {"", 0, fiveGiB}, "text:|integer:0|integer:5368709120"},
      {"double", {T, I, L, D}, {"", 0, 0, 0.25}, "text:|integer:0|integer:0|real:0.25"},
      {"blob", {T, I, L, D, B}, {"", 0, 0, 0.0, bytes},
       "text:|integer:0|integer:0|real:0.0|blob:0001FF"},
      {"blob null", {T, I, L, D, B}, {"", 0, 0, 0.0, nullptr},
       "text:|integer:0|integer:0|real:0.0|null:NULL"},
      // An unknown tag binds nothing but uses up its parameter number.
      {"unknown tag", {"SQLBINDTYPE_NONE", I}, {"skipped", 3}, "null:NULL|integer:3"},
  };
  for (const Case& c : cases) {
    // A delete answers the number of rows removed, so the count is taken first: 0 before the first
    // case, 1 before those that follow a successful insert.
    const auto present = db->executeSelectCount("SELECT count(*) FROM probe");
    ASSERT_EQ(db->executeUpdate("DELETE FROM probe"), present);
    std::string columns = "?";
    for (size_t i = 1; i < c.types.size(); ++i) columns += ",?";
    static const char* kNames[] = {"t", "i", "l", "d", "b"};
    std::string names = kNames[0];
    for (size_t i = 1; i < c.types.size(); ++i) names += std::string(",") + kNames[i];
    ASSERT_EQ(db->executeUpdate("INSERT INTO probe (" + names + ") VALUES (" + columns + ")",
                                c.types, c.values),
              1)
        << c.name;
    std::string select = "SELECT ";
    // For two columns this makes typeof(t) || ':' || coalesce(t, 'NULL') || '|' || typeof(i) and
    // so on. The coalesce is needed because joining NULL to text gives NULL for the whole row. The
    // blob goes through hex because its first byte is zero, which would end it as a C string.
    for (size_t i = 0; i < c.types.size(); ++i)
      select += std::string(i ? " || '|' || " : "") + "typeof(" + kNames[i] + ") || ':' || " +
                (std::string(kNames[i]) == "b" ? "CASE WHEN b IS NULL THEN 'NULL' ELSE hex(b) END"
                                               : "coalesce(" + std::string(kNames[i]) + ", 'NULL')");
    const auto rows = query(select + " FROM probe");
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0][0], c.expected) << c.name;
  }
  // Fewer values than tags is refused rather than read past the end.
  testing::internal::CaptureStderr();
  // Two tags with one value must be turned down as a whole, giving -1 and not a row with its
  // second column left empty.
  EXPECT_EQ(db->executeUpdate("INSERT INTO probe (t, i) VALUES (?, ?)", {T, I}, {"one"}), -1);
  testing::internal::GetCapturedStderr();
}

namespace {
// A row whose hook says it does not count.
class RefusingRow : public DatabaseObjectRoot {
 public:
  // The value is read before false is returned, so the test can tell that the row was both filled
  // and kept.
  bool updateFromDataRow(sqlite3_stmt* stmt) override {
    value = columnInt64WithStmt(stmt, "v");
    return false;
  }
  int64_t value = 0;
};
}  // namespace

TEST_F(LibraryDatabaseTest, SelectKeepsEveryRowAndReadsColumnsByExactName) {
  // A UNION takes its column names from the first SELECT, so the second row is also found under v.
  auto rows = db->executeSelectRows<RefusingRow>("SELECT 5 AS v UNION ALL SELECT 6");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->value, 5);
  EXPECT_EQ(rows[1]->value, 6);

  // Two names differ just in case. A search that ignored case would stop at column 0, so index 1
  // for "count" proves an exact match.
  db->executeSelect("SELECT 1 AS Count, 2 AS count, NULL AS n", [](sqlite3_stmt* stmt) {
    EXPECT_EQ(DatabaseObjectRoot::columnIndexWithStmt(stmt, "count"), 1);
    EXPECT_EQ(DatabaseObjectRoot::columnIndexWithStmt(stmt, "missing"), -1);
    EXPECT_EQ(DatabaseObjectRoot::columnInt64WithStmt(stmt, "missing"), 0);
    EXPECT_FALSE(DatabaseObjectRoot::columnStringWithStmt(stmt, "n").has_value());
    EXPECT_FALSE(DatabaseObjectRoot::columnStringWithStmt(stmt, "missing").has_value());
    // For the same NULL column the two readers differ: columnStringWithStmt gives no value, while
    // db_value_s gives an empty string.
    EXPECT_EQ(DatabaseObjectRoot::db_value_s(stmt, 2), "");
  });
}

TEST_F(LibraryDatabaseTest, SelectCountAnswersTheFirstColumnOrMinusOne) {
  EXPECT_EQ(db->executeSelectCount("SELECT count(id) FROM tblSong"), 0);
  // No row at all answers -1, the same as a failed query, whereas count over an empty table yields
  // one row holding 0. Callers that must tell empty from failed need a count query.
  EXPECT_EQ(db->executeSelectCount("SELECT id FROM tblSong WHERE id = 1"), -1);
  addSong({.path = "/a.flac", .title = "a"});
  EXPECT_EQ(db->executeSelectCount("SELECT count(id) FROM tblSong"), 1);
}

TEST_F(LibraryDatabaseTest, MultiStatementRunSkipsABadStatement) {
  testing::internal::CaptureStderr();
  // The broken statement stands in the middle, so finding both tables afterwards shows that the
  // run went on past it. The answer is true all the same, so callers cannot learn from it that a
  // statement failed.
  EXPECT_TRUE(db->executeUserMultipleUpdate({"CREATE TABLE one (x)", "CREATE TABLE (broken",
                                             "CREATE TABLE two (y)"}));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM sqlite_master WHERE name IN ('one','two')"),
            2);
}

TEST_F(LibraryDatabaseTest, DeleteWithIDDeletesOneRowAndNeedsNoTable) {
  const int64_t id = artists->addDataIfNotInDBFromDocumentData("Gone");
  artists->addDataIfNotInDBFromDocumentData("Kept");
  EXPECT_TRUE(artists->deleteWithID(id));
  EXPECT_EQ(query("SELECT name FROM tblArtist"), (std::vector<std::vector<std::string>>{{"Kept"}}));

  // A manager that names no table has nothing to delete or set up, and both calls must count that
  // as success.
  class NoTable : public DataManagerRoot {
   public:
    using DataManagerRoot::DataManagerRoot;
  } none(*db);
  EXPECT_TRUE(none.deleteWithID(1));
  EXPECT_TRUE(none.setupDB());
}

TEST_F(LibraryDatabaseTest, ComposerTableIsCreatedWhenMissing) {
  // The manager built next has to bring the table back before its insert can answer a positive id.
  ASSERT_EQ(db->executeUpdate("DROP TABLE tblComposer"), 0);
  ComposerItemDataManager again(*db);
  EXPECT_GT(again.addDataIfNotInDBFromDocumentData("Bach"), 0);
  EXPECT_EQ(query("SELECT name, initial_key FROM tblComposer"),
            (std::vector<std::vector<std::string>>{{"Bach", "B"}}));
}

TEST_F(LibraryDatabaseTest, ReplacedDatabaseFileIsOpenedAgain) {
  artists->addDataIfNotInDBFromDocumentData("Before");
  const fs::path live = db->userDBPath();
  // On Linux a removed file lives on for whoever has it open, so a kept connection could go on
  // writing to a library nobody can reach. The -1 answers below show that the manager notices the
  // file is gone.
  fs::remove(live);
  // Without the file every operation fails, as when the template could not be copied.
  EXPECT_EQ(artists->addDataIfNotInDBFromDocumentData("Lost"), -1);
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblArtist"), -1);
  ASSERT_TRUE(db->createEmptyDatabaseIfNeeds());
  EXPECT_GT(artists->addDataIfNotInDBFromDocumentData("After"), 0);
  // "Before" went with the removed file; the new one starts from the template, so "After" stands
  // alone.
  EXPECT_EQ(query("SELECT name FROM tblArtist"), (std::vector<std::vector<std::string>>{{"After"}}));
}

TEST(DatabaseFileTest, MissingTemplateLeavesEveryOperationFailing) {
  const fs::path documents = testsupport::makeTempDir("Documents");
  testing::internal::CaptureStderr();
  // The capture spans the constructor because that is where the copy fails. The manager still
  // comes into being, and the calls below give their failure answers.
  DatabaseManager db(documents, documents / "no-such-template.db");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(db.userDBPath()));
  EXPECT_EQ(lineCount(log), 1u) << log;
  EXPECT_EQ(db.executeUpdate("DELETE FROM tblArtist"), -1);
  EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblArtist"), -1);
  EXPECT_FALSE(db.executeDeleteData("DELETE FROM tblArtist"));
  EXPECT_TRUE(db.executeSelect("SELECT * FROM tblArtist", [] {
                  return std::make_shared<SectionItemData>();
                }).empty());
  // Nothing was created behind the caller's back.
  EXPECT_FALSE(fs::exists(db.userDBPath()));
}

// A template that is no library database (an empty stray file, text, a database without the
// library's tables) is refused with a message and makes no library; one such file in the
// resources folder gives way to the build's template.
TEST(DatabaseFileTest, ATemplateThatIsNoLibraryDatabaseIsRefused) {
  const fs::path folder = testsupport::makeTempDir("templates");
  const fs::path empty = folder / "empty.db", text = folder / "text.db", other = folder / "other.db";
  testsupport::writeFile(empty, "");
  testsupport::writeFile(text, "CREATE TABLE tblSong (id INTEGER);");
  // Unlike the other two this is a genuine SQLite file, so it can be refused only by looking for
  // the library's tables, not by its format.
  sqliteTool(other, "CREATE TABLE unrelated (id INTEGER);");
  for (const fs::path& bad : {empty, text, other}) {
    SCOPED_TRACE(bad.filename().string());
    EXPECT_FALSE(DatabaseManager::isUsableTemplate(bad));
    // Each bad template gets its own folder, so a library wrongly made by one could not be found
    // by the next.
    const fs::path documents = testsupport::makeTempDir("Documents-" + bad.stem().string());
    testing::internal::CaptureStderr();
    DatabaseManager db(documents, bad);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("is not a library database"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(db.userDBPath()));
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblArtist"), -1);
  }
  EXPECT_TRUE(DatabaseManager::isUsableTemplate(DatabaseManager::templatePath()));

  const fs::path resources = testsupport::makeTempDir("resources");
  testsupport::writeFile(resources / DatabaseManager::kTemplateName, "");
  // Sets the variable for this test and puts it back however the test ends. The old value is
  // copied before setenv, which may invalidate the pointer from getenv, and the optional tells a
  // variable that was unset from one that was empty.
  struct Resources {
    std::optional<std::string> old;
    explicit Resources(const fs::path& to) {
      if (const char* was = std::getenv("ORVALO_RESOURCES")) old = was;
      ::setenv("ORVALO_RESOURCES", to.c_str(), 1);
    }
    ~Resources() { old ? ::setenv("ORVALO_RESOURCES", old->c_str(), 1) : ::unsetenv("ORVALO_RESOURCES"); }
  } env(resources);
  testing::internal::CaptureStderr();
  const fs::path chosen = DatabaseManager::templatePath();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(chosen, resources / DatabaseManager::kTemplateName);
  const fs::path documents = testsupport::makeTempDir("Documents-stray");
  DatabaseManager db(documents, chosen);
  // A successful insert shows that the template chosen in place of the stray file really has the
  // library's tables.
  EXPECT_EQ(db.executeUpdate("INSERT INTO tblGenre (name) VALUES ('x')"), 1);
}

TEST(DatabaseFileTest, NoDocumentsFolderIsReported) {
  // An empty path stands for a missing documents folder; construction must survive it and leave
  // the later calls to report the failure.
  DatabaseManager db({}, DatabaseManager::templatePath());
  EXPECT_FALSE(db.createEmptyDatabaseIfNeeds());
  EXPECT_EQ(db.executeUpdate("DELETE FROM tblArtist"), -1);
}

TEST(DatabaseFileTest, ReadOnlyTemplateGivesAWritableDatabase) {
  const fs::path folder = testsupport::makeTempDir("ro");
  const fs::path readOnly = folder / "ovmedia.db";
  fs::copy_file(DatabaseManager::templatePath(), readOnly);
  // The copy would normally carry over these read-only permissions, and the library could then not
  // be written. The manager has to add the owner's write bit without dropping the others.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path documents = testsupport::makeTempDir("Documents");
  DatabaseManager db(documents, readOnly);
  const fs::perms perms = fs::status(db.userDBPath()).permissions();
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(perms & fs::perms::group_read, fs::perms::none);  // the rest left as it was
  EXPECT_EQ(db.executeUpdate("INSERT INTO tblGenre (name) VALUES ('x')"), 1);
}

// A process held to a few cores (taskset, a cpuset) reads with as many connections as it has
// cores, not one per core of the machine; checked on this thread, whose mask the count reads.
TEST(DatabaseReadersTest, ParallelReadsFollowTheCoresThisProcessMayUse) {
  // Saved first because the test narrows the mask of its own thread, which later tests would
  // otherwise run under. Pid 0 means the calling thread.
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  for (size_t count : {size_t(1), size_t(2)}) {
    if (allowed.size() < count) continue;
    SCOPED_TRACE(count);
    cpu_set_t held;
    CPU_ZERO(&held);
    // Takes cores from the allowed list, not 0 upwards: a process confined to cores 4 and 5 must
    // be given 4, then 4 and 5, as a mask with no permitted core is refused.
    for (size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &held);
    ASSERT_EQ(sched_setaffinity(0, sizeof held, &held), 0);
    EXPECT_EQ(DatabaseManager::parallelReaders(), count);
    // The mask is restored in each round. The check above is an EXPECT, so a wrong count still
    // reaches this line.
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  }
}
