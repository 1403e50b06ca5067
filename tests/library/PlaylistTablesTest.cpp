/*
 * Runs playlists and their members through the table objects and checks what comes back: the order
 * of the list, totals, rewriting, deleting and lookup by URL. The fixture first adds three songs;
 * a test then adds playlists, whose ids tie members to them. Members name songs by path, so a song
 * can be in a playlist twice and a member can have no song row at all. Some expected results are
 * plain row ids, so the order in which songs and playlists are added matters.
 */
#include <gtest/gtest.h>

#include "TablesTestSupport.h"
#include "platform/Url.h"

using namespace librarytest;

namespace {

class PlaylistTablesTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // The order of these calls fixes the song ids the tests expect: Apple is 1 and banana is 2.
    // The member durations used below are these values divided by 1000, so 100000 here goes with
    // 100 there.
    addTrack({.path = "/Music/Apple.flac", .title = "Apple", .durationMs = 100000});
    addTrack({.path = "/Music/banana.flac", .title = "banana", .durationMs = 200000});
    addTrack({.path = "/Music/O'Brien/Cherry.flac", .title = "Cherry", .durationMs = 300000});
  }
  // The checks are EXPECT because ASSERT returns without a value and does not compile in a
  // function that returns one. The table writes the new id into the object passed in as well as
  // returning it.
  int64_t addPlaylist(const std::string& name) {
    PlaylistItemData playlist;
    playlist.name = name;
    playlist.strage_device = "Desk";
    const int64_t id = playlists->addPlaylistData(playlist);
    EXPECT_GT(id, 0) << name;
    EXPECT_EQ(playlist.itemID, id);
    return id;
  }
  // Keeps the order and the duplicates of the query, so callers can compare the playing order and
  // not just the set of paths.
  std::vector<std::string> memberPaths(int64_t playlistID) {
    std::vector<std::string> paths;
    for (const auto& m : members->selectPlaylistDataWithPlaylistID(playlistID))
      paths.push_back(m->path);
    return paths;
  }
  std::vector<std::string> playlistNames() {
    std::vector<std::string> names;
    for (const auto& p : playlists->allPlaylistData()) names.push_back(p->name);
    return names;
  }
};

// Within a group names go by character code, so "Bcd" and "Zed" come before "abc". "ぁあ" starts
// with the small kana, which does not count for the kana group, and so lands in the rest after
// "123".
TEST_F(PlaylistTablesTest, ListGroupsKanaLatinAndRestEachByName) {
  for (const char* name : {"abc", "123", "Bcd", "あいう", "ぁあ", "Zed"}) addPlaylist(name);
  EXPECT_EQ(playlistNames(),
            (std::vector<std::string>{"あいう", "Bcd", "Zed", "abc", "123", "ぁあ"}));
  const AudioManagerResult result = playlists->selectPlaylistDataWithFilter({});
  EXPECT_TRUE(result.audioManagerDataSection.empty());
  // "123" was the second playlist added to a fresh table, hence id 2.
  auto only = playlists->selectPlaylistDataWithFilter(filterOf({{QueryItemTypePlaylistID, 2}}));
  ASSERT_EQ(only.audioManagerData.size(), 1u);
  EXPECT_EQ(std::static_pointer_cast<PlaylistItemData>(only.audioManagerData[0])->name, "123");
}

TEST_F(PlaylistTablesTest, NamesWithQuotesAreStoredComparedAndListed) {
  const int64_t obrien = addPlaylist("O'Brien");
  const int64_t other = addPlaylist("It's \"mine\"; DROP TABLE tblSong; --");
  auto found = playlists->selectPlaylistDataWithName("O'Brien");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->itemID, obrien);
  EXPECT_EQ(found->strage_device, "Desk");
  EXPECT_GT(found->date_added, 1700000000);
  // The text holds both kinds of quote and SQL of its own; finding it by the same text shows that
  // it was bound as a value and not run.
  EXPECT_EQ(playlists->selectPlaylistDataWithName("It's \"mine\"; DROP TABLE tblSong; --")->itemID,
            other);
  // Renaming to another playlist's name is caught; to its own name is not.
  EXPECT_TRUE(playlists->selectPlaylistDataWithName("O'Brien", other));
  EXPECT_EQ(playlists->selectPlaylistDataWithName("O'Brien", obrien), nullptr);
  // The comparison is exact, so a lower-case b is a different name.
  EXPECT_EQ(playlists->selectPlaylistDataWithName("O'brien"), nullptr);

  // The copy carries the itemID of the stored row, which is what makes the update change that row.
  // The result 0 stands for success here, unlike the add calls, which return a positive id.
  PlaylistItemData renamed = *found;
  renamed.name = "O'Neil";
  EXPECT_EQ(playlists->updatePlaylistData(renamed), 0);
  EXPECT_EQ(renamed.itemID, obrien);
  EXPECT_EQ(playlists->selectPlaylistDataWithID(obrien)->name, "O'Neil");
  EXPECT_EQ(playlistNames(), (std::vector<std::string>{"It's \"mine\"; DROP TABLE tblSong; --", "O'Neil"}));
  // The three songs of the fixture are still there, so the DROP TABLE inside the name had no
  // effect.
  EXPECT_EQ(songs->getSelectSongcount(), 3);
}

TEST_F(PlaylistTablesTest, AppendedMembersKeepTheirOrderAndTotals) {
  const int64_t id = addPlaylist("Mix");
  EXPECT_GT(members->addPlaylistMemberDataWithPath("/Music/banana.flac", 1, 200, id), 0);
  EXPECT_GT(members->addPlaylistMemberDataWithPath("storage://card/Other.flac", 3, 50, id), 0);
  EXPECT_GT(members->addPlaylistMemberDataWithPath("/Music/Apple.flac", 1, 100, id), 0);
  EXPECT_GT(members->addPlaylistMemberDataWithPath("/Music/banana.flac", 1, 200, id), 0);
  const auto rows = members->selectPlaylistDataWithPlaylistID(id);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FALSE(rows[0]->play_order.has_value()) << "an empty playlist has no highest order";
  // The member of another source is listed as a member but has no song row.
  const auto list = songs->selectSongDataWithFilter(filterOf({{QueryItemTypePlaylistID, id}}));
  // Songs are matched to members by path and come in member order: banana, Apple, banana. Four
  // members give three rows, with the repeated song listed twice.
  EXPECT_EQ(rowIDs(list), (std::vector<int64_t>{2, 1, 2}));
  EXPECT_TRUE(list.audioManagerDataSection.empty());
  const auto withTotals = playlists->selectIncludesListDataPlaylistDataWithID(id);
  ASSERT_TRUE(withTotals);
  // Totals come from the member rows, not from the songs, so the member without a song row counts
  // too: 200 + 50 + 100 + 200 = 550.
  EXPECT_EQ(withTotals->song_count, 4);
  EXPECT_EQ(withTotals->song_duration_summery, 550);
  EXPECT_EQ(playlists->selectPlaylistDataWithID(id)->song_count, 0) << "the row alone has no totals";
  // A title search within a playlist is bound like any other.
  EXPECT_EQ(rowIDs(songs->selectSongDataWithFilter(
                filterOf({{QueryItemTypePlaylistID, id}, {QueryItemTypeTitleLike, "AN"}}))),
            (std::vector<int64_t>{2, 2}));

  PlaylistMemberItemData member;
  member.playlist_id = id;
  // An explicit order gives the next append something to count from: the highest is 3, so Apple
  // gets 4 and is listed last.
  member.play_order = 3;
  member.path = "/Music/O'Brien/Cherry.flac";
  member.storage_type = 1;
  member.duration = 300;
  EXPECT_GT(members->addPlaylistMemberData(member), 0);
  EXPECT_GT(member.itemID, 0);
  members->addPlaylistMemberDataWithPath("/Music/Apple.flac", 1, 100, id);
  EXPECT_EQ(members->selectPlaylistDataWithPlaylistID(id).back()->play_order, 4);
  // An empty playlist lists nothing.
  EXPECT_TRUE(songs->selectSongDataWithFilter(filterOf({{QueryItemTypePlaylistID, addPlaylist("Empty")}}))
                  .audioManagerData.empty());
}

TEST_F(PlaylistTablesTest, RewriteReplacesTheMembersInOneTransaction) {
  const int64_t id = addPlaylist("Mix");
  const int64_t keep = addPlaylist("Keep");
  members->addPlaylistMemberDataWithPath("/Music/Apple.flac", 1, 100, id);
  members->addPlaylistMemberDataWithPath("/Music/banana.flac", 1, 200, id);
  members->addPlaylistMemberDataWithPath("/Music/Apple.flac", 1, 100, keep);
  // Sets the date far back, so that the later check for more than 5 proves the rewrite touched it
  // without waiting for the clock to move.
  db->executeUpdate("UPDATE tblPlaylist SET date_modified = 5 WHERE id = " + std::to_string(id));

  // The entries carry neither playlist id nor order. The rewrite takes the playlist from its
  // argument and numbers the members by their place in the vector, from 1 to 3.
  std::vector<PlaylistMemberItemData> order(3);
  order[0].path = "/Music/banana.flac", order[0].storage_type = 1, order[0].duration = 200;
  order[1].path = "storage://card/A%20B.flac", order[1].storage_type = 3, order[1].duration = 10;
  order[2].path = "/Music/Apple.flac", order[2].storage_type = 1, order[2].duration = 100;
  ASSERT_TRUE(members->rewritePlaylistMemberData(id, order));
  EXPECT_EQ(memberPaths(id), (std::vector<std::string>{"/Music/banana.flac",
                                                        "storage://card/A%20B.flac",
                                                        "/Music/Apple.flac"}));
  const auto rows = members->selectPlaylistDataWithPlaylistID(id);
  EXPECT_EQ(rows[0]->play_order, 1);
  EXPECT_EQ(rows[2]->play_order, 3);
  EXPECT_EQ(rows[1]->storage_type, 3);
  EXPECT_GT(playlists->selectPlaylistDataWithID(id)->date_modified, 5);
  EXPECT_EQ(memberPaths(keep), (std::vector<std::string>{"/Music/Apple.flac"}));

  // A member that cannot be written leaves the playlist as it was, and says so.
  db->executeUpdate(
      "CREATE TRIGGER refuseBoom BEFORE INSERT ON tblPlaylistMember WHEN new.path = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The first entry can be written and the second is refused by the trigger. By then the old
  // members are gone and one new row is in, and ABORT undoes only the failing statement, so the
  // old list comes back only if the whole transaction is rolled back.
  std::vector<PlaylistMemberItemData> failing(2);
  failing[0].path = "/Music/Apple.flac";
  failing[1].path = "boom";
  // The refused insert is expected to report an error; capturing keeps it out of the test output.
  // The text is dropped, but it has to be fetched, since that call ends the capture.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(members->rewritePlaylistMemberData(id, failing));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(memberPaths(id), (std::vector<std::string>{"/Music/banana.flac",
                                                        "storage://card/A%20B.flac",
                                                        "/Music/Apple.flac"}));
}

TEST_F(PlaylistTablesTest, DeleteRemovesThePlaylistWithItsMembers) {
  const int64_t id = addPlaylist("Gone");
  const int64_t keep = addPlaylist("Kept");
  members->addPlaylistMemberDataWithPath("/Music/Apple.flac", 1, 100, id);
  // The same song is in both playlists, so a delete that went by path instead of playlist id would
  // empty this one as well.
  members->addPlaylistMemberDataWithPath("/Music/Apple.flac", 1, 100, keep);
  EXPECT_TRUE(playlists->deletePlaylistDataWithID(id));
  EXPECT_EQ(playlists->selectPlaylistDataWithID(id), nullptr);
  EXPECT_TRUE(memberPaths(id).empty());
  EXPECT_EQ(memberPaths(keep).size(), 1u);
  // A new playlist never takes the deleted one's id.
  EXPECT_GT(addPlaylist("New"), keep);
  EXPECT_TRUE(members->deletePlaylistMemberDataWithPlaylistID(keep));
  EXPECT_TRUE(memberPaths(keep).empty());
}

TEST_F(PlaylistTablesTest, MembersOfASongAreFoundByItsFileUrl) {
  const int64_t id = addPlaylist("Mix");
  members->addPlaylistMemberDataWithPath("/Music/O'Brien/Cherry.flac", 1, 300, id);
  members->addPlaylistMemberDataWithPath("/Music/O'Brien/Cherry.flac", 1, 300, addPlaylist("Two"));
  // Members are stored with paths relative to the folder of the user database, so a file URL has
  // to start with that folder's URL to match one.
  const std::string documents = platform::Url::fileUrl(db->userDBPath().parent_path()).string();
  // Adds a slash only if the folder URL lacks one. The %27 must be decoded to an apostrophe before
  // the path equals the stored "/Music/O'Brien/Cherry.flac".
  const std::string url = documents + (documents.back() == '/' ? "" : "/") + "Music/O%27Brien/Cherry.flac";
  const auto found = members->selectPlaylistDataWithPath(url);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->playlist_id, id);
  // "%zz" is not a valid escape, and the "%FF" below decodes to a byte that is not valid UTF-8.
  // Both give an empty list instead of an error.
  EXPECT_TRUE(members->selectPlaylistDataWithPath(documents + "/Music/O%zzBrien/Cherry.flac").empty());
  EXPECT_TRUE(members->selectPlaylistDataWithPath(documents + "/Music/%FF.flac").empty());
}

}  // namespace
