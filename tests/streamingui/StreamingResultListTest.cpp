// The full result lists against the fakes: Spotify songs a page of 50 at a time with the tracks
// that cannot play left out and counted, up to the offset 950 the service allows; Apple Music
// albums as tiles following "next" until a reply names none; the offsets kept when a pushed
// screen closes; and what a tap hands over and opens.
#include <QImage>
#include <QLabel>
#include <QStandardItemModel>

#include "streaming/services/StreamingKeys.h"
#include "streaming/ui/search/StreamingSearchResultList.h"
#include "StreamingScreenFixture.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"

namespace {

using streamingtest::StreamingScreenFixture;
using streamingui::kAppleMusicSource;
using streamingui::kSpotifySource;

class StreamingResultListTest : public StreamingScreenFixture {
 protected:
  // The base set-up runs first and the search state is written on top of it. The ampersand in the
  // text is deliberate: sent unescaped it would end the query value after "night ".
  void SetUp() override {
    StreamingScreenFixture::SetUp();
    platform::UserDefaults::standard().setInteger(1, "SelectedTabType");
    platform::UserDefaults::standard().setString("night & day", "searchTextStreaming");
  }
};

TEST_F(StreamingResultListTest, SpotifySongsPageBy50LeavingOutUnplayableUpToOffset950) {
  auto* list = push<SpotifySearchSongListViewController>(ViewTypeSpotifySearchSongListView, kSpotifySource);
  ASSERT_TRUE(list);
  // Every 7th track cannot play: 7 of the first 50 are left out.
  ASSERT_TRUE(until([&] { return !list->tracks().empty(); }));
  // Tracks 6, 13, 20 and so on up to 48 are left out, which is 7, so 50 - 7 = 43 rows remain and
  // track 0 is still the first.
  EXPECT_EQ(list->tracks().size(), 43u);
  EXPECT_EQ(list->leftOut(), 7u);
  // The offset moves by the 50 received, not by the 43 shown; otherwise the next page would repeat
  // seven tracks.
  EXPECT_EQ(list->spotifyOffset(), 50u);
  // The first page fills the screen: nothing more is asked until the reader scrolls.
  ui::settle();
  EXPECT_EQ(requestsTo(spotify_, "/v1/search").size(), 1u);
  EXPECT_FALSE(list->isFooterSpinnerShown());
  const auto row = list->cellData({0, 0}).value<SpotifySongListCell>();
  EXPECT_EQ(row.trackLabel, QStringLiteral("night & day 0"));
  EXPECT_EQ(row.artistLabel, QStringLiteral("Artist of night & day 0 / Album of night & day 0"));
  EXPECT_EQ(row.durationLabel, QStringLiteral("03:05"));
  EXPECT_EQ(row.formatLabel, QStringLiteral("AAC"));

  // Each scroll to the end asks for the next page, until the offset 950 was asked for.
  std::vector<std::string> offsets;
  // 19 pages follow the first. The bound of 25 leaves some room and still ends the test if the
  // list never stops fetching.
  for (int page = 0; page < 25 && list->isFetchingMore(); ++page) {
    const size_t before = requestsTo(spotify_, "/v1/search").size();
    scrollToEnd(*list);
    // Waits first for the request to go out or the list to stop, then for the reply. Without the
    // second wait the next scroll could fall into a request still running.
    ASSERT_TRUE(until([&] { return requestsTo(spotify_, "/v1/search").size() > before || !list->isFetchingMore(); }));
    ASSERT_TRUE(until([&] { return !list->isRequestInFlight(); }));
  }
  for (const auto& request : requestsTo(spotify_, "/v1/search")) offsets.push_back(request.queryItems()["offset"]);
  // Offsets 0 to 950 in steps of 50 are 20 requests, and 20 x 50 gives the 1000 received below.
  ASSERT_EQ(offsets.size(), 20u);
  EXPECT_EQ(offsets[1], "50");
  EXPECT_EQ(offsets.back(), "950");
  EXPECT_EQ(list->received(), 1000u);
  EXPECT_FALSE(list->isFetchingMore());
  // A scroll after the last allowed offset must neither send a request nor bring the spinner back.
  scrollToEnd(*list);
  ui::settle();
  EXPECT_EQ(requestsTo(spotify_, "/v1/search").size(), 20u);
  EXPECT_FALSE(list->isFooterSpinnerShown());
}

TEST_F(StreamingResultListTest, AppleMusicAlbumTilesFollowNextAndStop) {
  auto* list = push<OvStreamingSearchAlbumListViewController>(ViewTypeSpotifySearchAlbumListView, kAppleMusicSource);
  ASSERT_TRUE(list);
  ASSERT_TRUE(until([&] { return list->records().size() == 25; }));
  EXPECT_EQ(list->tileModel()->rowCount(), 25);
  EXPECT_EQ(list->tileModel()->item(0)->text(), QStringLiteral("night & day 0\nArtist of night & day 0"));
  {
    // Each tile is drawn on the blue ground, its caption over it.
    ui::GridView* grid = list->collectionView();
    // visualRect gives viewport coordinates, so it is the viewport that is grabbed. The pixel just
    // inside the lower right corner shows the ground rather than the caption.
    const QRect tile = grid->visualRect(list->tileModel()->index(0, 0));
    ASSERT_FALSE(tile.isEmpty());
    const QImage shot = grid->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(tile.right() - 1, tile.bottom() - 1), QColor(0, 122, 255));
  }
  EXPECT_EQ(list->appleOffset(), 25u);
  // The grid asks for more as its last tile shows; 60 results make three pages.
  for (int page = 0; page < 5 && list->isFetchingMore(); ++page) {
    const size_t before = list->records().size();
    list->collectionView()->scrollToBottom();
    list->checkLastVisible();
    ASSERT_TRUE(until([&] { return list->records().size() > before; }));
  }
  EXPECT_EQ(list->records().size(), 60u);
  EXPECT_FALSE(list->isFetchingMore());
  const auto searches = requestsTo(apple_, "/v1/catalog/jp/search");
  ASSERT_EQ(searches.size(), 3u);
  // The whole text comes back as one term, so the ampersand was escaped in the query.
  EXPECT_EQ(searches[0].queryItems()["term"], "night & day");
  EXPECT_EQ(searches[1].queryItems()["offset"], "25");
  EXPECT_EQ(searches[2].queryItems()["offset"], "50");

  // A tile opens its album as a catalogue album; coming back asks for nothing again.
  list->didSelectTile(3);
  ui::settle();
  ASSERT_TRUE(topContent());
  EXPECT_EQ(topContent()->viewType(), ViewTypeSpotifyAlbumListDetailView);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(AlbumType), "FromAppleSearchAlbum");
  stack_->pop(false);
  ui::settle();
  // The offset is the one the last "next" named: 25 after the first page and 50 after the second.
  // The third reply names none, so it stays at 50 although 60 albums are there.
  EXPECT_EQ(list->appleOffset(), 50u);
  // The last tile is checked again after the return, which is the moment a list that had lost its
  // state would start over.
  list->checkLastVisible();
  ui::settle();
  EXPECT_EQ(requestsTo(apple_, "/v1/catalog/jp/search").size(), 3u);
  EXPECT_EQ(list->records().size(), 60u);
}

TEST_F(StreamingResultListTest, ArtistsAreTilesForSpotifyAndRowsForAppleMusic) {
  struct Case {
    int64_t source;
    bool tiles;
    const char* handedType;
  };
  for (const Case& c : {Case{kSpotifySource, true, ""}, Case{kAppleMusicSource, false, "FromArtistSearch"}}) {
    // Removed at the start of each round, so a type found at the end was written by this round's
    // tap. A Spotify tap writes none.
    platform::UserDefaults::standard().removeObject(ArtistType);
    auto* list = push<OvSpotifySearchArtistDetailViewController>(ViewTypeSpotifySearchArtistDetailView, c.source);
    ASSERT_TRUE(list);
    ASSERT_TRUE(until([&] { return !list->records().empty(); }));
    EXPECT_EQ(list->isTileList(), c.tiles);
    if (!c.tiles) {
      const auto row = list->cellData({0, 1}).value<SpotifySongListCell>();
      EXPECT_EQ(row.trackLabel, QStringLiteral("night & day 1"));
      // Artist rows carry no picture address and show the placeholder image instead.
      EXPECT_EQ(row.placeholder, QStringLiteral("artist_mice_icon"));
      EXPECT_TRUE(row.imageUrl.isEmpty());
      list->didSelectRow({0, 1});
    } else {
      list->didSelectTile(1);
    }
    ui::settle();
    ASSERT_TRUE(topContent());
    EXPECT_EQ(topContent()->viewType(), ViewTypeSpotifyPlayListView);
    EXPECT_EQ(topContent()->deviceType(), c.source);
    // Both kinds of list were tapped at index 1, so both must hand over the same artist id.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(artistId), "ar1");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(ArtistType), c.handedType);
    stack_->popToRoot(false);
    ui::settle();
  }
}

TEST_F(StreamingResultListTest, CutPageSaysSoAndIsAskedAgainOnTheNextScroll) {
  auto* list = push<SpotifySearchSongListViewController>(ViewTypeSpotifySearchSongListView, kSpotifySource);
  ASSERT_TRUE(list);
  ASSERT_TRUE(until([&] { return !list->tracks().empty(); }));
  fakehttp::Response cut = fakehttp::Response::json(std::string(4000, ' '));
  // The reset at 100 lies inside the 4000-character body, so the reply breaks off before its end.
  // It is scripted after the first page has arrived and therefore hits the second request.
  cut.resetAt = 100;
  spotify_.scriptNext(cut);
  scrollToEnd(*list);
  ASSERT_TRUE(until([&] { return list->errorLabel()->isVisible(); }));
  EXPECT_EQ(list->errorLabel()->text(), ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  // The cut page adds no rows and does not move the offset, which is why the next scroll can ask
  // for 50 again.
  EXPECT_EQ(list->tracks().size(), 43u);
  EXPECT_FALSE(list->isFooterSpinnerShown());
  // The same page is asked for again, and this time it comes.
  scrollToEnd(*list);
  ASSERT_TRUE(until([&] { return list->tracks().size() > 43u; }));
  const auto searches = requestsTo(spotify_, "/v1/search");
  // The offsets asked for are 0, 50 and 50 again, and the page that arrives also takes the error
  // text away.
  ASSERT_EQ(searches.size(), 3u);
  EXPECT_EQ(searches[1].queryItems()["offset"], "50");
  EXPECT_EQ(searches[2].queryItems()["offset"], "50");
  EXPECT_FALSE(list->errorLabel()->isVisible());
}

TEST_F(StreamingResultListTest, OfflineListSaysSoAndSendsNothing) {
  // Set before the push, because the list would otherwise send its first request on opening.
  online_ = false;
  auto* list = push<OvStreamingSearchedPlaylistListViewController>(ViewTypeSpotifySearchPlaylistView, kSpotifySource);
  ASSERT_TRUE(list);
  // A settle instead of a wait for a condition: the test has to show that no request follows, so
  // pending work is simply run to its end.
  ui::settle();
  EXPECT_TRUE(list->errorLabel()->isVisible());
  EXPECT_EQ(list->errorLabel()->text(), ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  EXPECT_TRUE(requestsTo(spotify_, "/v1/search").empty());
}

}  // namespace

#include "playback/control/ControllerTestSupport.h"

namespace {

// Adds a playback controller to the result list tests so that a tapped row really selects a song.
class StreamingSongPlayTest : public StreamingResultListTest {
 protected:
  void SetUp() override {
    StreamingResultListTest::SetUp();
    shell::installListPlayManager(controller_.manager.get());
  }
  // The base tear-down runs while the manager is still installed, so screens that go away there
  // can still reach it. The pointer is cleared afterwards, before controller_ is destroyed and
  // would leave it dangling.
  void TearDown() override {
    StreamingResultListTest::TearDown();
    shell::installListPlayManager(nullptr);
  }
  controltest::Controller controller_;
};

TEST_F(StreamingSongPlayTest, SongRowPlaysItsSongAndShowsTheMarkOnlyThere) {
  auto* list = push<SpotifySearchSongListViewController>(ViewTypeSpotifySearchSongListView, kSpotifySource);
  ASSERT_TRUE(list);
  ASSERT_TRUE(until([&] { return !list->tracks().empty(); }));
  list->didSelectRow({0, 2});
  ui::settle();
  auto current = controller_->selectedMediaItem();
  ASSERT_TRUE(current);
  // Compares addresses: the player holds the very object the list holds, not a copy with equal
  // fields.
  EXPECT_EQ(current.get(), list->tracks()[2].get());
  EXPECT_TRUE(list->cellData({0, 2}).value<SpotifySongListCell>().meterShown);
  EXPECT_FALSE(list->cellData({0, 1}).value<SpotifySongListCell>().meterShown);
}

}  // namespace

#include "streaming/ui/browse/StreamingTrackListScreen.h"

namespace {

TEST_F(StreamingSongPlayTest, PlaylistHoldingATrackTwiceMarksOnlyThePlayingRow) {
  platform::UserDefaults::standard().setString("twice", playListId);
  // Both entries are built from this one text, so they agree in id and uri and can be told apart
  // only by their position.
  const std::string track =
      R"({"track":{"id":"t1","name":"Twice","uri":"spotify:track:t1","duration_ms":1000,"is_playable":true,)"
      R"("album":{"name":"A","images":[]},"artists":[{"name":"B"}]}})";
  // The total of 2 matches the two entries, so the playlist is complete with this one reply.
  spotify_.scriptNext(fakehttp::Response::json(R"({"items":[)" + track + "," + track + R"(],"total":2})"));
  auto* screen = push<OvSpotifyPlayListSongListViewController>(ViewTypeSpotifyPlaylistDetailView, kSpotifySource);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(until([&] { return screen->isTableShown(); }));
  ASSERT_EQ(screen->numberOfRows(0), 2);
  screen->didSelectRow({0, 1});
  ui::settle();
  // The second row was tapped, so the index must be 1. A mark chosen by track id would light both
  // rows, hence the row's position has to count as well.
  ASSERT_EQ(controller_->selectedMediaItemIndex(), 1);
  EXPECT_FALSE(screen->cellData({0, 0}).value<SpotifySongListCell>().meterShown);
  EXPECT_TRUE(screen->cellData({0, 1}).value<SpotifySongListCell>().meterShown);
}

}  // namespace
