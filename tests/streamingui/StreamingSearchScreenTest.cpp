// The search screen of both services against the fakes: the Spotify category rows built from the
// reply's totals and the lists they open, the Apple Music sections with their header rows, hits
// and "See all", the search text kept per tab, the empty text for a blank search and a search
// without hits, the service's error texts and the offline text.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "streaming/services/StreamingKeys.h"
#include "streaming/ui/search/OvSpotifySearchViewController.h"
#include "StreamingScreenFixture.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using streamingtest::StreamingScreenFixture;
using streamingui::kAppleMusicSource;
using streamingui::kSpotifySource;

// Each test opens a screen, types a term and waits with until(), because replies come in through
// the event loop. Texts that need no reply are checked straight after the search.
class StreamingSearchScreenTest : public StreamingScreenFixture {
 protected:
  // Sends the press and the release straight to the viewport, where item views take their mouse
  // input. The release carries no held button, as a real one would, and settling afterwards lets a
  // screen opened by the click reach the stack.
  static void clickAt(QWidget& viewport, QPoint at) {
    const QPointF global = viewport.mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &release);
    ui::settle();
  }
  OvSpotifySearchViewController* open(int64_t source) {
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value; the
    // tests assert on the pointer themselves before using it.
    auto* screen = push<OvSpotifySearchViewController>(ViewTypeSpotifySearchListView, source);
    EXPECT_TRUE(screen);
    return screen;
  }
  // Calls the search button's handler directly. It returns before a reply is in, so rows have to
  // be waited for.
  void search(OvSpotifySearchViewController& screen, const QString& text) {
    screen.searchBar()->setText(text);
    screen.searchBarSearchButtonClicked();
  }
  // If the cell held another type, value() would give a default cell, and the comparison would
  // fail instead of crashing.
  static QString rowText(const OvSpotifySearchViewController& screen, int row) {
    return screen.cellData({0, row}).value<SpotifySearchCellTableViewCell>().title;
  }
};

// Follows one search from the typed text to the request, the counted rows and the list that a row
// opens.
TEST_F(StreamingSearchScreenTest, SpotifyRowsCountEachCategoryAndOpenItsList) {
  auto* screen = open(kSpotifySource);
  ASSERT_TRUE(screen);
  {
    // The field lies on its ground image and leads with the search icon.
    QLineEdit* bar = screen->searchBar();
    // Asserted, since front() on an empty list would be undefined.
    ASSERT_FALSE(bar->actions().isEmpty());
    EXPECT_FALSE(bar->actions().front()->icon().isNull());
    // Drawn under the program's own style sheet, as the window draws it.
    const QString sheet = qApp->styleSheet();
    // The style sheet is application-wide, so the old one is put back right after the grab and
    // before the colour check; no failure can leave it changed for later tests.
    qApp->setStyleSheet(ui::Appearance::styleSheet());
    ui::settle();
    const QImage field = bar->grab().toImage();
    qApp->setStyleSheet(sheet);
    // Sampled in the middle of the width and two pixels down, away from the icon at the leading
    // end.
    EXPECT_EQ(field.pixelColor(field.width() / 2, 2), QColor(0xe6, 0xe6, 0xea));
  }
  // The selected tab decides the key the text is kept under: 2 gives searchTextStreaming here, and
  // 0 gives searchTextHome in the blank search test. It has to be set before the search.
  platform::UserDefaults::standard().setInteger(2, "SelectedTabType");
  // The ampersand tests the escaping: sent raw, it would end the `q` parameter after "rock". The
  // outer blanks tell the trimmed term from the text as typed.
  search(*screen, QStringLiteral("  rock & roll "));
  ASSERT_TRUE(until([&] { return screen->numberOfRows(0) == 4; }));
  EXPECT_EQ(rowText(*screen, 0), ui::Strings::ids("IDS_TABTITLE_PLAYLIST") + "(1000)");
  EXPECT_EQ(rowText(*screen, 3), ui::Strings::ids("IDS_TABTITLE_MUSICLIST") + "(1000)");
  EXPECT_TRUE(screen->isTableShown());
  EXPECT_FALSE(screen->errorLabel()->isVisible());
  // The term reaches the service whole, trimmed; the text as typed is kept for the lists.
  const auto searches = requestsTo(spotify_, "/v1/search");
  // One request serves all four categories; the assertion also guards the index below.
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].queryItems()["q"], "rock & roll");
  EXPECT_EQ(searches[0].queryItems()["market"], "JP");
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("searchTextStreaming"), "  rock & roll ");

  // Row 3 is the songs row, so the songs list must open, for the same service.
  screen->didSelectRow({0, 3});
  ui::settle();
  ASSERT_TRUE(topContent());
  EXPECT_EQ(topContent()->viewType(), ViewTypeSpotifySearchSongListView);
  EXPECT_EQ(topContent()->deviceType(), kSpotifySource);
}

TEST_F(StreamingSearchScreenTest, SpotifyShowsOnlyCategoriesWithHits) {
  auto* screen = open(kSpotifySource);
  ASSERT_TRUE(screen);
  // The reply must be scripted before the search that is to receive it. Three totals are zero, so
  // songs, otherwise row 3, move up to row 0.
  spotify_.scriptNext(fakehttp::Response::json(
      R"({"playlists":{"total":0,"items":[]},"albums":{"total":0,"items":[]},"artists":{"total":0,"items":[]},"tracks":{"total":7,"items":[]}})"));
  search(*screen, QStringLiteral("seven"));
  ASSERT_TRUE(until([&] { return screen->numberOfRows(0) == 1; }));
  // A literal English text works because the suite's environment turns English on.
  EXPECT_EQ(rowText(*screen, 0), QStringLiteral("Songs(7)"));

  // This time the categories carry no `items` at all, so the totals alone must be enough. The same
  // screen is searched again, and its earlier row has to go.
  spotify_.scriptNext(fakehttp::Response::json(
      R"({"playlists":{"total":0},"albums":{"total":0},"artists":{"total":0},"tracks":{"total":0}})"));
  search(*screen, QStringLiteral("none"));
  ASSERT_TRUE(until([&] { return screen->errorLabel()->isVisible(); }));
  EXPECT_EQ(screen->numberOfRows(0), 0);
  EXPECT_FALSE(screen->isTableShown());
  EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
}

// Covers the ways a search ends without rows: nothing to look for, no network, and an error status
// from the service.
TEST_F(StreamingSearchScreenTest, BlankSearchOfflineAndRefusedSearchesSayWhy) {
  auto* screen = open(kSpotifySource);
  ASSERT_TRUE(screen);
  platform::UserDefaults::standard().setInteger(0, "SelectedTabType");
  // No wait is needed here or for the offline search, as both are answered without a request.
  search(*screen, QStringLiteral("   "));
  EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  EXPECT_TRUE(screen->errorLabel()->isVisible());
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("searchTextHome"), "   ");

  online_ = false;
  search(*screen, QStringLiteral("jazz"));
  EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  online_ = true;
  // Checked before the loop below, whose searches do reach the fake; at this point neither the
  // blank nor the offline search may have sent anything.
  EXPECT_TRUE(requestsTo(spotify_, "/v1/search").empty());

  struct Case {
    int status;
    const char* key;
  };
  // A 500 shows the same text as being offline, while 401 and 429 each have their own.
  for (const Case& c : {Case{401, "IDS_TOKEN_EXPIERED"}, Case{429, "IDS_SERVER_ERROR"}, Case{500, "IDS_LBL_NETWORK_ERROR_RECONFIRM"}}) {
    // Emptied first, or the wait below would end at once on the text left by the previous case.
    screen->errorLabel()->clear();
    spotify_.scriptNext(fakehttp::Response::json(
        R"({"error":{"status":)" + std::to_string(c.status) + R"(,"message":"no"}})", c.status));
    search(*screen, QStringLiteral("jazz"));
    ASSERT_TRUE(until([&] { return !screen->errorLabel()->text().isEmpty(); })) << c.status;
    EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids(c.key)) << c.status;
  }
}

// Row 0 of each section is its header, so hit n lies in row n + 1: the first album, "blue 0", is
// at {1, 1}.
TEST_F(StreamingSearchScreenTest, AppleMusicSectionsHeadThreeHitsEach) {
  auto* screen = open(kAppleMusicSource);
  ASSERT_TRUE(screen);
  search(*screen, QStringLiteral("blue"));
  ASSERT_TRUE(until([&] { return screen->numberOfSections() == 4; }));
  // Playlists, albums, artists, songs: a header row and three hits each.
  EXPECT_EQ(screen->appleCategoryArray().front(), ui::Strings::ids("IDS_TABTITLE_PLAYLIST"));
  EXPECT_EQ(screen->numberOfRows(1), 4);
  const QVariantMap first = screen->cellData({0, 0}).toMap();
  const QVariantMap second = screen->cellData({1, 0}).toMap();
  // The line divides a section from the one above it, so the first header has none.
  EXPECT_FALSE(first["line"].toBool());
  EXPECT_TRUE(second["line"].toBool());
  EXPECT_EQ(second["title"].toString(), ui::Strings::ids("IDS_TABTITLE_ALBUM"));
  const auto album = screen->cellData({1, 1}).value<SpotifySongListCell>();
  EXPECT_EQ(album.trackLabel, QStringLiteral("blue 0"));
  EXPECT_TRUE(album.artistViewHidden);
  // Within a section the line under a hit belongs to the last one, row 3, and not to row 2.
  EXPECT_FALSE(screen->cellData({1, 2}).value<SpotifySongListCell>().bottomLine);
  EXPECT_TRUE(screen->cellData({1, 3}).value<SpotifySongListCell>().bottomLine);
  EXPECT_EQ(screen->cellData({3, 1}).value<SpotifySongListCell>().trackLabel, QStringLiteral("Song so0"));
  // Playlist and album hits are drawn at 1500 pixels, song hits at 1200.
  EXPECT_TRUE(screen->cellData({0, 1}).value<SpotifySongListCell>().imageUrl.endsWith("/1500x1500bb.jpg"));
  EXPECT_TRUE(album.imageUrl.endsWith("/1500x1500bb.jpg")) << album.imageUrl.toStdString();
  EXPECT_TRUE(screen->cellData({3, 1}).value<SpotifySongListCell>().imageUrl.endsWith("/1200x1200bb.jpg"));
  const auto searches = requestsTo(apple_, "/v1/catalog/jp/search");
  // One request fills all four sections. Its path carries the storefront "jp" from SetUp, and its
  // limit equals the three hits shown for each.
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].queryItems()["limit"], "3");

  // An album hit hands its id over as a catalogue album and opens its tracks.
  screen->didSelectRow({1, 2});
  ui::settle();
  ASSERT_TRUE(topContent());
  EXPECT_EQ(topContent()->viewType(), ViewTypeSpotifyAlbumListDetailView);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(spotifyAlbumID), "al1");
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(AlbumType), "FromAppleSearchAlbum");
  // Back to the search screen, which must be on top again for the clicks on its header.
  stack_->pop(false);
  ui::settle();

  // The artists' header: a click on its title opens nothing, one on its "See all" their full list.
  ui::SectionListView* view = screen->tableView()->view();
  const QModelIndex header = screen->tableView()->model()->indexFor({2, 0});
  // The third section may lie below the visible part. The rectangle is measured only after
  // scrolling and settling, because the scroll moves the row.
  view->scrollTo(header, QAbstractItemView::PositionAtTop);
  ui::settle();
  const QRect box = view->visualRect(header);
  ASSERT_FALSE(box.isEmpty());
  // Comparing the depth of the stack shows that the click on the title pushed nothing.
  const size_t before = stack_->screens().size();
  clickAt(*view->viewport(), QPoint(box.left() + 30, box.center().y()));
  EXPECT_EQ(stack_->screens().size(), before);
  // Forty pixels in from the right edge falls on "See all".
  clickAt(*view->viewport(), QPoint(box.right() - 40, box.center().y()));
  ASSERT_TRUE(topContent());
  EXPECT_EQ(topContent()->viewType(), ViewTypeSpotifySearchArtistDetailView);
  EXPECT_EQ(topContent()->deviceType(), kAppleMusicSource);
}

// No reply is scripted here: the search terms themselves lead the fake to an empty result and to
// an error.
TEST_F(StreamingSearchScreenTest, AppleMusicEmptyAndUpstreamErrorTexts) {
  auto* screen = open(kAppleMusicSource);
  ASSERT_TRUE(screen);
  search(*screen, QStringLiteral("nothing"));
  ASSERT_TRUE(until([&] { return screen->errorLabel()->isVisible(); }));
  EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  EXPECT_EQ(screen->numberOfSections(), 0);

  screen->errorLabel()->clear();
  search(*screen, QStringLiteral("unavailable"));
  // Waits for text, not visibility, since the label may still be showing from the search before.
  ASSERT_TRUE(until([&] { return !screen->errorLabel()->text().isEmpty(); }));
  // The expected words are the service's own, not an entry of the program's string table.
  EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("Upstream Service Error"));
}

}  // namespace
