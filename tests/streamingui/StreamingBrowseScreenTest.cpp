// The artist, album and playlist screens against the fakes: an artist's Spotify releases one
// tile per name while the paging counts every release; catalogue or library by the handed-over
// type; a 230-track playlist paged as it scrolls (Spotify) or read whole before it shows (Apple
// Music); an album under its header with the song count and time; and the hand-over removed
// when the screen goes, unless a later screen wrote its own.
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

#include "streaming/services/StreamingKeys.h"
#include "streaming/ui/browse/OvSpotifyAlbumListViewController.h"
#include "streaming/ui/browse/StreamingTrackListScreen.h"
#include "StreamingScreenFixture.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace {

using streamingtest::StreamingScreenFixture;
using streamingui::kAppleMusicSource;
using streamingui::kSpotifySource;

// The screens under test take their artist, album or playlist from the standard defaults, so a key
// has to be written before the push that opens the screen.
void handOver(const char* key, const std::string& value) { platform::UserDefaults::standard().setString(value, key); }

class StreamingBrowseScreenTest : public StreamingScreenFixture {};

TEST_F(StreamingBrowseScreenTest, SpotifyArtistAlbumsOneTilePerNamePagedByReleases) {
  handOver(artistId, "artist7");
  auto* screen = push<OvSpotifyAlbumListViewController>(ViewTypeSpotifyPlayListView, kSpotifySource);
  ASSERT_TRUE(screen);
  // 50 releases, two of each name: 25 tiles; the next page starts after the 50.
  ASSERT_TRUE(until([&] { return screen->tileModel()->rowCount() == 25; }));
  // The offset counts releases, not tiles. Paging on from the 25 tiles would ask again for
  // releases 25 to 49.
  EXPECT_EQ(screen->artistAlbumOffset(), 50u);
  // A tile's text may run over several lines; the part before the first line break is the release
  // name.
  EXPECT_EQ(screen->tileModel()->item(0)->text().section('\n', 0, 0), QStringLiteral("Release 0"));
  EXPECT_EQ(screen->tileModel()->item(0)->background().color(), QColor(0, 122, 255));
  // The check is called directly after the scroll, so the test does not depend on when a scroll
  // event would reach the screen.
  screen->collectionView()->scrollToBottom();
  screen->checkLastVisible();
  // The wait is on releases, 50 + 10 = 60, while the list checked next holds one entry per name:
  // 60 / 2 = 30.
  ASSERT_TRUE(until([&] { return screen->artistAllAlbumCount() == 60; }));
  EXPECT_EQ(screen->artistAlbumListMutableArray().size(), 30u);
  const auto requests = requestsTo(spotify_, "/v1/artists/artist7/albums");
  // The size is asserted, not just expected, because the lines below index the second request.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].queryItems()["offset"], "50");
  EXPECT_EQ(requests[1].queryItems()["country"], "JP");

  // A tile hands its album over as a library album (the artist came from no catalogue search).
  screen->didSelectTile(2);
  ui::settle();
  ASSERT_TRUE(topContent());
  EXPECT_EQ(topContent()->viewType(), ViewTypeSpotifyAlbumListDetailView);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(AlbumType), "FromAppleLibraryAlbum");
}

TEST_F(StreamingBrowseScreenTest, AppleMusicReadsCatalogueOrLibraryByTheHandedType) {
  struct Case {
    const char* type;
    const char* path;
  };
  // The artist id is the same in both rounds, so the handed-over type alone decides between the
  // catalogue path and the library path.
  for (const Case& c : {Case{"FromArtistSearch", "/v1/catalog/jp/artists/ar5/albums"},
                        Case{"FromLibraryArtist", "/v1/me/library/artists/ar5/albums"}}) {
    handOver(artistId, "ar5");
    handOver(ArtistType, c.type);
    auto* screen = push<OvSpotifyAlbumListViewController>(ViewTypeSpotifyPlayListView, kAppleMusicSource);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(until([&] { return screen->tileModel()->rowCount() == 25; })) << c.type;
    // The two paths differ, so each count belongs to one round even though both rounds talk to the
    // same fake.
    EXPECT_EQ(requestsTo(apple_, c.path).size(), 1u) << c.type;
    // Each round goes back to the root, so the next one opens its screen from the same starting
    // point with keys written afresh.
    stack_->popToRoot(false);
    ui::settle();
  }
}

TEST_F(StreamingBrowseScreenTest, SpotifyPlaylistOf230PagedAsItScrolls) {
  handOver(playListId, "pl230");
  auto* screen = push<OvSpotifyPlayListSongListViewController>(ViewTypeSpotifyPlaylistDetailView, kSpotifySource);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(until([&] { return !screen->tracks().empty(); }));
  // Of the first 50 entries, 5 are empty and 7 cannot play.
  EXPECT_EQ(screen->received(), 50u);
  // The first page gives 50 - 5 - 7 = 38 rows, while received() still counts all 50 entries, as
  // the paging needs.
  const size_t firstPage = screen->tracks().size();
  EXPECT_EQ(firstPage, 50u - 5 - 7);
  // Showing the first page must not already ask for the second; that waits for a scroll.
  EXPECT_EQ(requestsTo(spotify_, "/v1/playlists/pl230/tracks").size(), 1u);
  const auto row = screen->cellData({0, 0}).value<SpotifySongListCell>();
  EXPECT_EQ(row.trackLabel, QStringLiteral("Entry 0"));
  EXPECT_EQ(row.artistLabel, QStringLiteral("Artist of Entry 0 / Album of Entry 0"));

  // After the first 50, four scrolls bring 100, 150, 200 and 230. The bound of 8 ends the loop
  // should the screen stop making progress.
  for (int page = 0; page < 8 && screen->received() < 230; ++page) {
    const uint64_t before = screen->received();
    scrollToEnd(*screen);
    // Waits on the entries received and not on the rows, since entries that are left out move the
    // paging on without adding a row.
    ASSERT_TRUE(until([&] { return screen->received() > before; }));
  }
  EXPECT_EQ(screen->received(), 230u);
  const auto requests = requestsTo(spotify_, "/v1/playlists/pl230/tracks");
  // Five pages cover the list, and the one at offset 200 brings the last 30 entries.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].queryItems()["offset"], "200");
  // Every entry ends up either as a row or in the left-out count, so none is lost or counted twice
  // between pages.
  EXPECT_EQ(screen->tracks().size() + screen->leftOut(), 230u);
  // The last track comes from a later page than the first, so this also shows that tracks added
  // while scrolling carry the playlist they belong to.
  EXPECT_EQ(screen->tracks().back()->spotifyParentDataSourceId, std::optional<std::string>("spotify:playlist:pl230"));
  // With all 230 received, another scroll to the end must send nothing. The settle gives a wrongly
  // sent request time to reach the fake before the count.
  scrollToEnd(*screen);
  ui::settle();
  EXPECT_EQ(requestsTo(spotify_, "/v1/playlists/pl230/tracks").size(), 5u);
}

TEST_F(StreamingBrowseScreenTest, AppleMusicPlaylistOf230ReadWholeBeforeItShows) {
  handOver(playListId, "p.230");
  handOver(PlaylistType, "AppleLibraryPlaylist");
  auto* screen = push<OvSpotifyPlayListSongListViewController>(ViewTypeSpotifyPlaylistDetailView, kAppleMusicSource);
  ASSERT_TRUE(screen);
  // No scrolling happens in this test: once the table is shown, all 230 tracks must already be
  // there.
  ASSERT_TRUE(until([&] { return screen->isTableShown(); }));
  EXPECT_EQ(screen->tracks().size(), 230u);
  EXPECT_EQ(screen->numberOfRows(0), 230);
  const auto requests = requestsTo(apple_, "/v1/me/library/playlists/p.230/tracks");
  // The third request starts at 200 and brings the remaining 30, so the whole list took three
  // replies before the table appeared.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].queryItems()["offset"], "200");
  EXPECT_EQ(screen->cellData({0, 229}).value<SpotifySongListCell>().trackLabel, QStringLiteral("Song p.230-229"));
}

TEST_F(StreamingBrowseScreenTest, AlbumUnderItsHeaderCountsItsSongsAndTime) {
  struct Case {
    int64_t source;
    const char* id;
    const char* type;
    // The number of songs without the header, which takes one more row in the table.
    int rows;
    const char* info;
    const char* title;
  };
  // Spotify's album of 12 has one track that cannot play (11 x 3:05); Apple Music's has 14 (x 3:35).
  for (const Case& c : {Case{kSpotifySource, "alb1", "", 11, "11 songs/33:55", "Album alb1"},
                        Case{kAppleMusicSource, "alb2", "FromAppleSearchAlbum", 14, "14 songs/50:10", "Album of alb2-0"}}) {
    handOver(spotifyAlbumID, c.id);
    handOver(AlbumType, c.type);
    auto* screen = push<OvSpotifyTrackListViewController>(ViewTypeSpotifyAlbumListDetailView, c.source);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(until([&] { return screen->isTableShown(); })) << c.id;
    EXPECT_EQ(screen->numberOfRows(0), c.rows + 1) << c.id;
    // The kind is checked before the cell is read, because value() on a QVariant of another type
    // gives a default-made cell instead of failing.
    EXPECT_EQ(screen->cellKind({0, 0}), QString::fromLatin1(streamingui::kAlbumCellKind));
    const auto header = screen->cellData({0, 0}).value<SpotifyAlbumCell>();
    EXPECT_EQ(header.albumInfoLabel, QString::fromLatin1(c.info)) << c.id;
    EXPECT_EQ(header.albumTitle, QString::fromLatin1(c.title)) << c.id;
    // Songs start at row 1 under the header. In an album a song shows its number and hides its
    // picture.
    const auto first = screen->cellData({0, 1}).value<SpotifySongListCell>();
    EXPECT_EQ(first.trackNumber, QStringLiteral("1"));
    EXPECT_TRUE(first.trackImageHidden);
    // The header row opens nothing.
    screen->didSelectRow({0, 0});
    ui::settle();
    EXPECT_EQ(topContent(), screen);
    // The pop comes after the checks that use the screen, and the settle lets the screen's leaving
    // run before the stored key is read.
    stack_->popToRoot(false);
    ui::settle();
    // Leaving removed the screen's own hand-over.
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(spotifyAlbumID).isNull()) << c.id;
  }
}

TEST_F(StreamingBrowseScreenTest, MissingPlaylistShowsTheServiceTitle) {
  handOver(playListId, "missing");
  handOver(PlaylistType, "AppleSearchPlaylist");
  auto* screen = push<OvSpotifyPlayListSongListViewController>(ViewTypeSpotifyPlaylistDetailView, kAppleMusicSource);
  ASSERT_TRUE(screen);
  // Waits on the error label, since the table stays hidden when the playlist cannot be read and
  // waiting for it would run out.
  ASSERT_TRUE(until([&] { return screen->errorLabel()->isVisible(); }));
  // The text is the title from the service's own error reply, not one of the app's string ids.
  EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("Resource Not Found"));
  EXPECT_FALSE(screen->isTableShown());
}

}  // namespace

namespace {

class StreamingTrackTapTest : public streamingtest::StreamingScreenFixture {};

TEST_F(StreamingTrackTapTest, AppleMusicTrackWithoutPlayParametersStaysListedAndSaysItCannotPlay) {
  handOver(spotifyAlbumID, "gone");
  handOver(AlbumType, "FromAppleSearchAlbum");
  // The middle track of three has no play parameters: it stays in its place.
  // Whole seconds, truncated: 61 900 ms is "01:01", and the three sum to 183 900 ms, "03:03".
  auto track = [](const char* id, bool playable) {
    // The id is made a std::string because comparing two char pointers would compare addresses.
    // Rounding up instead of truncating would show x2 as 01:02 and the total as 03:04.
    const char* millis = std::string(id) == "x2" ? "61900" : "61000";
    // An unplayable song lacks the playParams member altogether, which is how the screen has to
    // recognise it; its other fields are complete.
    return std::string(R"({"id":")") + id + R"(","type":"songs","href":"/v1/catalog/jp/songs/)" + id +
           R"(","attributes":{"name":"Song )" + id + R"(","artistName":"A","albumName":"B","durationInMillis":)" + millis +
           (playable ? std::string(R"(,"playParams":{"id":")") + id + R"(","kind":"song"})" : std::string()) + "}}";
  };
  // Queued before the push, since opening the screen sends the request that this reply is meant to
  // answer.
  apple_.scriptNext(fakehttp::Response::json(R"({"data":[)" + track("x1", true) + "," + track("x2", false) + "," +
                                             track("x3", true) + R"(],"meta":{"total":3}})"));
  auto* screen = push<OvSpotifyTrackListViewController>(ViewTypeSpotifyAlbumListDetailView, kAppleMusicSource);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(until([&] { return screen->isTableShown(); }));
  // One header and three songs: the unplayable song keeps its row here, unlike the Spotify tracks,
  // which are left out.
  ASSERT_EQ(screen->numberOfRows(0), 4);
  // The row gives both the expected number and the expected name, so a moved or missing song would
  // show up as a mismatch.
  for (int row = 1; row <= 3; ++row) {
    const auto cell = screen->cellData({0, row}).value<SpotifySongListCell>();
    EXPECT_EQ(cell.trackNumber, QString::number(row));
    EXPECT_EQ(cell.trackLabel, QStringLiteral("Song x%1").arg(row));
    EXPECT_EQ(cell.durationLabel, QStringLiteral("01:01"));
  }
  EXPECT_EQ(screen->cellData({0, 0}).value<SpotifyAlbumCell>().albumInfoLabel, QStringLiteral("3 songs/03:03"));
  // Row 0 is the header, so row 2 is x2, the song without play parameters.
  screen->didSelectRow({0, 2});
  ui::settle();
  // The dialog hangs under the host window and not under the screen. Dialogs already dismissed may
  // still be found among the children, so they are skipped.
  OKCancelDialogView* shown = nullptr;
  for (auto* dialog : DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>())
    if (!dialog->isDisimised() && dialog->isInWindow()) shown = dialog;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_UNAVAILABLE_MESSAGE"));
  // The button is clicked and its work is run so that the test does not end with the dialog still
  // up.
  shown->oOnlyBtn()->click();
  ui::settle();
}

TEST_F(StreamingTrackTapTest, LeavingKeepsAHandOverALaterScreenWrote) {
  handOver(playListId, "pl230");
  auto* screen = push<OvSpotifyPlayListSongListViewController>(ViewTypeSpotifyPlaylistDetailView, kSpotifySource);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(until([&] { return screen->isTableShown(); }));
  // Another list chose a playlist meanwhile: this screen's going must not take it away.
  handOver(playListId, "pl999");
  stack_->popToRoot(false);
  ui::settle();
  // The screen opened with pl230 and the key now holds pl999, so leaving may remove the key only
  // while it still holds the screen's own id. The album test covers that other case, where the key
  // is gone after the pop.
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(playListId), "pl999");
}

}  // namespace
