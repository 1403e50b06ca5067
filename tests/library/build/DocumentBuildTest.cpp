// The library build end to end: files written into a temporary library folder, built by
// DocumentDataManager, and the database read back with the sqlite3 tool.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>

#include "library/build/BuildTestSupport.h"
#include "support/TestSupport.h"
#include "library/build/DocumentFolderSearch.h"
#include "library/metadata/MetaDataTestSupport.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace fs = std::filesystem;
using namespace buildtest;

namespace {

using Rows = std::vector<std::string>;

class DocumentBuild : public LibraryFolderTest {
 protected:
  std::string idOf(const std::string& path) {
    const Rows rows = sql("SELECT id FROM tblSong WHERE path = '" + path + "'");
    return rows.empty() ? "" : rows[0];
  }
  // A playlist with these member paths (storage type 1 for "/..." paths, else 2); its id.
  std::string addPlaylist(const std::string& name, const std::vector<std::string>& paths) {
    sql("INSERT INTO tblPlaylist (name, storage_device, date_added, date_modified) VALUES ('" +
        name + "', 0, 0, 0)");
    const std::string id = sql("SELECT id FROM tblPlaylist WHERE name = '" + name + "'")[0];
    int order = 0;
    for (const std::string& path : paths)
      sql("INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration)"
          " VALUES (" + id + ", " + std::to_string(++order) + ", '" + path + "', " +
          (path[0] == '/' ? "1" : "2") + ", 100)");
    return id;
  }
  Rows members(const std::string& playlistID) {
    return sql("SELECT path, play_order FROM tblPlaylistMember WHERE playlist_id = " +
               playlistID + " ORDER BY id");
  }
};

TEST_F(DocumentBuild, FullBuildAddsUpdatesAndDeletesByPath) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeDsf(doc("/sub/b.dsf"), {.title = "Beta"});
  writeDsdiff(doc("/sub/deeper/c.dff"), "Gamma");
  writeWav(doc("/d.wav"));
  writeText(doc("/notes.txt"), "not audio");
  DocumentBuildSummary first = build();
  EXPECT_TRUE(first.completed);
  EXPECT_EQ(first.added, 4u);
  EXPECT_EQ(first.skipped, 2u);  // the text and the library's own database
  EXPECT_EQ(songs(), (Rows{"/a.flac|Alpha", "/d.wav|d", "/sub/b.dsf|Beta",
                           "/sub/deeper/c.dff|Gamma"}));
  // Format, rate and group as the reader gives them (FLAC 5, DSD 6, WAV 1).
  EXPECT_EQ(sql("SELECT path, format_type, samplingrate, bit FROM tblSong ORDER BY path"),
            (Rows{"/a.flac|5|96000|24", "/d.wav|1|44100|16", "/sub/b.dsf|6|2822400|1",
                  "/sub/deeper/c.dff|6|2822400|1"}));
  // One album per name, album artist and rate group: the hi-res FLAC and the DSD file share
  // a name but not a group; a file without an album tag takes its folder's name.
  EXPECT_EQ(sql("SELECT name FROM tblAlbum ORDER BY name"),
            (Rows{"Album", "Album", "Unknown Album", "deeper"}));
  const std::string alphaID = idOf("/a.flac"), betaID = idOf("/sub/b.dsf");

  writeDsf(doc("/sub/b.dsf"), {.title = "Beta 2"});
  setModified(doc("/sub/b.dsf"), 1800000000);
  fs::remove(doc("/sub/deeper/c.dff"));
  writeFlac(doc("/e.flac"), {.title = "Epsilon", .album = "Other"});
  DocumentBuildSummary second = build();
  EXPECT_EQ(second.added, 1u);
  EXPECT_EQ(second.updated, 1u);
  EXPECT_EQ(second.removed, 1u);
  EXPECT_EQ(second.unchanged, 2u);
  EXPECT_EQ(songs(), (Rows{"/a.flac|Alpha", "/d.wav|d", "/e.flac|Epsilon", "/sub/b.dsf|Beta 2"}));
  // Rows keep their ids; the update stored the new time.
  EXPECT_EQ(idOf("/a.flac"), alphaID);
  EXPECT_EQ(idOf("/sub/b.dsf"), betaID);
  EXPECT_EQ(sql("SELECT file_modified FROM tblSong WHERE path = '/sub/b.dsf'"),
            Rows{"1800000000"});
  EXPECT_EQ(sql("PRAGMA integrity_check"), Rows{"ok"});
}

TEST_F(DocumentBuild, ARebuildOfAnUnchangedFolderWritesNothing) {
  // Batches of two, so the rebuild crosses several; a file reached through a link too.
  manager = makeManager(2);
  writeFlac(doc("/a.flac"), {.title = "Alpha", .composer = "C"});
  writeDsf(doc("/sub/b.dsf"), {.title = "Beta"});
  writeWav(doc("/sub/c.wav"));
  writeFlac(doc("/deep/er/d.flac"), {.title = "Delta", .lyrics = "L"});
  fs::create_symlink(doc("/a.flac"), doc("/alias.flac"));
  ASSERT_EQ(build().added, 5u);
  const auto bytes = [&] { return testsupport::readFile(db->userDBPath()); };
  const std::string before = bytes();
  size_t written = 0;
  manager->setWriteHook([&](const std::string&) { ++written; });
  const DocumentBuildSummary again = build();
  EXPECT_TRUE(again.completed);
  EXPECT_EQ(again.unchanged, 5u);
  EXPECT_EQ(again.added + again.updated + again.removed + again.keptUnreadable, 0u);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(bytes() == before) << "the database file changed";
}

TEST_F(DocumentBuild, FilesReadSideBySideGiveWhatOneByOneReadingGives) {
  REQUIRE_FFMPEG_TOOLS();
  struct Source {
    const char* name;
    std::string args;
  };
  const Source sources[] = {
      {"tone.mp3", metadatatest::toneInput(44100, 0.5) + " -c:a libmp3lame -metadata title=Mp3"},
      {"tone.m4a", metadatatest::toneInput(48000, 0.5) + " -c:a aac -metadata title=Aac"},
      {"alac.m4a", metadatatest::toneInput(96000, 0.5) +
                       " -c:a alac -sample_fmt s32p -metadata title=Alac -metadata composer=C"},
      {"tone.wav", metadatatest::toneInput(44100, 0.5) + " -c:a pcm_s24le"},
  };
  for (const Source& source : sources) {
    const fs::path made = metadatatest::ffmpegFixture(std::string("build-") + source.name, source.args);
    ASSERT_FALSE(made.empty());
    for (int copy = 0; copy < 6; ++copy) {
      // Appended, not "/" + ...: GCC 12 sees an overlapping copy in that which cannot happen (its bug 105651).
      const std::string folder = std::string("/").append(std::to_string(copy));
      fs::create_directories(doc(folder));
      fs::copy_file(made, doc(std::string(folder).append("/").append(source.name)));
    }
  }
  writeFlac(doc("/x.flac"), {.title = "Flac"});
  writeDsf(doc("/x.dsf"), {.title = "Dsf"});
  const std::string dump =
      "SELECT s.path, s.title, s.format_type, s.samplingrate, s.bit, s.duration, a.name, "
      "s.samplingrate_group, c.name FROM tblSong s LEFT JOIN tblAlbum a ON a.id = s.album_id "
      "LEFT JOIN tblComposer c ON c.id = s.composer_id ORDER BY s.path";
  DocumentLibraryConfig sideBySide = config(5);
  sideBySide.readerThreads = 4;
  EXPECT_EQ(DocumentDataManager(sideBySide).reloadWithDatas({}).added, 26u);
  const Rows together = sql(dump);
  fs::remove(docs / ".ovmedia.db");
  db = std::make_unique<DatabaseManager>(docs, DatabaseManager::templatePath());
  DocumentLibraryConfig oneByOne = config(5);
  oneByOne.readerThreads = 1;
  EXPECT_EQ(DocumentDataManager(oneByOne).reloadWithDatas({}).added, 26u);
  EXPECT_EQ(sql(dump), together);
  EXPECT_EQ(sql("SELECT DISTINCT format_type FROM tblSong ORDER BY 1"),
            (Rows{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(DocumentBuild, FavoritesAndPlaylistsSurviveUpdatesAndDeletes) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeFlac(doc("/b.flac"), {.title = "Beta"});
  writeFlac(doc("/c.flac"), {.title = "Gamma"});
  build();
  // The favorite button's update, then the playlist of several sources.
  EXPECT_EQ(manager->reloadWithDatas({doc("/a.flac").string()}, true).updated, 1u);
  EXPECT_EQ(sql("SELECT path, favorite FROM tblSong ORDER BY path"),
            (Rows{"/a.flac|1", "/b.flac|0", "/c.flac|0"}));
  const std::string list =
      addPlaylist("Mixed", {"/c.flac", "/a.flac", "storage:///Card/x%20y.flac", "/b.flac"});
  const std::string other = addPlaylist("Only gamma", {"/c.flac"});

  writeFlac(doc("/a.flac"), {.title = "Alpha 2"});
  setModified(doc("/a.flac"), 1800000000);
  fs::remove(doc("/c.flac"));
  const DocumentBuildSummary summary = build();
  EXPECT_EQ(summary.updated, 1u);
  EXPECT_EQ(summary.removed, 1u);
  EXPECT_EQ(sql("SELECT path, title, favorite FROM tblSong ORDER BY path"),
            (Rows{"/a.flac|Alpha 2|1", "/b.flac|Beta|0"}));
  // The deleted song leaves every playlist; the other members, other sources included, keep
  // their paths and order untouched.
  EXPECT_EQ(members(list), (Rows{"/a.flac|2", "storage:///Card/x%20y.flac|3", "/b.flac|4"}));
  EXPECT_TRUE(members(other).empty());
  EXPECT_EQ(sql("SELECT count(*) FROM tblPlaylist"), Rows{"2"});

  // Clearing the mark, and a favorite update of a file without a row adds nothing.
  writeFlac(doc("/new.flac"), {.title = "New"});
  manager->reloadWithDatas({doc("/a.flac").string(), doc("/new.flac").string()}, false);
  EXPECT_EQ(sql("SELECT path, favorite FROM tblSong ORDER BY path"),
            (Rows{"/a.flac|0", "/b.flac|0"}));
}

TEST_F(DocumentBuild, TheUpdateRuleWhenTheTimeIsUnchanged) {
  // The file's tags change but its time does not: the row is rewritten only when it lacks
  // what the file now has, or has no compilation value. A row that lacks nothing, of a file
  // whose size is unchanged too, is not even read again.
  struct Case {
    const char* name;
    const char* rowChange;  // applied to the row before the second build
    Tags newTags;
    bool updated;
  };
  const Case cases[] = {
      {"nothing missing", "", {.title = "New", .composer = "C", .lyrics = "L"}, false},
      {"nothing missing, size changed", "", {.title = "Newer", .composer = "C", .lyrics = "L"},
       false},
      {"no composer row, file has one", "composer_id = NULL",
       {.title = "New", .composer = "C", .lyrics = "L"}, true},
      {"no composer row, file has none", "composer_id = NULL", {.title = "New", .lyrics = "L"},
       false},
      {"no compilation", "compilation_id = 0", {.title = "New", .composer = "C", .lyrics = "L"},
       true},
      {"lyrics never read, file has some", "lyrics = NULL",
       {.title = "New", .composer = "C", .lyrics = "L"}, true},
      {"lyrics never read, file has none", "lyrics = NULL", {.title = "New", .composer = "C"},
       false},
      {"no lyrics, file gained some", "lyrics = ''",
       {.title = "Newest", .composer = "C", .lyrics = "L"}, true},
      // Same time, same size, nothing lacking: not read, so the new lyrics go unseen.
      {"no lyrics, same size", "lyrics = ''", {.title = "New", .composer = "C", .lyrics = "L"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = doc("/song.flac");
    writeFlac(file, {.title = "Old", .composer = "C", .lyrics = "L"});
    setModified(file, 1700000000);
    manager->reloadWithDatas({});
    ASSERT_EQ(sql("SELECT title FROM tblSong"), Rows{"Old"});
    if (*c.rowChange) sql(std::string("UPDATE tblSong SET ") + c.rowChange);
    writeFlac(file, c.newTags);
    setModified(file, 1700000000);
    EXPECT_EQ(build().updated, c.updated ? 1u : 0u);
    EXPECT_EQ(sql("SELECT title FROM tblSong"), Rows{c.updated ? c.newTags.title : "Old"});
    fs::remove(file);
    build();
    ASSERT_TRUE(songs().empty());
  }
}

TEST_F(DocumentBuild, ABuildSetsTheConnectionUpForItselfAndGivesItBack) {
  // The connection keeps a large cache for the lists; a build that kept every page it wrote
  // would grow with the library. And statement journals kept in files were written again for
  // every insert. Each kind of build writes under a small cache with statement journals in
  // memory, and leaves the connection's own settings as it found them.
  writeFlac(doc("/a.flac"), {.title = "A"});
  writeFlac(doc("/b.flac"), {.title = "B"});
  const std::vector<std::pair<const char*, std::function<DocumentBuildSummary()>>> builds = {
      {"full", [&] { return manager->reloadWithDatas({}); }},
      {"add-only", [&] { return manager->reloadWithDatas({doc("/b.flac").string()}); }},
      {"favorite", [&] { return manager->reloadWithDatas({}, true); }},
  };
  for (const auto& [name, run] : builds) {
    SCOPED_TRACE(name);
    sql("DELETE FROM tblSong WHERE path = '/b.flac'");
    ASSERT_NE(db->executeUpdate("PRAGMA cache_size = -12345"), -1);
    ASSERT_NE(db->executeUpdate("PRAGMA temp_store = FILE"), -1);
    std::vector<std::pair<int64_t, int64_t>> during;  // cache size, temp store
    manager->setWriteHook([&](const std::string&) {
      during.emplace_back(db->executeSelectCount("PRAGMA cache_size"),
                          db->executeSelectCount("PRAGMA temp_store"));
    });
    const DocumentBuildSummary summary = run();
    manager->setWriteHook(nullptr);
    EXPECT_TRUE(summary.completed);
    EXPECT_EQ(db->executeSelectCount("PRAGMA cache_size"), -12345);
    EXPECT_EQ(db->executeSelectCount("PRAGMA temp_store"), 1);  // FILE
    ASSERT_FALSE(during.empty());
    for (const auto& [pages, store] : during) {
      // Negative: KiB. At most 4 MiB, whatever the connection had.
      EXPECT_LT(pages, 0);
      EXPECT_GE(pages, -4096);
      EXPECT_EQ(store, 2);  // MEMORY
    }
  }
}

TEST_F(DocumentBuild, ExcludedFilesAndFoldersNeverReachTheSongTable) {
  const char* const included[] = {"/Inbox Music/a.flac", "/Inbox2/b.flac", "/x/Inbox/c.flac",
                                  "/.hidden.flac", "/inbox.flac"};
  const char* const excluded[] = {"/Inbox/d.flac", "/Inbox/deep/e.flac", "/song.db",
                                  "/sub/other.db"};
  for (const char* path : included) writeFlac(doc(path), {.title = path});
  for (const char* path : excluded) writeFlac(doc(path), {.title = path});
  // A named pipe would block whoever opens it for reading: it is not a file to read.
  ASSERT_EQ(::mkfifo(doc("/pipe.flac").c_str(), 0600), 0);
  build();
  Rows expected;
  for (const char* path : included) expected.push_back(std::string(path) + "|" + path);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(songs(), expected);
  // The database itself (".ovmedia.db") was never read as a song either.
  EXPECT_TRUE(fs::exists(docs / ".ovmedia.db"));

  // An add-only build applies the same exclusions, and refuses paths outside the folder.
  const fs::path outside = testsupport::makeTempDir("outside") / "o.flac";
  writeFlac(outside, {.title = "Outside"});
  const DocumentBuildSummary given = manager->reloadWithDatas(
      {doc("/Inbox/d.flac").string(), doc("/song.db").string(), outside.string(),
       (docs / "sub" / ".." / ".." / outside.parent_path().filename() / "o.flac").string(),
       doc("/pipe.flac").string()});
  EXPECT_EQ(given.added, 0u);
  EXPECT_EQ(given.skipped, 5u);
  EXPECT_EQ(songs(), expected);
}

TEST_F(DocumentBuild, AnAddOnlyBuildAddsButNeverRewrites) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  build();
  writeFlac(doc("/a.flac"), {.title = "Changed"});
  setModified(doc("/a.flac"), 1800000000);
  writeFlac(doc("/b.flac"), {.title = "Beta"});
  fs::remove(doc("/gone.flac"));
  const DocumentBuildSummary summary =
      manager->reloadWithDatas({doc("/a.flac").string(), doc("/b.flac").string(),
                                doc("/gone.flac").string()});
  EXPECT_EQ(summary.added, 1u);
  EXPECT_EQ(summary.unchanged, 1u);
  EXPECT_EQ(summary.skipped, 1u);
  EXPECT_EQ(songs(), (Rows{"/a.flac|Alpha", "/b.flac|Beta"}));
  EXPECT_EQ(manager->loadingPaths(),
            (DocumentDataManager::PathList{doc("/a.flac").string(), doc("/b.flac").string(),
                                           doc("/gone.flac").string()}));
}

TEST_F(DocumentBuild, AFileThatExistsButDoesNotReadKeepsItsRow) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeFlac(doc("/b.flac"), {.title = "Beta"});
  build();
  manager->reloadWithDatas({doc("/a.flac").string()}, true);
  const std::string list = addPlaylist("List", {"/a.flac", "/b.flac"});
  // Half-written (a download in progress): not audio at this moment.
  writeText(doc("/a.flac"), "fLaC");
  DocumentBuildSummary summary = build();
  EXPECT_EQ(summary.keptUnreadable, 1u);
  EXPECT_EQ(summary.removed, 0u);
  EXPECT_EQ(sql("SELECT path, title, favorite FROM tblSong ORDER BY path"),
            (Rows{"/a.flac|Alpha|1", "/b.flac|Beta|0"}));
  EXPECT_EQ(members(list).size(), 2u);
  // Readable again: the row is updated and keeps its mark.
  writeFlac(doc("/a.flac"), {.title = "Alpha done"});
  setModified(doc("/a.flac"), 1800000000);
  summary = build();
  EXPECT_EQ(summary.updated, 1u);
  EXPECT_EQ(sql("SELECT path, title, favorite FROM tblSong ORDER BY path"),
            (Rows{"/a.flac|Alpha done|1", "/b.flac|Beta|0"}));
  // A folder that cannot be searched says nothing about its files: their rows stay.
  if (::geteuid() != 0) {
    writeFlac(doc("/locked/c.flac"), {.title = "Gamma"});
    build();
    ASSERT_EQ(songs().size(), 3u);
    fs::permissions(doc("/locked"), fs::perms::none);
    summary = build();
    fs::permissions(doc("/locked"), fs::perms::owner_all);
    EXPECT_EQ(summary.removed, 0u);
    EXPECT_EQ(songs().size(), 3u);
  }
}

TEST_F(DocumentBuild, AFavoriteUpdateOfRetaggedFilesKeepsTheirSongsInTheLists) {
  writeFlac(doc("/a.flac"), {.title = "Alpha", .artist = "Old Artist", .album = "Old Album",
                             .composer = "Old Composer", .genre = "Rock"});
  writeFlac(doc("/b.flac"), {.title = "Beta"});
  build();
  // Tags changed by another program, then the mark set before the next full build.
  writeFlac(doc("/a.flac"), {.title = "Alpha", .artist = "New Artist", .album = "New Album",
                             .composer = "New Composer", .genre = "Jazz"});
  setModified(doc("/a.flac"), 1800000000);
  writeFlac(doc("/c.flac"), {.title = "Gamma", .album = "Unscanned Album"});
  const DocumentBuildSummary marked =
      manager->reloadWithDatas({doc("/a.flac").string(), doc("/c.flac").string()}, true);
  EXPECT_EQ(marked.updated, 1u);
  const std::string named =
      "SELECT s.title, s.favorite, al.name, ar.name, c.name, g.name FROM tblSong s "
      "LEFT JOIN tblAlbum al ON al.id = s.album_id LEFT JOIN tblArtist ar ON ar.id = "
      "s.artist_id LEFT JOIN tblComposer c ON c.id = s.composer_id LEFT JOIN tblGenre g ON "
      "g.id = s.genre_id WHERE s.path = '/a.flac'";
  const Rows expected{"Alpha|1|New Album|New Artist|New Composer|Jazz"};
  EXPECT_EQ(sql(named), expected);
  // A file without a row brings no names with it.
  EXPECT_EQ(sql("SELECT count(*) FROM tblAlbum WHERE name = 'Unscanned Album'"), Rows{"0"});
  // The next build finds the file as its row says and leaves the row as it is.
  build();
  EXPECT_EQ(sql(named), expected);
}

TEST_F(DocumentBuild, NamesAreKeptAsFoundAndNeverRenamed) {
  const std::string composed = "/Caf\xc3\xa9.flac";      // é as one code point
  const std::string decomposed = "/Cafe\xcc\x81.flac";   // e and a combining accent
  writeFlac(doc(composed), {.title = "Composed"});
  writeFlac(doc(decomposed), {.title = "Decomposed"});
  writeFlac(docs / "bad\xff.flac", {.title = "Not UTF-8"});
  build();
  EXPECT_EQ(sql("SELECT hex(path), title FROM tblSong ORDER BY title"),
            (Rows{"2F436166C3A92E666C6163|Composed", "2F43616665CC812E666C6163|Decomposed"}));
  EXPECT_TRUE(fs::exists(doc(composed)));
  EXPECT_TRUE(fs::exists(doc(decomposed)));
  EXPECT_TRUE(fs::exists(docs / "bad\xff.flac"));
}

TEST_F(DocumentBuild, FolderLinksAreFollowedOnceAndNeverIntoALoop) {
  writeFlac(doc("/sub/a.flac"), {.title = "Alpha"});
  fs::create_directory_symlink(docs, doc("/sub/up"));      // a link to a parent
  fs::create_directory_symlink(".", doc("/sub/self"));     // a link to itself
  const fs::path shared = testsupport::makeTempDir("shared");
  writeFlac(shared / "s.flac", {.title = "Shared"});
  fs::create_directory_symlink(shared, doc("/link1"));
  fs::create_directory_symlink(shared, doc("/link2"));    // the same folder again
  fs::create_symlink(doc("/sub/a.flac"), doc("/alias.flac"));  // a link to a file
  fs::create_symlink(doc("/nowhere.flac"), doc("/dangling.flac"));
  const DocumentBuildSummary summary = build();
  EXPECT_TRUE(summary.completed);
  const Rows rows = songs();
  ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0], "/alias.flac|Alpha");
  EXPECT_TRUE(rows[1] == "/link1/s.flac|Shared" || rows[1] == "/link2/s.flac|Shared") << rows[1];
  EXPECT_EQ(rows[2], "/sub/a.flac|Alpha");
}

TEST_F(DocumentBuild, ALinkToAFolderOfTheLibraryNeverGivesItsSongsTheLinksPath) {
  // A link and its target side by side: the listing order decides which is met first, so
  // eight pairs of different names make sure some link comes before its folder.
  Rows expected;
  for (int i = 0; i < 8; ++i) {
    const std::string pair = "/p" + std::to_string(i);
    writeFlac(doc(pair + "/target" + std::to_string(i) + "/s.flac"), {.title = "Song"});
    fs::create_directory_symlink("target" + std::to_string(i), doc(pair + "/link" + std::to_string(i)));
    expected.push_back(pair + "/target" + std::to_string(i) + "/s.flac|Song");
  }
  // A link deeper in the tree that leads up into another branch.
  writeFlac(doc("/z/real/r.flac"), {.title = "Real"});
  fs::create_directories(doc("/a"));
  fs::create_directory_symlink(docs / "z" / "real", doc("/a/shortcut"));
  expected.insert(expected.end(), "/z/real/r.flac|Real");
  std::sort(expected.begin(), expected.end());
  const DocumentBuildSummary summary = build();
  EXPECT_TRUE(summary.completed);
  EXPECT_EQ(songs(), expected);
  // The songs stay when the links go.
  for (int i = 0; i < 8; ++i) fs::remove(doc("/p" + std::to_string(i) + "/link" + std::to_string(i)));
  fs::remove(doc("/a/shortcut"));
  EXPECT_EQ(build().removed, 0u);
  EXPECT_EQ(songs(), expected);
}

TEST_F(DocumentBuild, LinksIntoTheKernelsFileSystemsAreNotFollowed) {
  // Files there are no songs, some block a reader for good (/proc/kmsg), and /proc/self/root
  // leads back to the whole machine.
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  fs::create_directory_symlink("/proc/sys/kernel", doc("/kernel"));
  fs::create_directory_symlink("/proc/self", doc("/self"));
  fs::create_symlink("/proc/self/stat", doc("/stat.flac"));
  if (fs::is_directory("/sys/kernel")) fs::create_directory_symlink("/sys/kernel", doc("/sys"));
  Rows found = DocumentFolderSearch::search(docs, "Inbox").paths.toVector();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Rows{(docs / ".ovmedia.db").string(), doc("/a.flac").string()}));
  // A path given to an add-only build is not read either.
  const DocumentBuildSummary given = manager->reloadWithDatas({doc("/stat.flac").string()});
  EXPECT_EQ(given.skipped, 1u);
  const DocumentBuildSummary summary = build();
  EXPECT_TRUE(summary.completed);
  EXPECT_EQ(summary.added, 1u);
  EXPECT_EQ(songs(), (Rows{"/a.flac|Alpha"}));
}

TEST_F(DocumentBuild, ARelativeFolderIsTakenFromTheWorkingFolder) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeFlac(doc("/sub/b.flac"), {.title = "Beta"});
  DocumentLibraryConfig relative = config();
  relative.rootFolder = fs::relative(docs);
  ASSERT_TRUE(relative.rootFolder.is_relative());
  DocumentDataManager fromHere(relative);
  const DocumentBuildSummary summary = fromHere.reloadWithDatas({});
  EXPECT_TRUE(summary.completed);
  EXPECT_EQ(summary.added, 2u);
  EXPECT_EQ(songs(), (Rows{"/a.flac|Alpha", "/sub/b.flac|Beta"}));
  EXPECT_EQ(fromHere.relativePathOf(doc("/a.flac").string()), "/a.flac");
  EXPECT_EQ(fromHere.inboxPath(), docs / "Inbox");
}

TEST_F(DocumentBuild, AnEmptyFolderEmptiesTheLibraryAndAMissingOneChangesNothing) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeFlac(doc("/b.flac"), {.title = "Beta"});
  build();
  const std::string list = addPlaylist("List", {"/a.flac", "/b.flac", "storage:///k.flac"});
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 450) "
      "INSERT INTO tblSong (path, title) SELECT '/gone-' || i || '.flac', 'x' FROM n");
  // Missing folder: no search, no table change.
  const fs::path moved = docs.parent_path() / "moved-away";
  fs::create_directories(moved);
  for (const char* name : {"a.flac", "b.flac"}) fs::rename(docs / name, moved / name);
  DocumentLibraryConfig gone = config();
  gone.rootFolder = docs / "no-such-folder";
  DocumentDataManager noFolder(gone);
  EXPECT_FALSE(noFolder.reloadWithDatas({}).completed);
  EXPECT_EQ(sql("SELECT count(*) FROM tblSong"), Rows{"452"});
  // Empty folder: every row goes, in batches, and the songs leave every playlist.
  const DocumentBuildSummary summary = makeManager(100)->reloadWithDatas({});
  EXPECT_EQ(summary.removed, 452u);
  EXPECT_EQ(sql("SELECT count(*) FROM tblSong"), Rows{"0"});
  EXPECT_EQ(members(list), (Rows{"storage:///k.flac|3"}));
}

TEST_F(DocumentBuild, NotificationsUsedSizeAndInbox) {
  int notifications = 0;
  platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
      DocumentDataDidUpdateNotification, nullptr, [&](const platform::Notification& n) {
        EXPECT_EQ(n.object, nullptr);
        EXPECT_TRUE(n.userInfo.empty());
        ++notifications;
      });
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeText(doc("/Inbox/waiting.txt"), "12345");
  // Artwork cached before the build: the library's bucket is emptied, the storage one kept.
  ArtworkImageCacheManager& artwork = ArtworkImageCacheManager::sharedManager();
  const std::string mediaKey = "1-file:///a.flac-1.000000-1.000000";
  const std::string storageKey = "0-storage:///a.flac-1.000000-1.000000";
  for (const std::string& key : {mediaKey, storageKey})
    artwork.setCacheImage(std::make_shared<const platform::Image>(std::move(
                              *platform::Image::fromPixels(1, 1, platform::Data(4, 0xff)))),
                          key, 4);
  build();
  EXPECT_EQ(notifications, 0) << "posted on the main queue, not at once";
  drainMainQueue();
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(artwork.cacheImageWithKey(mediaKey));
  EXPECT_TRUE(artwork.cacheImageWithKey(storageKey));
  artwork.reset(ArtworkImageCacheManager::kStorageBucket);
  manager->reloadWithDatas({doc("/a.flac").string()}, true);
  drainMainQueue();
  EXPECT_EQ(notifications, 2);

  int64_t expected = 0;
  for (const auto& entry : fs::recursive_directory_iterator(docs))
    if (entry.is_regular_file() && !entry.is_symlink()) expected += entry.file_size();
  fs::create_symlink(doc("/a.flac"), doc("/link.flac"));
  EXPECT_EQ(manager->usedSize(), expected);
  EXPECT_EQ(manager->inboxPath(), docs / "Inbox");
  DocumentLibraryConfig none = config();
  none.rootFolder.clear();
  DocumentDataManager noFolder(none);
  EXPECT_EQ(noFolder.usedSize(), 0);
  EXPECT_FALSE(noFolder.inboxPath());
}

TEST_F(DocumentBuild, ProgressCountsTheFilesExamined) {
  for (int i = 0; i < 7; ++i) writeFlac(doc("/f" + std::to_string(i) + ".flac"), {.title = "T"});
  auto small = makeManager(3);
  std::vector<std::pair<size_t, size_t>> seen;
  small->setProgressHandler([&](size_t examined, size_t total) { seen.emplace_back(examined, total); });
  small->reloadWithDatas({});
  // Seven songs and the library's own database.
  EXPECT_EQ(seen, (std::vector<std::pair<size_t, size_t>>{{3, 8}, {6, 8}, {8, 8}}));
}

TEST(DocumentFolderSearchNames, ExcludedFolderComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* excluded;
    bool inside;
  };
  const Case cases[] = {{"/Inbox", "Inbox", true},         {"/Inbox/a.flac", "Inbox", true},
                        {"Inbox/a/b", "Inbox", true},      {"/Inbox Music/a", "Inbox", false},
                        {"/Inbox2", "Inbox", false},       {"/inbox/a", "Inbox", false},
                        {"/x/Inbox/a", "Inbox", false},    {"/Inbox/a", "", false},
                        {"/In", "Inbox", false}};
  for (const Case& c : cases)
    EXPECT_EQ(DocumentFolderSearch::isInExcludedFolder(c.path, c.excluded), c.inside) << c.path;
}

TEST(DocumentFolderSearchStamps, EachPathCarriesTheTimeAndSizeOfWhatItNames) {
  // A build compares these with its rows instead of looking at each file again, so they must
  // be those of the file the path leads to, through links too.
  const fs::path root = testsupport::makeTempDir("stamps");
  const fs::path elsewhere = testsupport::makeTempDir("stamps-target");
  writeText(root / "plain.flac", "12345");
  writeText(root / "deep/er/nested.wav", std::string(70000, 'x'));
  writeText(elsewhere / "target.dsf", "123");
  writeText(elsewhere / "in-linked-folder.flac", "1234567");
  fs::create_symlink(elsewhere / "target.dsf", root / "file-link.dsf");
  fs::create_directory_symlink(elsewhere, root / "folder-link");
  setModified(root / "plain.flac", 1500000000);
  setModified(elsewhere / "target.dsf", 1600000000);
  const DocumentFolderSearch::Result found = DocumentFolderSearch::search(root, "Inbox");
  ASSERT_EQ(found.paths.size(), 5u);
  ASSERT_EQ(found.stamps.size(), found.paths.size());
  for (size_t i = 0; i < found.paths.size(); ++i) {
    SCOPED_TRACE(found.paths[i]);
    struct stat st {};
    ASSERT_EQ(::stat(found.paths[i].c_str(), &st), 0);
    EXPECT_EQ(found.stamps[i].modified, static_cast<int64_t>(st.st_mtim.tv_sec));
    EXPECT_EQ(found.stamps[i].size, static_cast<int64_t>(st.st_size));
  }
  const auto at = [&](const std::string& name) {
    for (size_t i = 0; i < found.paths.size(); ++i)
      if (found.paths[i] == (root / name).string()) return found.stamps[i];
    return DocumentFolderSearch::FileStamp{};
  };
  EXPECT_EQ(at("plain.flac").modified, 1500000000);
  EXPECT_EQ(at("file-link.dsf").modified, 1600000000);
  EXPECT_EQ(at("file-link.dsf").size, 3);
  EXPECT_EQ(at("folder-link/in-linked-folder.flac").size, 7);
  EXPECT_EQ(at("deep/er/nested.wav").size, 70000);
}

TEST(DocumentFolderSearchNames, Utf8Validation) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {{"plain", true},          {"Caf\xc3\xa9", true},
                        {"\xf0\x9f\x8e\xb5", true}, {"\xff", false},
                        {"\xc3", false},            {"\xc0\xaf", false},  // overlong "/"
                        {"\xed\xa0\x80", false},    // a surrogate
                        {"\xf4\x90\x80\x80", false}};  // past U+10FFFF
  for (const Case& c : cases) EXPECT_EQ(DocumentFolderSearch::isUtf8(c.text), c.valid) << c.text;
}

}  // namespace
