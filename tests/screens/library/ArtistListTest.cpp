// The artist list over the fixture library on both sources (rows with album and song counts,
// counts worked out where the library stored none, an artist's albums opened with their
// filter), and over streaming page sources the test answers by hand: the followed artists'
// grid paged by the address each page names, the library artists' rows with their footer
// spinner, what a tap stores, every list paging on its own, and the signed-out note.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <QListView>
#include <set>

#include "library/db/DatabaseManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/UserDefaults.h"
#include "screens/library/ArtistTilePaging.h"
#include "screens/library/CategoryFixture.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListDetailViewController.h"
#include "screens/library/OvArtistListViewController.h"
#include "screens/library/TitleInfoCell.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableView.h"
#include "ui/stores/TypeScale.h"

using screens::ArtistTilePage;
using screens::OvArtistListViewController;

namespace {

std::map<std::string, std::string> artistRows(OvArtistListViewController& list) {
  std::map<std::string, std::string> out;
  for (int s = 0; s < list.numberOfSections(); ++s)
    for (int r = 0; r < list.numberOfRows(s); ++r) {
      const auto cell = list.cellData({s, r}).value<screens::TitleInfoCellData>();
      if (cell.item) out[cell.title.toStdString()] = cell.info.toStdString();
    }
  return out;
}

class ArtistList : public testing::Test {
 protected:
  ArtistList() { screens::registerLibraryScreens(); }
  librarytest::CategoryFixture fixture;
};

TEST_F(ArtistList, AlbumArtistsWithTheirCountsOnBothSources) {
  for (int64_t source : {0, 1}) {
    SCOPED_TRACE(source);
    librarytest::ShownList shown(ViewTypeArtist, source);
    auto* list = shown.screen<OvArtistListViewController>();
    ASSERT_NE(list, nullptr);
    const auto rows = artistRows(*list);
    // The Music folder stores no counts: they come from each artist's albums there.
    EXPECT_EQ(rows.at("Anna Lind"), "2 albums, 4 songs");
    EXPECT_EQ(rows.at("Bram Oster"), "1 album, 2 songs");
    EXPECT_EQ(rows.at("Cara Moss"), "1 album, 1 song");
    EXPECT_EQ(rows.at(ui::Strings::ids("IDS_UNKNOWN_ALBUMARTIST").toStdString()), "1 album, 2 songs");
    EXPECT_EQ(list->headerTitle(1).toStdString(), "A");
    EXPECT_FALSE(list->sectionIndexTitles().isEmpty());
    EXPECT_FALSE(list->collectionView()->isVisible());
    EXPECT_TRUE(list->tableView()->isVisible());
  }
}

TEST_F(ArtistList, AnAlbumWithoutAlbumArtistIsOneUnknownRowOnBothSources) {
  // The compilation without album artist has two track artists: still one row.
  const QString unknown = ui::Strings::ids("IDS_UNKNOWN_ALBUMARTIST");
  for (int64_t source : {0, 1}) {
    SCOPED_TRACE(source);
    librarytest::ShownList shown(ViewTypeArtist, source);
    auto* list = shown.screen<OvArtistListViewController>();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> titles;
    for (int s = 0; s < list->numberOfSections(); ++s)
      for (int r = 0; r < list->numberOfRows(s); ++r) {
        const auto cell = list->cellData({s, r}).value<screens::TitleInfoCellData>();
        if (cell.item) titles.push_back(cell.title.toStdString());
      }
    EXPECT_EQ(std::count(titles.begin(), titles.end(), unknown.toStdString()), 1);
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
  }
}

TEST_F(ArtistList, AStoredCountOfNoneIsWorkedOutFromTheArtistsAlbums) {
  // The imported library counts an artist's albums by their songs with a genre: without one,
  // its stored album count is 0.
  ASSERT_GE(fixture.database->executeUpdate("UPDATE tblSong SET genre_id = NULL WHERE album_id IN "
                                            "(SELECT id FROM tblAlbum WHERE name = 'Cold Fields')"),
            0);
  librarytest::ShownList shown(ViewTypeArtist, 1);
  auto* list = shown.screen<OvArtistListViewController>();
  OvArtistListViewController::Item bram;
  for (int r = 0; r < list->numberOfRows(2); ++r) bram = list->mediaItemAtIndexPath({2, r});
  ASSERT_NE(bram, nullptr);
  ASSERT_EQ(bram->albumArtist(), "Bram Oster");
  EXPECT_EQ(bram->albumCount(), 0);
  EXPECT_EQ(artistRows(*list).at("Bram Oster"), "1 album, 2 songs");
}

TEST_F(ArtistList, ARowOpensTheArtistsAlbumsWithTheirSongs) {
  for (int64_t source : {0, 1}) {
    SCOPED_TRACE(source);
    auto genre = BaseMediaQueryFilter::filter();
    genre->setGroupingType(QueryItemTypeGroupingAlbumArtist);
    librarytest::ShownList shown(ViewTypeArtist, source, genre);
    auto* list = shown.screen<OvArtistListViewController>();
    list->didSelectRow({1, 0});  // Anna Lind
    librarytest::settle();
    auto* opened = shown.top();
    ASSERT_NE(opened, shown.container);
    EXPECT_EQ(opened->viewType(), ViewTypeAlbumsDetailList);
    EXPECT_EQ(opened->headerTitle().toStdString(), "Anna Lind");
    EXPECT_TRUE(opened->showSuffleCell());
    ASSERT_NE(opened->filter(), nullptr);
    auto artist = opened->filter()->queryItemOfQueryType(QueryItemTypeAlbumArtistID);
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(artist->value().toInt(-1), *opened->mediaItem()->albumArtistID());
    EXPECT_NE(opened->filter()->queryItemOfQueryType(QueryItemTypeGroupingAlbum), nullptr);
    EXPECT_EQ(opened->filter()->queryItemOfQueryType(QueryItemTypeGroupingAlbumArtist), nullptr);
    auto* albums = dynamic_cast<screens::OvAlbumListDetailViewController*>(opened->contentVC());
    ASSERT_NE(albums, nullptr);
    std::set<std::string> titles;
    for (uint64_t i = 0; i < albums->albumCount(); ++i) titles.insert(albums->albumAt(i)->albumTitle().value_or(""));
    EXPECT_EQ(titles, (std::set<std::string>{"Blue Harbour", "Late Set"}));
  }
}

// A streaming service's artists, answered by the test.
struct ManualArtistSource : screens::ArtistTileSource {
  struct Request {
    std::string address;
    std::function<void(ArtistTilePage)> done;
  };
  bool isAvailable() const override { return true; }
  void requestArtistPage(const std::string& address, std::function<void(ArtistTilePage)> done) override {
    requests.push_back({address, std::move(done)});
  }
  void answer(size_t i, int count, std::optional<std::string> next, std::optional<int64_t> total = std::nullopt) {
    ArtistTilePage page;
    for (int k = 0; k < count; ++k)
      page.tiles.push_back({"id" + std::to_string(i) + "-" + std::to_string(k), "Artist " + std::to_string(k), "", "", ""});
    page.next = std::move(next);
    page.total = total;
    requests[i].done(std::move(page));
    librarytest::settle();
  }
  std::vector<Request> requests;
};

class StreamingArtistList : public testing::Test {
 protected:
  StreamingArtistList() {
    screens::registerLibraryScreens();
    screens::registerArtistTileSource(5, source);
    screens::registerArtistTileSource(6, source);
    platform::UserDefaults::standard().removeObject("artistId");
    platform::UserDefaults::standard().removeObject("ArtistType");
  }
  ~StreamingArtistList() override {
    screens::registerArtistTileSource(5, nullptr);
    screens::registerArtistTileSource(6, nullptr);
  }
  std::shared_ptr<ManualArtistSource> source = std::make_shared<ManualArtistSource>();
};

TEST_F(StreamingArtistList, FollowedArtistsPageByTheAddressEachPageNamesUntilNone) {
  librarytest::ShownList shown(ViewTypeArtist, 5);
  auto* list = shown.screen<OvArtistListViewController>();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->collectionView()->isVisible());
  EXPECT_FALSE(list->tableView()->isVisible());
  ASSERT_EQ(source->requests.size(), 1u);
  EXPECT_EQ(source->requests[0].address, "/v1/me/following?type=artist&limit=50");

  source->answer(0, 3, "/v1/me/following?type=artist&limit=50&after=id0-2");
  EXPECT_EQ(list->collectionView()->model()->rowCount(), 3);
  EXPECT_FALSE(list->errorLabel()->isVisible());
  list->collectionView()->pager().willDisplay(2, 3);
  ASSERT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(source->requests[1].address, "/v1/me/following?type=artist&limit=50&after=id0-2");
  // The last page names no next one: scrolling to the end asks for nothing more.
  source->answer(1, 2, std::nullopt);
  EXPECT_EQ(list->collectionView()->model()->rowCount(), 5);
  list->collectionView()->pager().willDisplay(4, 5);
  list->collectionView()->checkLastVisible();
  EXPECT_EQ(source->requests.size(), 2u);

  // A tile opens the service's artist screen, keeping its id but no artist kind.
  list->didSelectTile(3);
  librarytest::settle();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("artistId"), "id1-0");
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("ArtistType", "none"), "none");
  ASSERT_NE(shown.top(), shown.container);
  EXPECT_EQ(shown.top()->viewType(), ViewTypeSpotifyPlayListView);
  EXPECT_EQ(shown.top()->deviceType(), 5);
  EXPECT_EQ(shown.top()->headerTitle().toStdString(), "Artist 0");
  EXPECT_EQ(shown.top()->filter(), nullptr);
}

// A library artist's row is 54 high with the name's line 15 below its top; a name cut to fit is
// the row's cut text (it scrolls in the ticking row and shows whole as the tooltip), a short one
// is not.
TEST_F(StreamingArtistList, LibraryArtistRowsShowACutNameWhole) {
  librarytest::ShownList shown(ViewTypeArtist, 6);
  auto* list = shown.screen<OvArtistListViewController>();
  ASSERT_EQ(source->requests.size(), 1u);
  const std::string whole = "An Artist Whose Name Runs On Far Beyond What Any Row Of This List Could Ever Hold Whole";
  ArtistTilePage page;
  page.tiles.push_back({"l.0", whole, "", "", ""});
  page.tiles.push_back({"l.1", "Short", "", "", ""});
  page.total = 2;
  source->requests[0].done(std::move(page));
  librarytest::settle();
  ui::TableView* rows = list->streamingTableView();
  ASSERT_TRUE(rows->isVisible());
  EXPECT_EQ(rows->heightOf({0, 0}), OvArtistListViewController::kStreamingRowHeight);
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    const QRect box = rows->view()->visualRect(rows->model()->indexFor({0, row}));
    ASSERT_FALSE(box.isEmpty());
    const auto [text, where] = rows->view()->cutTextAt(box.topLeft() + QPoint(box.height() + 20, 15 + 4));
    EXPECT_EQ(text.toStdString(), row == 0 ? whole : "");
    if (row == 0) {
      EXPECT_EQ(where.top(), box.top() + 15);
    }
  }
}

// The name is drawn in the streaming song row's bold face: its ink is as wide as the bold text's.
TEST_F(StreamingArtistList, LibraryArtistNamesAreBold) {
  librarytest::ShownList shown(ViewTypeArtist, 6);
  auto* list = shown.screen<OvArtistListViewController>();
  ASSERT_EQ(source->requests.size(), 1u);
  const QString name = QStringLiteral("Wandering Mountain Orchestra");
  ArtistTilePage page;
  page.tiles.push_back({"l.0", name.toStdString(), "", "", ""});
  page.total = 1;
  source->requests[0].done(std::move(page));
  librarytest::settle();
  ui::TableView* rows = list->streamingTableView();
  ASSERT_TRUE(rows->isVisible());
  const QRect box = rows->view()->visualRect(rows->model()->indexFor({0, 0}));
  const QImage image = rows->view()->viewport()->grab(box).toImage();
  // The name's ink: dark pixels right of the picture, above the separator.
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height() - 2; ++y)
    for (int x = box.height(); x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 100) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(right, left);
  const double ink = right - left + 1;
  QFont regular = ui::TypeScale::font(rows->view()->font(), 17);
  QFont bold = regular;
  bold.setBold(true);
  const double regularWidth = QFontMetricsF(regular).tightBoundingRect(name).width();
  const double boldWidth = QFontMetricsF(bold).tightBoundingRect(name).width();
  ASSERT_GT(boldWidth - regularWidth, 4.0) << "the test's face has no bold";
  EXPECT_LT(std::abs(ink - boldWidth), std::abs(ink - regularWidth)) << ink << " " << boldWidth << " " << regularWidth;
}

TEST_F(StreamingArtistList, LibraryArtistRowsShowTheSpinnerOnlyWhileAPageIsOnItsWay) {
  librarytest::ShownList shown(ViewTypeArtist, 6);
  auto* list = shown.screen<OvArtistListViewController>();
  EXPECT_TRUE(list->streamingTableView()->isVisible());
  EXPECT_FALSE(list->collectionView()->isVisible());
  ASSERT_EQ(source->requests.size(), 1u);
  EXPECT_EQ(source->requests[0].address, "/v1/me/library/artists?offset=0&limit=25");
  EXPECT_FALSE(list->footerSpinner()->isVisible());

  source->answer(0, 25, "/v1/me/library/artists?offset=25&limit=25", 27);
  EXPECT_EQ(list->streamingTableView()->model()->rowCount(list->streamingTableView()->model()->index(0, 0)), 25);
  list->willDisplayStreamingRow(10);
  EXPECT_EQ(source->requests.size(), 1u);
  list->willDisplayStreamingRow(24);
  ASSERT_EQ(source->requests.size(), 2u);
  EXPECT_EQ(source->requests[1].address, "/v1/me/library/artists?offset=25&limit=25");
  EXPECT_TRUE(list->footerSpinner()->isVisible());
  {
    // A footer row 44 high right under the rows, as wide as they are, a grey spinner turning in it.
    QWidget* footer = list->footerSpinner();
    const QRect rows = list->streamingTableView()->geometry();
    EXPECT_EQ(footer->geometry(), QRect(rows.left(), rows.bottom() + 1, rows.width(), 44));
    auto* spinner = footer->findChild<ui::BusyIndicator*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isSpinning());
    EXPECT_LE((spinner->geometry().center() - footer->rect().center()).manhattanLength(), 2) << "in the row's middle";
  }
  // Shown again before the page comes: still one request.
  list->willDisplayStreamingRow(24);
  EXPECT_EQ(source->requests.size(), 2u);
  // Every artist of the total held: the spinner goes and nothing more is asked for.
  source->answer(1, 2, "/v1/me/library/artists?offset=50&limit=25", 27);
  EXPECT_FALSE(list->footerSpinner()->isVisible());
  list->willDisplayStreamingRow(26);
  EXPECT_EQ(source->requests.size(), 2u);

  list->didSelectTile(26);
  librarytest::settle();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("artistId"), "id1-1");
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("ArtistType"), "FromLibraryArtist");
  EXPECT_EQ(shown.top()->viewType(), ViewTypeSpotifyPlayListView);
  EXPECT_EQ(shown.top()->deviceType(), 6);
}

TEST_F(StreamingArtistList, EveryListPagesOnItsOwn) {
  librarytest::ShownList first(ViewTypeArtist, 6);
  auto* a = first.screen<OvArtistListViewController>();
  source->answer(0, 25, "/v1/me/library/artists?offset=25&limit=25", 60);
  a->willDisplayStreamingRow(24);
  ASSERT_EQ(source->requests.size(), 2u);
  // A second artist list starts at the first page and leaves the first list's place alone.
  librarytest::ShownList second(ViewTypeArtist, 6);
  auto* b = second.screen<OvArtistListViewController>();
  ASSERT_EQ(source->requests.size(), 3u);
  EXPECT_EQ(source->requests[2].address, "/v1/me/library/artists?offset=0&limit=25");
  source->answer(1, 25, "/v1/me/library/artists?offset=50&limit=25", 60);
  source->answer(2, 25, "/v1/me/library/artists?offset=25&limit=25", 60);
  EXPECT_EQ(a->paging()->tiles().size(), 50u);
  EXPECT_EQ(b->paging()->tiles().size(), 25u);
  EXPECT_EQ(a->paging()->nextPage(), "/v1/me/library/artists?offset=50&limit=25");
  EXPECT_EQ(b->paging()->nextPage(), "/v1/me/library/artists?offset=25&limit=25");
  // A new session empties this service's lists; no page is asked for until one shows again.
  platform::NotificationCenter::defaultCenter().post("sessionUpdatedForAppleMusic");
  librarytest::settle();
  EXPECT_TRUE(a->paging()->tiles().empty());
  EXPECT_EQ(a->paging()->nextPage(), "/v1/me/library/artists?offset=0&limit=25");
  EXPECT_EQ(source->requests.size(), 3u);
}

TEST_F(StreamingArtistList, ASourceChangeMovesBetweenTheGridTheRowsAndTheTable) {
  librarytest::CategoryFixture fixture;
  librarytest::ShownList shown(ViewTypeArtist, 1);
  auto* list = shown.screen<OvArtistListViewController>();
  ASSERT_EQ(artistRows(*list).size(), 4u);
  librarytest::postSourceChange(5);
  EXPECT_TRUE(list->collectionView()->isVisible());
  EXPECT_FALSE(list->tableView()->isVisible());
  // Waiting for the first page: the grid shows empty, with the note.
  EXPECT_TRUE(list->errorLabel()->isVisible());
  librarytest::postSourceChange(6);
  EXPECT_TRUE(list->streamingTableView()->isVisible());
  EXPECT_FALSE(list->collectionView()->isVisible());
  librarytest::postSourceChange(0);
  EXPECT_FALSE(list->streamingTableView()->isVisible());
  EXPECT_FALSE(list->errorLabel()->isVisible());
  EXPECT_TRUE(list->tableView()->isVisible());
  EXPECT_EQ(artistRows(*list).at("Anna Lind"), "2 albums, 4 songs");
}

// Signed out is no network fault: the empty list's label shows without words.
TEST(SignedOutArtistList, ShowsTheEmptyLabelWithoutWordsAndAsksForNothing) {
  screens::registerLibraryScreens();
  for (int64_t source : {5, 6}) {
    SCOPED_TRACE(source);
    librarytest::ShownList shown(ViewTypeArtist, source);
    auto* list = shown.screen<OvArtistListViewController>();
    EXPECT_TRUE(list->errorLabel()->isVisible());
    EXPECT_EQ(list->errorLabel()->text(), QString());
    EXPECT_FALSE(list->tableView()->isVisible());
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    EXPECT_TRUE(list->paging()->tiles().empty());
  }
}

}  // namespace
