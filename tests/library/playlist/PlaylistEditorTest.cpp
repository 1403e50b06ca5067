// The playlist editor: member edits written back in order and in one transaction, song
// additions to several playlists, and the playlist records.
#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "PlaylistTestSupport.h"
#include "platform/NotificationCenter.h"

using namespace playlisttest;

namespace {

struct Add {
  std::string stored;  // an imported song's stored path, or another source's URL text
  int64_t device = 1;
  double seconds = 61.9;
};
struct Remove {
  std::string stored;
};
struct Toggle {
  std::string stored;
  int64_t device = 1;
};
struct Move {
  size_t from, to;
};
using Op = std::variant<Add, Remove, Toggle, Move>;

struct EditCase {
  const char* label;
  std::vector<std::string> start;  // the playlist's members before the edit
  std::vector<Op> ops;
  std::vector<std::string> expected;
};

class PlaylistEditorTest : public PlaylistTest {
 protected:
  // Imported songs are named by their file URL, other sources by their URL text.
  std::string urlOf(const std::string& stored) const {
    return !stored.empty() && stored.front() == '/' ? url(stored) : stored;
  }
};

TEST_F(PlaylistEditorTest, EditsAreWrittenInOrderWithFreshPlayOrder) {
  const std::string A = kA, B = kB, C = kC;
  const std::string remote = "http://192.168.1.9:8200/MediaItems/a%20b%2Fc.flac";
  const EditCase cases[] = {
      {"append keeps duplicates", {}, {Add{A}, Add{B}, Add{A}}, {A, B, A}},
      {"remove takes the first occurrence", {A, B, A}, {Remove{A}}, {B, A}},
      {"remove of a non-member changes nothing", {A, B}, {Remove{C}}, {A, B}},
      {"toggle removes a member and appends a new one", {A, B}, {Toggle{A}, Toggle{C}}, {B, C}},
      {"move forward", {A, B, C}, {Move{0, 2}}, {B, C, A}},
      {"move backward", {A, B, C}, {Move{2, 0}}, {C, A, B}},
      {"move to the member count changes nothing", {A, B, C}, {Move{0, 3}}, {A, B, C}},
      {"move from the member count changes nothing", {A, B, C}, {Move{3, 0}}, {A, B, C}},
      {"remove everything", {A, B}, {Remove{A}, Remove{B}}, {}},
      {"another source's URL is kept verbatim", {A}, {Add{remote, 3}, Move{1, 0}}, {remote, A}},
      {"another source's URL toggles off verbatim", {A}, {Add{remote, 3}, Toggle{remote, 3}}, {A}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t id = makePlaylist(c.label, c.start);
    ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
    EXPECT_EQ(editor->existCount(), c.start.size());
    for (const Op& op : c.ops) {
      if (auto* add = std::get_if<Add>(&op))
        editor->addPlaylistMember(urlOf(add->stored), add->seconds, add->device);
      else if (auto* remove = std::get_if<Remove>(&op))
        editor->removePlaylistMember(urlOf(remove->stored));
      else if (auto* toggle = std::get_if<Toggle>(&op))
        editor->selectPlaylistMember(urlOf(toggle->stored), 61.9, toggle->device);
      else if (auto* move = std::get_if<Move>(&op))
        editor->moveSongAtIndex(move->from, move->to);
    }
    // The three lists stay parallel: each URL keeps its own storage type and duration.
    std::vector<std::string> expectedURLs;
    for (const auto& stored : c.expected) expectedURLs.push_back(urlOf(stored));
    ASSERT_EQ(editor->pathList(), expectedURLs);
    ASSERT_EQ(editor->deviceList().size(), expectedURLs.size());
    ASSERT_EQ(editor->durationList().size(), expectedURLs.size());
    // Members the playlist had keep their 60 s; added ones are written in whole seconds.
    std::vector<Row> expectedRows;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const int64_t device = c.expected[i].front() == '/' ? 1 : 3;
      const bool added = std::find(c.start.begin(), c.start.end(), c.expected[i]) == c.start.end();
      EXPECT_EQ(editor->deviceList()[i], device) << i;
      EXPECT_EQ(editor->durationList()[i], added ? 61.9 : 60.0) << i;
      expectedRows.push_back({c.expected[i], std::to_string(i + 1), device, added ? 61 : 60});
    }

    ASSERT_TRUE(editor->finishPlaylistEdit());
    EXPECT_EQ(rows(id), expectedRows);
    EXPECT_EQ(editor->edittingPlaylistItem(), nullptr);
    EXPECT_EQ(editor->selectCount(), 0u);

    // Opened again, the edit lists the same URLs.
    ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
    EXPECT_EQ(editor->pathList(), expectedURLs);
    EXPECT_EQ(editor->existPathList(), expectedURLs);
  }
}

TEST_F(PlaylistEditorTest, MembersCompareByTheSongTheirURLNames) {
  const int64_t id = makePlaylist("Mix", {kA, kC});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  // The same file with letters escaped that need not be, and with a lower-case escape.
  std::string escaped = url(kC);
  const size_t at = escaped.rfind("three");
  escaped.replace(at, 5, "%74hree");
  std::string lower = url(kC);
  for (size_t i = lower.find("%20"); i != std::string::npos; i = lower.find("%20", i + 1)) lower[i + 1] = '2';
  EXPECT_TRUE(editor->isSelectedPath(escaped));
  EXPECT_TRUE(editor->existPath(escaped));
  EXPECT_FALSE(editor->isSelectedPath(url(kB)));
  EXPECT_FALSE(editor->existPath(url(kB)));
  // Removing through another spelling removes, never appends a second copy.
  editor->selectPlaylistMember(escaped, 300, 1);
  EXPECT_EQ(editor->pathList(), std::vector<std::string>{url(kA)});
  EXPECT_TRUE(editor->existPath(url(kC)));  // members the playlist had when opened
  editor->selectPlaylistMember("", 1, 1);   // no URL: nothing
  EXPECT_EQ(editor->selectCount(), 1u);
  EXPECT_EQ(editor->existCount(), 2u);
}

TEST_F(PlaylistEditorTest, StoredPathsSurviveAnEditUnchanged) {
  // A "%" in a file name, text that looks like an escape, and another source's URL with
  // escapes of its own: none may be decoded on the way through the edit.
  const std::vector<std::string> stored = {"/100% Hits/x.flac", "/a%20b/c%2Fd.flac",
                                           "http://h/x%20y.flac?id=1%262", kA};
  const int64_t id = makePlaylist("Odd", stored);
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  EXPECT_EQ(editor->pathList()[0], url("/100% Hits/x.flac"));
  EXPECT_TRUE(editor->isSelectedPath(url("/a%20b/c%2Fd.flac")));
  EXPECT_FALSE(editor->isSelectedPath(url("/a b/c/d.flac")));
  editor->moveSongAtIndex(3, 0);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(rowPaths(id), (std::vector<std::string>{kA, stored[0], stored[1], stored[2]}));
}

TEST_F(PlaylistEditorTest, OpeningAndFinishingFollowTheEditsLifecycle) {
  // Without an open edit nothing is kept and nothing is written.
  editor->addPlaylistMember(url(kA), 1, 1);
  EXPECT_EQ(editor->selectCount(), 0u);
  EXPECT_FALSE(editor->finishPlaylistEdit());

  const int64_t id = makePlaylist("Old", {kA, kB});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  editor->removePlaylistMember(url(kA));
  // An unknown id leaves the open edit as it was.
  EXPECT_FALSE(editor->startEdittingWithPlaylistID(id + 100));
  EXPECT_EQ(editor->pathList(), std::vector<std::string>{url(kB)});
  EXPECT_EQ(editor->edittingPlaylistItem()->itemID, id);

  // A new playlist is stored at once; an edit never finished leaves it empty and the old one
  // unchanged.
  ASSERT_TRUE(editor->startEdittingWithNewPlaylist("Fresh", "USB DAC"));
  const int64_t fresh = editor->edittingPlaylistItem()->itemID;
  ASSERT_GT(fresh, 0);
  EXPECT_EQ(editor->existPathList(), std::nullopt);
  EXPECT_FALSE(editor->existPath(url(kA)));
  EXPECT_EQ(playlists->selectPlaylistDataWithID(fresh)->strage_device, "USB DAC");
  editor->addPlaylistMember(url(kC), 300, 1);
  EXPECT_EQ(rowPaths(fresh), std::vector<std::string>{});
  EXPECT_EQ(rowPaths(id), (std::vector<std::string>{kA, kB}));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(rowPaths(fresh), std::vector<std::string>{kC});
}

TEST_F(PlaylistEditorTest, AFailedRewriteKeepsTheOldMembersAndTheEdit) {
  const int64_t id = makePlaylist("Keep", {kA, kB, kC});
  const std::vector<Row> before = rows(id);
  // The database refuses one of the new rows midway through the rewrite.
  query("CREATE TRIGGER refuse BEFORE INSERT ON tblPlaylistMember WHEN NEW.path = '" +
        std::string(kD) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  editor->moveSongAtIndex(2, 0);
  editor->addPlaylistMember(url(kD), 42, 1);
  EXPECT_FALSE(editor->finishPlaylistEdit());
  EXPECT_EQ(rows(id), before);
  EXPECT_EQ(editor->selectCount(), 4u);  // still open: the user's edit is not lost

  query("DROP TRIGGER refuse");
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(rowPaths(id), (std::vector<std::string>{kC, kA, kB, kD}));
}

TEST_F(PlaylistEditorTest, AnEditOfAPlaylistDeletedMeanwhileWritesNothing) {
  const int64_t id = makePlaylist("Gone", {kA});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  editor->addPlaylistMember(url(kB), 200, 1);
  ASSERT_TRUE(playlists->deletePlaylistDataWithID(id));
  EXPECT_FALSE(editor->finishPlaylistEdit());
  EXPECT_EQ(query("SELECT count(*) FROM tblPlaylistMember")[0][0], "0");
}

TEST_F(PlaylistEditorTest, WritesAreRefusedOffTheMainThread) {
  const int64_t id = makePlaylist("Main", {kA});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  editor->addPlaylistMember(url(kB), 200, 1);
  editor->startAddingSongWithPath(url(kC), 300, 1);
  editor->selectPlaylist(id);
  bool finishedEdit = true, finishedAddition = true;
  std::thread worker([&] {
    finishedEdit = editor->finishPlaylistEdit();
    finishedAddition = editor->finishAddSong();
  });
  worker.join();
  EXPECT_FALSE(finishedEdit);
  EXPECT_FALSE(finishedAddition);
  EXPECT_EQ(rowPaths(id), std::vector<std::string>{kA});
  // The main thread can still finish both.
  EXPECT_TRUE(editor->finishPlaylistEdit());
  EXPECT_TRUE(editor->finishAddSong());
  EXPECT_EQ(rowPaths(id), (std::vector<std::string>{kA, kB, kC}));
}

TEST_F(PlaylistEditorTest, ASongIsAddedToThePickedPlaylistsOnly) {
  const int64_t holds = makePlaylist("Holds", {kB, kA});
  ASSERT_TRUE(editor->startEdittingWithNewPlaylist("First", "Desk"));
  const int64_t first = editor->edittingPlaylistItem()->itemID;
  editor->addPlaylistMember(url(kC), 300, 1);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  const int64_t second = makePlaylist("Second", {});
  const int64_t dropped = makePlaylist("Dropped", {kC});
  int posts = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      DocumentPlaylistDidUpdateNotification, nullptr, [&](const auto&) { ++posts; });

  editor->startAddingSongWithPath(url(kA), 100.9, 1);
  EXPECT_TRUE(editor->isAddedPlaylist(holds));
  EXPECT_FALSE(editor->isAddedPlaylist(first));
  for (const std::optional<int64_t> pick :
       std::initializer_list<std::optional<int64_t>>{holds, second, dropped, first, dropped,
                                                    std::nullopt})
    editor->selectPlaylist(pick);
  EXPECT_FALSE(editor->isSelectedPlaylist(holds));  // already holds the song
  EXPECT_FALSE(editor->isSelectedPlaylist(dropped));
  EXPECT_EQ(editor->playlistList(), (std::vector<int64_t>{second, first}));
  ASSERT_TRUE(editor->finishAddSong());
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(rows(first).back(), (Row{kA, "2", 1, 100}));
  EXPECT_EQ(rowPaths(second), std::vector<std::string>{kA});
  EXPECT_EQ(rowPaths(holds), (std::vector<std::string>{kB, kA}));
  EXPECT_EQ(rowPaths(dropped), std::vector<std::string>{kC});
  EXPECT_EQ(editor->playlistList(), std::nullopt);

  // Nothing picked: nothing written, no notification; nothing open: nothing at all.
  editor->startAddingSongWithPath(url(kB), 200, 1);
  EXPECT_TRUE(editor->finishAddSong());
  EXPECT_FALSE(editor->finishAddSong());
  editor->selectPlaylist(first);
  EXPECT_FALSE(editor->isSelectedPlaylist(first));
  EXPECT_EQ(posts, 1);
}

TEST_F(PlaylistEditorTest, AnotherSourcesURLIsFoundAndStoredVerbatim) {
  const std::string remote = "http://192.168.1.9:8200/MediaItems/a%20b.flac";
  const int64_t holds = makePlaylist("Remote", {});
  ASSERT_GT(members->addPlaylistMemberDataWithPath(remote, 3, 10, holds), 0);
  const int64_t other = makePlaylist("Other", {});
  editor->startAddingSongWithPath(remote, 10, 3);
  EXPECT_TRUE(editor->isAddedPlaylist(holds));
  editor->selectPlaylist(other);
  ASSERT_TRUE(editor->finishAddSong());
  EXPECT_EQ(rows(other), (std::vector<Row>{{remote, "NULL", 3, 10}}));
}

TEST_F(PlaylistEditorTest, PlaylistsAreCreatedRenamedAndDeleted) {
  const int64_t obrien = makePlaylist("O'Brien", {kA, kB});
  const int64_t other = makePlaylist("Other", {kC});
  EXPECT_TRUE(editor->existSameNamePlaylist("O'Brien"));
  EXPECT_TRUE(editor->existSameNamePlaylist("O'Brien", other));
  EXPECT_FALSE(editor->existSameNamePlaylist("O'Brien", obrien));  // keeping one's own name
  EXPECT_FALSE(editor->existSameNamePlaylist("o'brien"));

  EXPECT_FALSE(editor->renamePlaylistID(other + 100, "Nobody"));
  ASSERT_TRUE(editor->renamePlaylistID(obrien, "O'Neil \"live\""));
  EXPECT_EQ(playlists->selectPlaylistDataWithID(obrien)->name, "O'Neil \"live\"");
  EXPECT_EQ(rowPaths(obrien), (std::vector<std::string>{kA, kB}));

  // A rename during an edit survives the edit's finish.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(obrien));
  ASSERT_TRUE(editor->renamePlaylistID(obrien, "Renamed"));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(playlists->selectPlaylistDataWithID(obrien)->name, "Renamed");

  auto created = editor->addPlaylist("New", "Speaker");
  ASSERT_GT(created->itemID, 0);
  EXPECT_EQ(playlists->selectPlaylistDataWithID(created->itemID)->strage_device, "Speaker");

  ASSERT_TRUE(editor->deletePlayListWithID(obrien));
  EXPECT_EQ(playlists->selectPlaylistDataWithID(obrien), nullptr);
  EXPECT_TRUE(rows(obrien).empty());
  EXPECT_EQ(rowPaths(other), std::vector<std::string>{kC});
  EXPECT_EQ(editor->docDirectory(), documents());
}

}  // namespace
