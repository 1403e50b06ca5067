// iTunesItem over rows made by hand: the unknown texts of empty values, what an item and a
// collection answer differently (playlist id and name, the song count), the cached summed
// duration and song count, the asset URL inside the Music folder, and a source of no kind.
#include <gtest/gtest.h>

#include <memory>

#include "library/db/PlaylistItemData.h"
#include "library/model/iTunesItem.h"
#include "platform/LocalizedString.h"

namespace {

std::shared_ptr<SongItemData> song(const char* title, int64_t seconds, const char* path = "/a.flac") {
  auto row = std::make_shared<SongItemData>();
  row->itemID = 7;
  row->title = title;
  row->duration = seconds;
  row->path = path;
  row->album_id = 3;
  row->track_no = 5;
  return row;
}

class iTunesItemTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setPreferredLanguage("en"); }
  void TearDown() override { platform::setPreferredLanguage(""); }
  std::shared_ptr<iTunesLibrarySource> source = [] {
    auto s = std::make_shared<iTunesLibrarySource>();
    s->musicFolder = "/home/u/Music Files/";
    return s;
  }();
};

TEST_F(iTunesItemTest, EmptyValuesAnswerTheUnknownTexts) {
  const iTunesItem item(source, song("", 3));
  EXPECT_EQ(item.title(), platform::localizedString("IDS_UNKNOWN_TITLE"));
  EXPECT_EQ(item.albumTitle(), platform::localizedString("IDS_UNKNOWN_ALBUM"));
  EXPECT_EQ(item.artist(), platform::localizedString("IDS_UNKNOWN_ARTIST"));
  EXPECT_EQ(item.albumArtist(), platform::localizedString("IDS_UNKNOWN_ALBUMARTIST"));
  EXPECT_EQ(item.genre(), platform::localizedString("IDS_UNKNOWN_GENRE"));
  EXPECT_NE(*item.title(), "");
  // The composer has no unknown text; an item has no playlist.
  EXPECT_EQ(item.composer(), std::nullopt);
  EXPECT_EQ(item.playlistID(), std::nullopt);
  EXPECT_EQ(item.playlistTitle(), std::nullopt);
  EXPECT_EQ(item.songID(), 7);
  EXPECT_EQ(item.albumID(), 3);
  EXPECT_EQ(item.artistID(), std::nullopt);  // no artist row
  EXPECT_EQ(item.albumTrackNumber(), 5u);
  EXPECT_EQ(item.subItemCount(), 0u);
  EXPECT_EQ(item.totalPlaybackDuration(), 3.0);
  EXPECT_FALSE(item.isCloudItem());
  EXPECT_FALSE(item.isNeedMetadataForArtwork());
}

TEST_F(iTunesItemTest, ACollectionAnswersWithItsRepresentativeItem) {
  auto collection = std::make_shared<iTunesMediaCollection>();
  collection->items = {song("First", 2, "/x/Live & Loud.flac"), song("Second", 3), song("Third", 4)};
  const iTunesItem item(source, collection);
  EXPECT_EQ(item.title(), "First");
  EXPECT_EQ(item.assetURL().string(), platform::Url::fileUrl("/home/u/Music Files/x/Live & Loud.flac").string());
  // Not a playlist: the unknown name, no id.
  EXPECT_EQ(item.playlistTitle(), platform::localizedString("IDS_UNKNOWN_PLAYLIST"));
  EXPECT_EQ(item.playlistID(), std::nullopt);
  EXPECT_EQ(item.totalPlaybackDuration(), 9.0);
  EXPECT_EQ(item.subItemCount(), 3u);
  // Both are kept once computed.
  collection->items.push_back(song("Fourth", 10));
  EXPECT_EQ(item.totalPlaybackDuration(), 9.0);
  EXPECT_EQ(item.subItemCount(), 3u);

  auto playlist = std::make_shared<PlaylistItemData>();
  playlist->itemID = 12;
  playlist->name = "Road";
  auto listed = std::make_shared<iTunesMediaCollection>();
  listed->group = playlist;
  const iTunesItem list(source, listed);
  EXPECT_EQ(list.playlistID(), 12);
  EXPECT_EQ(list.playlistTitle(), "Road");
  // Without songs: nothing to sum, and the sum is tried again on the next call.
  EXPECT_EQ(list.totalPlaybackDuration(), 0.0);
  EXPECT_EQ(list.title(), platform::localizedString("IDS_UNKNOWN_TITLE"));
  EXPECT_EQ(list.songID(), std::nullopt);
  EXPECT_FALSE(list.assetURL().isValid());
  listed->items.push_back(song("Late", 6));
  EXPECT_EQ(list.totalPlaybackDuration(), 6.0);
  playlist->name.clear();
  EXPECT_EQ(list.playlistTitle(), platform::localizedString("IDS_UNKNOWN_PLAYLIST"));
}

TEST_F(iTunesItemTest, ASourceOfNoKindAnswersTheEmptyValues) {
  auto collection = std::make_shared<iTunesMediaCollection>();
  const iTunesItem none(source, std::shared_ptr<SongItemData>());
  EXPECT_EQ(none.songID(), std::nullopt);
  EXPECT_EQ(none.title(), platform::localizedString("IDS_UNKNOWN_TITLE"));
  EXPECT_EQ(none.playbackDuration(), 0.0);
  EXPECT_EQ(none.albumTrackNumber(), 0u);
  EXPECT_FALSE(none.assetURL().isValid());
  EXPECT_EQ(none.artwork(), nullptr);
  EXPECT_EQ(none.lyrics(), std::nullopt);
  EXPECT_EQ(none.songItemCount(), 0u);
  EXPECT_EQ(none.songItemAtIndex(0), nullptr);
}

}  // namespace

#include "library/model/OVUtilityMediaItem.h"
#include "library/music/MusicFolderLocation.h"

namespace {

// Songs and collections archive (the last-played record keeps device-library items) and read
// back as device-library items whose files are in the user's Music folder.
TEST_F(iTunesItemTest, SongsAndCollectionsArchiveAndReadBack) {
  const auto songItem = std::make_shared<iTunesItem>(source, song("Archived", 4, "/x/a b.flac"));
  EXPECT_EQ(OVUtility::deviceTypeOfMediaItem(songItem.get()), DeviceTypeiTunes);
  auto collection = std::make_shared<iTunesMediaCollection>();
  collection->items = {song("One", 2), song("Two", 3)};
  const auto collectionItem = std::make_shared<iTunesItem>(source, collection);

  for (const auto& item : {songItem, collectionItem}) {
    SCOPED_TRACE(*item->title());
    platform::Error error;
    const auto data = item->archivedData(&error);
    ASSERT_TRUE(data.has_value()) << error.description;
    const auto read = BaseMediaItem::unarchivedItem(*data, &error);
    ASSERT_NE(read, nullptr) << error.description;
    const auto* back = dynamic_cast<const iTunesItem*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(OVUtility::deviceTypeOfMediaItem(back), DeviceTypeiTunes);
    EXPECT_EQ(back->title(), item->title());
    EXPECT_EQ(back->songID(), item->songID());
    EXPECT_EQ(back->subItemCount(), item->subItemCount());
    EXPECT_EQ(back->totalPlaybackDuration(), item->totalPlaybackDuration());
    // Its file is looked for in the user's Music folder.
    const std::string folder = MusicFolderLocation::musicFolder()->string();
    EXPECT_EQ(back->assetURL().string(),
              platform::Url::fileUrl(folder + std::string(back->entry()->path)).string());
  }
}

}  // namespace
