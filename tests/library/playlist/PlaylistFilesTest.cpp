// Playlists written to and read from M3U files in Documents: the files written, name
// collisions, the round trip, and imports that must not lose a member.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "PlaylistTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

namespace fs = std::filesystem;
using namespace playlisttest;
using namespace std::string_literals;

namespace {

class PlaylistFilesTest : public PlaylistTest {
 protected:
  size_t exportAll() {
    std::optional<size_t> count;
    editor->exportAllPlaylist([&](size_t n) {
      EXPECT_TRUE(platform::MainQueue::isMainThread());
      count = n;
    });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return count.has_value(); },
                                                   std::chrono::seconds(30)));
    return count.value_or(0);
  }
  // How many files came in and whether a member line was skipped; the files that brought nothing
  // in, by name, into `failed` when given.
  std::pair<size_t, bool> importAll(std::vector<std::string>* failed = nullptr) {
    std::optional<PlaylistFilesImportResult> result;
    editor->importAllPlaylist([&](const PlaylistFilesImportResult& r) {
      EXPECT_TRUE(platform::MainQueue::isMainThread());
      result = r;
    });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return result.has_value(); },
                                                   std::chrono::seconds(30)));
    if (!result) return {0, false};
    if (failed) {
      failed->clear();
      for (const auto& f : result->failures) failed->push_back(f.file.filename().string());
    }
    return {result->imported, result->skipped};
  }
  std::shared_ptr<PlaylistItemData> byName(const std::string& name) {
    return playlists->selectPlaylistDataWithName(name);
  }
  std::vector<std::string> m3uFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(documents()))
      if (entry.path().extension() == ".m3u") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PlaylistFilesTest, ExportWritesTheNameLineAndRelativePaths) {
  const int64_t ab = makePlaylist("a:b", {kA, kB, kD});
  ASSERT_GT(members->addPlaylistMemberDataWithPath("http://h/x%20y.flac", 3, 5, ab), 0);
  const int64_t empty = makePlaylist("Empty", {});
  ASSERT_TRUE(editor->exportPlaylist(playlists->selectPlaylistDataWithID(ab).get()));
  ASSERT_TRUE(editor->exportPlaylist(playlists->selectPlaylistDataWithID(empty).get()));
  EXPECT_FALSE(editor->exportPlaylist(nullptr));
  EXPECT_EQ(fileText(documents() / "a b.m3u"),
            "#PLAYLIST:a:b\nMusic/Apple.flac\nMúsica/Ñandú Live/02 Über Track.flac\n"
            "#1 Hits/d.flac\nhttp://h/x%20y.flac\n");
  EXPECT_EQ(fileText(documents() / "Empty.m3u"), "#PLAYLIST:Empty\n");
  // Exporting again replaces the playlist's own file.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(empty));
  editor->addPlaylistMember(url(kC), 300, 1);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  ASSERT_TRUE(editor->exportPlaylist(playlists->selectPlaylistDataWithID(empty).get()));
  EXPECT_EQ(fileText(documents() / "Empty.m3u"),
            "#PLAYLIST:Empty\nMusic/Space Name/three words here.flac\n");
  EXPECT_EQ(m3uFiles(), (std::vector<std::string>{"Empty.m3u", "a b.m3u"}));
}

TEST_F(PlaylistFilesTest, CollidingNamesExportToDistinctFilesAndOthersFilesAreKept) {
  makePlaylist("a:b", {kA});
  makePlaylist("a b", {kB});
  makePlaylist("mine", {kC});
  makePlaylist("d", {kD});
  const std::string usersOwn = "#EXTM3U\n/home/someone/elsewhere.flac\n";
  writeFile(documents() / "mine.m3u", usersOwn);
  fs::create_directory(documents() / "d.m3u");

  EXPECT_EQ(exportAll(), 4u);
  const std::vector<std::string> expected = {"a b-1.m3u", "a b.m3u", "d-1.m3u", "d.m3u",
                                             "mine-1.m3u", "mine.m3u"};
  EXPECT_EQ(m3uFiles(), expected);
  // The list order puts "a b" before "a:b"; each file names its own playlist.
  EXPECT_EQ(fileText(documents() / "a b.m3u"), "#PLAYLIST:a b\n"s + (kB + 1) + "\n");
  EXPECT_EQ(fileText(documents() / "a b-1.m3u"), "#PLAYLIST:a:b\n"s + (kA + 1) + "\n");
  EXPECT_EQ(fileText(documents() / "mine.m3u"), usersOwn);
  EXPECT_EQ(fileText(documents() / "mine-1.m3u"), "#PLAYLIST:mine\n"s + (kC + 1) + "\n");

  // Exporting again replaces the same files; a single export finds its playlist's file.
  EXPECT_EQ(exportAll(), 4u);
  EXPECT_EQ(m3uFiles(), expected);
  ASSERT_TRUE(editor->exportPlaylist(byName("a:b").get()));
  EXPECT_EQ(m3uFiles(), expected);

  // Everything exported comes back as it was.
  for (const auto& p : playlists->allPlaylistData()) ASSERT_TRUE(editor->deletePlayListWithID(p->itemID));
  fs::remove(documents() / "mine.m3u");
  fs::remove(documents() / "d.m3u");
  EXPECT_EQ(importAll(), (std::pair<size_t, bool>{4, false}));
  EXPECT_EQ(rowPaths(byName("a:b")->itemID), std::vector<std::string>{kA});
  EXPECT_EQ(rowPaths(byName("a b")->itemID), std::vector<std::string>{kB});
  EXPECT_EQ(rowPaths(byName("mine")->itemID), std::vector<std::string>{kC});
}

TEST_F(PlaylistFilesTest, PlaylistsWhoseNamesReadTheSameNeverOverwriteEachOthersExport) {
  // Two playlists of one name, and one whose line end in the name is written as a space:
  // all three files read back as "Mix x", in whatever order they are exported.
  const int64_t first = makePlaylist("Mix x", {kA});
  const int64_t second = makePlaylist("Mix x", {kB});
  const int64_t third = makePlaylist("Mix\nx", {kC});
  auto exportOne = [&](int64_t id) { ASSERT_TRUE(editor->exportPlaylist(playlists->selectPlaylistDataWithID(id).get())); };
  auto contents = [&] {
    std::vector<std::string> texts;
    for (const std::string& name : m3uFiles()) texts.push_back(fileText(documents() / name));
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  std::vector<std::string> expected = {"#PLAYLIST:Mix x\n"s + (kA + 1) + "\n", "#PLAYLIST:Mix x\n"s + (kB + 1) + "\n",
                                       "#PLAYLIST:Mix x\n"s + (kC + 1) + "\n"};
  std::sort(expected.begin(), expected.end());
  for (int64_t id : {third, second, first, second, third, first}) exportOne(id);
  EXPECT_EQ(m3uFiles(), (std::vector<std::string>{"Mix x-1.m3u", "Mix x-2.m3u", "Mix x.m3u"}));
  EXPECT_EQ(contents(), expected);
  // Exporting all of them again finds the same files.
  EXPECT_EQ(exportAll(), 3u);
  EXPECT_EQ(m3uFiles(), (std::vector<std::string>{"Mix x-1.m3u", "Mix x-2.m3u", "Mix x.m3u"}));
  EXPECT_EQ(contents(), expected);
  // A later export of one carries its own members into its own file only.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(second));
  editor->addPlaylistMember(url(kD), 300, 1);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  exportOne(second);
  expected = {"#PLAYLIST:Mix x\n"s + (kA + 1) + "\n", "#PLAYLIST:Mix x\n"s + (kB + 1) + "\n" + (kD + 1) + "\n",
              "#PLAYLIST:Mix x\n"s + (kC + 1) + "\n"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(contents(), expected);
}

// Two playlists of one name and a third whose name only escapes to the same file name: in
// every order of export each keeps a file of its own (one order had a namesake take over its
// twin's file, whose members were then lost).
TEST_F(PlaylistFilesTest, ExportsInAnyOrderNeverTakeOverAnotherPlaylistsFile) {
  const int64_t first = makePlaylist("Mix x", {kA});
  const int64_t second = makePlaylist("Mix x", {kB});
  const int64_t escaped = makePlaylist("Mix:x", {kC});
  std::vector<std::string> expected = {"#PLAYLIST:Mix x\n"s + (kA + 1) + "\n", "#PLAYLIST:Mix x\n"s + (kB + 1) + "\n",
                                       "#PLAYLIST:Mix:x\n"s + (kC + 1) + "\n"};
  std::sort(expected.begin(), expected.end());
  std::vector<int64_t> order = {first, second, escaped};
  std::sort(order.begin(), order.end());
  do {
    for (const std::string& name : m3uFiles()) fs::remove(documents() / name);
    std::string told;
    for (int64_t id : order) told += std::to_string(id) + " ";
    SCOPED_TRACE("exported in the order " + told);
    // Once through, then again in the same order: nothing moves.
    for (int pass = 0; pass < 2; ++pass) {
      for (int64_t id : order) ASSERT_TRUE(editor->exportPlaylist(playlists->selectPlaylistDataWithID(id).get()));
      std::vector<std::string> texts;
      for (const std::string& name : m3uFiles()) texts.push_back(fileText(documents() / name));
      std::sort(texts.begin(), texts.end());
      EXPECT_EQ(texts, expected) << "pass " << pass;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(PlaylistFilesTest, ExportThenImportRoundTripsNamesAndMembers) {
  const std::string name = "Café del Mar: Nachts / Über \"live\" 東京";
  const int64_t id = makePlaylist(name, {kB, kC, kA, kB, kD});
  EXPECT_EQ(exportAll(), 1u);
  ASSERT_TRUE(fs::exists(documents() / "Café del Mar  Nachts   Über  live  東京.m3u"));

  // Into an existing playlist: its members come back, it keeps its id and storage name.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  editor->moveSongAtIndex(0, 4);
  editor->removePlaylistMember(url(kC));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(importAll(), (std::pair<size_t, bool>{1, false}));
  const std::vector<Row> expected = {{kB, "1", 1, 200}, {kC, "2", 1, 300}, {kA, "3", 1, 100},
                                     {kB, "4", 1, 200}, {kD, "5", 1, 42}};
  EXPECT_EQ(rows(id), expected);
  EXPECT_EQ(byName(name)->itemID, id);
  EXPECT_EQ(byName(name)->strage_device, "Desk");

  // Into an empty library: the playlist is made again under the output device's name.
  ASSERT_TRUE(editor->deletePlayListWithID(id));
  EXPECT_EQ(importAll(), (std::pair<size_t, bool>{1, false}));
  ASSERT_TRUE(byName(name));
  EXPECT_EQ(rows(byName(name)->itemID), expected);
  EXPECT_EQ(byName(name)->strage_device, "Test DAC");
  EXPECT_EQ(playlists->allPlaylistData().size(), 1u);
}

TEST_F(PlaylistFilesTest, ReimportingAnExportKeepsTheMembersOfOtherSources) {
  // Members of a storage accessory or a media server are written as their URL text, which
  // names no song when read back: importing the playlist's own file again must keep them.
  const int64_t id = makePlaylist("Mixed", {});
  const std::vector<std::pair<std::string, int64_t>> added = {
      {kA, 1}, {"storage:///Music/k.flac", 2}, {kB, 1}, {"http://h:8200/x%20y.flac", 3},
      {"storage:///Music/k.flac", 2}};
  for (const auto& [path, type] : added)
    ASSERT_GT(members->addPlaylistMemberDataWithPath(path, type, 10 * type, id), 0);
  ASSERT_TRUE(editor->exportPlaylist(playlists->selectPlaylistDataWithID(id).get()));
  EXPECT_EQ(importAll(), (std::pair<size_t, bool>{1, false}));
  // Songs take their duration from the library, other members keep theirs.
  const std::vector<Row> expected = {{kA, "1", 1, 100},
                                     {"storage:///Music/k.flac", "2", 2, 20},
                                     {kB, "3", 1, 200},
                                     {"http://h:8200/x%20y.flac", "4", 3, 30},
                                     {"storage:///Music/k.flac", "5", 2, 20}};
  EXPECT_EQ(rows(id), expected);

  // Only the playlist's own members come back so: elsewhere such a line names nothing.
  writeFile(documents() / "Mixed.m3u", "#PLAYLIST:Other\nMusic/Apple.flac\nstorage:///Music/k.flac\n");
  EXPECT_EQ(editor->impoetPlaylist(documents() / "Mixed.m3u"), true);
  ASSERT_TRUE(byName("Other"));
  EXPECT_EQ(rowPaths(byName("Other")->itemID), (std::vector<std::string>{kA}));
  // Songs not scanned yet beside kept members of other sources: nothing is lost either.
  writeFile(documents() / "Mixed.m3u", "#PLAYLIST:Mixed\nnot/scanned.flac\nstorage:///Music/k.flac\n");
  EXPECT_EQ(editor->impoetPlaylist(documents() / "Mixed.m3u"), true);
  EXPECT_EQ(rows(id), expected);
}

TEST_F(PlaylistFilesTest, ImportReadsForeignFormsAndNeverEmptiesAPlaylist) {
  const std::string docs = documents().string();
  const struct {
    const char* label;
    std::string bytes;
    std::optional<bool> result;
    std::optional<std::vector<std::string>> members;  // of "Keep" afterwards; none: absent
  } cases[] = {
      {"lines in CR LF", "#PLAYLIST:Keep\r\nMusic/Apple.flac\r\n", false, {{kA}}},
      // The tag lines are member lines that name no song.
      {"byte-order mark and extended tags",
       "\xEF\xBB\xBF#EXTM3U\n#PLAYLIST:Keep\n#EXTINF:300,Artist - three\n"
       "Music/Space Name/three words here.flac\n",
       true, {{kC}}},
      {"absolute paths and file URLs name no song",
       "#PLAYLIST:Keep\n" + docs + "/Music/Apple.flac\n" + url(kB) + "\nMusic/./Apple.flac\n", true, {{kB, kC}}},
      {"a folder named like a comment", "#PLAYLIST:Keep\n#1 Hits/d.flac\n", false, {{kD}}},
      {"unmatched lines are dropped and reported", "#PLAYLIST:Keep\nMUSIC/APPLE.FLAC\n../Music/Apple.flac\nMusic/Apple.flac\n",
       true, {{kA}}},
      {"nothing matches: the playlist keeps its members",
       "#PLAYLIST:Keep\nnot/scanned/yet.flac\n/etc/passwd\n", true, {{kB, kC}}},
      {"no member lines: the playlist keeps its members", "#PLAYLIST:Keep\n", false, {{kB, kC}}},
      {"no name line: not a playlist", "Music/Apple.flac\n#PLAYLIST:\n", std::nullopt, {{kB, kC}}},
      {"a NUL byte: unreadable", "#PLAYLIST:Keep\nMusic/Apple.flac\0\n"s, false, {{kB, kC}}},
      {"a name not in UTF-8: unreadable", "#PLAYLIST:K\xe9\xe9p\nMusic/Apple.flac\n", false,
       {{kB, kC}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& p : playlists->allPlaylistData()) ASSERT_TRUE(editor->deletePlayListWithID(p->itemID));
    const int64_t keep = makePlaylist("Keep", {kB, kC});
    const fs::path file = documents() / "in.m3u";
    writeFile(file, c.bytes);
    EXPECT_EQ(editor->impoetPlaylist(file), c.result);
    EXPECT_EQ(playlists->allPlaylistData().size(), 1u);
    EXPECT_EQ(byName("Keep")->itemID, keep);
    EXPECT_EQ(rowPaths(keep), *c.members);
  }

  // A new playlist whose lines match nothing is made, empty; there is nothing to lose.
  writeFile(documents() / "new.m3u", "#PLAYLIST:Brand new\nnothing.flac\n");
  EXPECT_EQ(editor->impoetPlaylist(documents() / "new.m3u"), true);
  ASSERT_TRUE(byName("Brand new"));
  EXPECT_TRUE(rows(byName("Brand new")->itemID).empty());
  EXPECT_EQ(editor->impoetPlaylist(""), std::nullopt);
}

TEST_F(PlaylistFilesTest, ALibraryOpenedByARelativePathImportsAndNamesItsMembers) {
  // A relative home folder (ORVALO_HOME=home) gives a relative database path; the lines and
  // the members' URLs still mean the absolute folder.
  DatabaseManager relativeDB(fs::relative(documents()), DatabaseManager::templatePath());
  PlaylistItemDataManager relativePlaylists(relativeDB);
  PlaylistMemberItemDataManager relativeMembers(relativeDB);
  SongItemDataManager relativeSongs(relativeDB);
  PlaylistEditManager relativeEditor(relativePlaylists, relativeMembers, relativeSongs);
  ASSERT_TRUE(relativeEditor.docDirectory().is_absolute());
  EXPECT_EQ(relativeEditor.docDirectory(), documents());
  writeFile(documents() / "abs.m3u",
            "#PLAYLIST:Absolute\n"s + (kA + 1) + "\n" + (kB + 1) + "\n");
  EXPECT_EQ(relativeEditor.impoetPlaylist(documents() / "abs.m3u"), false);
  ASSERT_TRUE(byName("Absolute"));
  EXPECT_EQ(rowPaths(byName("Absolute")->itemID), (std::vector<std::string>{kA, kB}));
  EXPECT_EQ(relativeEditor.memberURL(kA, PlaylistEditManager::kImportedFileStorageType), url(kA));
  EXPECT_EQ(relativeEditor.storedMemberPath(url(kB)), kB);
}

TEST_F(PlaylistFilesTest, AFailedImportWriteKeepsTheOldMembers) {
  const int64_t keep = makePlaylist("Keep", {kB, kC});
  query("CREATE TRIGGER refuse BEFORE INSERT ON tblPlaylistMember WHEN NEW.path = '" +
        std::string(kD) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  writeFile(documents() / "in.m3u", "#PLAYLIST:Keep\nMusic/Apple.flac\n#1 Hits/d.flac\n");
  const PlaylistImportResult result = editor->importPlaylistFile(documents() / "in.m3u");
  EXPECT_TRUE(result.taken);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.matchedCount, 2u);
  EXPECT_FALSE(result.error.description.empty());
  EXPECT_EQ(rowPaths(keep), (std::vector<std::string>{kB, kC}));
}

TEST_F(PlaylistFilesTest, ImportAllTakesTopLevelM3UFilesAfterTheLibraryIsUpdated) {
  const fs::path docs = documents();
  writeFile(docs / "b.m3u", "#PLAYLIST:Same\nMusic/Apple.flac\n");
  writeFile(docs / "a.m3u", "#PLAYLIST:Same\nMusic/Space Name/three words here.flac\n");
  writeFile(docs / "upper.M3U", "#PLAYLIST:Upper\nMusic/Apple.flac\n");
  writeFile(docs / "xm3u", "#PLAYLIST:No dot\nLate/late.flac\nmissing.flac\n");
  writeFile(docs / "noname.m3u", "Music/Apple.flac\n");
  writeFile(docs / "bad.m3u", "#PLAYLIST:Bad\n\0"s);
  fs::create_directory(docs / "folder.m3u");
  ASSERT_EQ(::mkfifo((docs / "pipe.m3u").c_str(), 0600), 0);
  fs::create_directories(docs / "Sub");
  writeFile(docs / "Sub" / "deep.m3u", "#PLAYLIST:Deep\nMusic/Apple.flac\n");

  // The library update runs first: a song it adds is known to the files.
  bool reloaded = false;
  editor->setReloadDocumentForImport([&](std::function<void()> done) {
    reloaded = true;
    addTrack({.path = "/Late/late.flac", .title = "Late", .durationMs = 5000});
    platform::MainQueue::async(std::move(done));
  });
  // In: a, b and xm3u; the last of "Same" wins. Not text, no name line and a pipe bring nothing
  // in and are told; the folder, the capitals and the file below are not looked at.
  std::vector<std::string> failed;
  EXPECT_EQ(importAll(&failed), (std::pair<size_t, bool>{3, true}));
  EXPECT_EQ(failed, (std::vector<std::string>{"bad.m3u", "noname.m3u", "pipe.m3u"}));
  EXPECT_TRUE(reloaded);
  std::vector<std::string> names;
  for (const auto& p : playlists->allPlaylistData()) names.push_back(p->name);
  EXPECT_EQ(names, (std::vector<std::string>{"No dot", "Same"}));
  EXPECT_EQ(rowPaths(byName("Same")->itemID), std::vector<std::string>{kA});
  EXPECT_EQ(rowPaths(byName("No dot")->itemID), std::vector<std::string>{"/Late/late.flac"});
}

}  // namespace
