// Songs of the Music folder in the user's playlists: added through the editor they are listed
// by the imported library's playlist query in their place among the imported members, played
// from their own folder, marked as members when the playlist is opened again, and removable;
// members whose song the index no longer holds are left out like imported ones without a row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PlaylistTestSupport.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/iTunesItem.h"
#include "library/playlist/PlaylistSongs.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

using namespace playlisttest;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class PlaylistMusicFolderSongs : public PlaylistTest {
 protected:
  // Stored paths of the index's songs, relative to the Music folder.
  static constexpr const char* kRiver = "/Folk/River Song.flac";
  static constexpr const char* kDawn = "/Folk/Dawn.flac";

  void SetUp() override {
    PlaylistTest::SetUp();
    musicFolder = testsupport::makeTempDir("Music");
    index = std::make_unique<DatabaseManager>(testsupport::makeTempDir("MusicIndex"), DatabaseManager::templatePath());
    addIndexedSong({.path = kRiver, .title = "River", .durationMs = 61500});
    addIndexedSong({.path = kDawn, .title = "Dawn", .durationMs = 90000});
    auto source = std::make_shared<iTunesLibrarySource>();
    source->database = index.get();
    source->musicFolder = musicFolder;
    music = source;
  }

  // Writes a song row into the Music folder's index as its build does.
  void addIndexedSong(const librarytest::TrackSpec& track) {
    const SongRecord record = librarytest::recordOf(track);
    EXPECT_NE(GenreItemDataManager(*index).addDataIfNotInDBFromDocumentData(track.genre), -1);
    EXPECT_NE(ArtistItemDataManager(*index).addDataIfNotInDBFromDocumentData(track.artist), -1);
    EXPECT_NE(AlbumArtistItemDataManager(*index).addDataIfNotInDBFromDocumentData(track.albumArtist), -1);
    EXPECT_NE(AlbumItemDataManager(*index).addDataInfotInDBFromDocumentData(record), -1);
    EXPECT_NE(ComposerItemDataManager(*index).addDataIfNotInDBFromDocumentData(track.composer), -1);
    EXPECT_GT(SongItemDataManager(*index).addDataFromDocumentData(record), 0) << track.path;
  }

  // The URL the Music folder's lists give for a song of the index.
  std::string musicURL(const std::string& stored) const {
    return platform::Url::fileUrl(musicFolder.string() + stored).string();
  }

  // The playlist's songs as the song list screen loads them: titles and asset URLs.
  struct Listed {
    Strings titles;
    Strings urls;
    std::vector<std::shared_ptr<BaseMediaItem>> items;
  };
  Listed list(int64_t playlistID, std::shared_ptr<const iTunesLibrarySource> source) {
    DocumentMediaQuery query(*db, std::move(source));
    auto filter = BaseMediaQueryFilter::filter();
    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypePlaylistID, platform::Value(playlistID)));
    filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
    EXPECT_TRUE(query.loadSongsWithFilter(*filter));
    Listed out;
    out.items = query.allMediaItems();
    for (const auto& item : out.items) {
      out.titles.push_back(item->title().value_or("?"));
      out.urls.push_back(item->assetURL().string());
    }
    return out;
  }

  fs::path musicFolder;
  std::unique_ptr<DatabaseManager> index;
  std::shared_ptr<const iTunesLibrarySource> music;
};

TEST_F(PlaylistMusicFolderSongs, AnAddedSongIsListedInItsPlaceSurvivesAReopenAndCanBeRemoved) {
  const int64_t id = makePlaylist("Mixed", {kA, kB});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  EXPECT_FALSE(editor->isSelectedPath(musicURL(kRiver)));
  editor->selectPlaylistMember(musicURL(kRiver), 61.5, DeviceTypeiTunes);
  editor->moveSongAtIndex(2, 1);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(rows(id), (std::vector<Row>{{kA, "1", 1, 60}, {musicURL(kRiver), "2", 0, 61}, {kB, "3", 1, 60}}));

  Listed listed = list(id, music);
  EXPECT_EQ(listed.titles, (Strings{"Apple", "River", "Über"}));
  EXPECT_EQ(listed.urls, (Strings{url(kA), musicURL(kRiver), url(kB)}));
  // Played from the Music folder as a song of that library.
  EXPECT_NE(dynamic_cast<iTunesItem*>(listed.items[1].get()), nullptr);
  EXPECT_EQ(listed.items[1]->assetURL().filePath(), musicFolder / "Folk/River Song.flac");
  EXPECT_EQ(OVUtility::deviceTypeOfMediaItem(listed.items[0].get()), DeviceTypeDocument);

  // Opened again by another editor, as after a restart: a member, so the chooser disables it.
  PlaylistEditManager reopened(*playlists, *members, *songs);
  ASSERT_TRUE(reopened.startEdittingWithPlaylistID(id));
  EXPECT_TRUE(reopened.existPath(listed.urls[1]));
  EXPECT_TRUE(reopened.isSelectedPath(listed.urls[1]));
  EXPECT_FALSE(reopened.existPath(musicURL(kDawn)));
  EXPECT_EQ(reopened.deviceList(), (std::vector<int64_t>{1, 0, 1}));

  // Taken out by the URL its row gives, the imported members keep their order.
  reopened.selectPlaylistMember(listed.urls[1], 0, DeviceTypeiTunes);
  ASSERT_TRUE(reopened.finishPlaylistEdit());
  EXPECT_EQ(rowPaths(id), (Strings{kA, kB}));
  EXPECT_EQ(list(id, music).titles, (Strings{"Apple", "Über"}));
}

struct MemberCase {
  const char* label;
  std::vector<std::pair<std::string, int64_t>> members;  // stored path or URL, storage type
  bool withMusicFolder;
  Strings titles;
};

TEST_F(PlaylistMusicFolderSongs, MembersAreListedInOrderAndThoseWithoutASongLeftOut) {
  const std::string river = musicURL(kRiver);
  const std::string dawn = musicURL(kDawn);
  const std::string gone = musicURL("/Folk/Deleted.flac");
  const std::string outside = platform::Url::fileUrl(musicFolder.string() + "al/Folk/Dawn.flac").string();
  const std::vector<MemberCase> cases = {
      {"interleaved, duplicates kept", {{river, 0}, {kA, 1}, {dawn, 0}, {river, 0}, {kC, 1}}, true,
       {"River", "Apple", "Dawn", "River", "three"}},
      {"a file the index no longer holds, and an imported one without a row",
       {{kA, 1}, {gone, 0}, {"/Gone/x.flac", 1}, {dawn, 0}}, true, {"Apple", "Dawn"}},
      {"a file beside the Music folder, not in it", {{outside, 0}, {kB, 1}}, true, {"Über"}},
      {"another source's URL text", {{"http://192.0.2.1/a.flac", 2}, {kB, 1}}, true, {"Über"}},
      {"no Music folder known", {{river, 0}, {kD, 1}}, false, {"Hit"}},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(c.label);
    PlaylistItemData playlist;
    playlist.name = c.label;
    const int64_t id = playlists->addPlaylistData(playlist);
    ASSERT_GT(id, 0);
    for (const auto& [path, type] : c.members)
      ASSERT_GT(members->addPlaylistMemberDataWithPath(path, type, 60, id), 0);
    EXPECT_EQ(list(id, c.withMusicFolder ? music : nullptr).titles, c.titles);
  }
}

TEST_F(PlaylistMusicFolderSongs, TheIndexPathOfAMemberURL) {
  const fs::path folder = "/home/u/Music";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///home/u/Music/a.flac", "/a.flac"},
      {"file:///home/u/Music/Folk/River%20Song%20%C3%9C.flac", "/Folk/River Song Ü.flac"},
      {"file:///home/u/Music/./x/../b.flac", "/b.flac"},
      {"file:///home/u/Musical/a.flac", ""},
      {"file:///home/u/Music/../a.flac", ""},
      {"file:///home/u/Music", ""},
      {"http://host/home/u/Music/a.flac", ""},
      {"/home/u/Music/a.flac", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(musicFolderSongPath(url, folder), path) << url;
  EXPECT_EQ(musicFolderSongPath("file:///home/u/Music/a.flac", ""), "");
  EXPECT_EQ(musicFolderSongPath("file:///home/u/Music/a.flac", "/home/u/Music/"), "/a.flac");
}

}  // namespace
