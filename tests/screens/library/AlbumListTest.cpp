// The album list over the fixture library on both sources (the Music folder and the imported
// files): sections and index, rows with song counts and totals, opening an album, an artist's
// albums, the sources without a library, and a live source change.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <set>


#include "library/build/DocumentDataManager.h"
#include "library/db/QueryItem.h"
#include "library/music/MusicFolderLibrary.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/LibraryFixture.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"
#include "ui/table/GridView.h"

using screens::OvAlbumListViewController;

namespace {

struct Row {
  std::string album;
  std::string artist;
  uint64_t songs;
  double total;
};

class AlbumList : public testing::TestWithParam<int64_t> {
 protected:
  AlbumList() {
    screens::registerLibraryScreens();
    fixture.importDocuments();
    fixture.indexMusicFolder();
  }
  ~AlbumList() override {
    stack.reset();
    librarytest::settle();
  }

  OvAlbumListViewController* show(int64_t source, ViewType type = ViewTypeAlbumList,
                                  std::shared_ptr<BaseMediaQueryFilter> filter = nullptr) {
    platform::UserDefaults::standard().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
    auto* container = new shell::ListContainerViewController(type);
    container->setFilter(filter ? filter : BaseMediaQueryFilter::filter());
    container->setDeviceType(source);
    stack = std::make_unique<shell::TabContentsNavigationController>(container);
    stack->resize(390, 760);
    stack->show();
    container->beginAppearanceTransition(true, false);
    container->endAppearanceTransition();
    librarytest::settle();
    auto* list = qobject_cast<OvAlbumListViewController*>(container->contentVC());
    EXPECT_NE(list, nullptr);
    return list;
  }

  std::vector<Row> rows(OvAlbumListViewController& list) {
    std::vector<Row> out;
    for (int s = 0; s < list.numberOfSections(); ++s)
      for (int r = 0; r < list.numberOfRows(s); ++r) {
        const auto cell = list.cellData({s, r}).value<mediacell::AlbumCellData>();
        if (!cell.item) continue;
        out.push_back({cell.item->albumTitle().value_or(""), cell.artistHidden ? "" : cell.item->albumArtist().value_or(""),
                       cell.songCount, cell.totalPlaybackDuration});
      }
    return out;
  }

  librarytest::LibraryFixture fixture;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_P(AlbumList, AlbumsInSectionsWithTheirSongCountsAndTotals) {
  const int64_t source = GetParam();
  auto* list = show(source);
  ASSERT_NE(list, nullptr);
  // No search row on this screen: the albums start at section 0, one section per initial.
  EXPECT_TRUE(list->isHideSearchCell());
  ASSERT_EQ(list->numberOfSections(), 3);
  EXPECT_EQ(list->headerTitle(0).toStdString(), "A");
  EXPECT_EQ(list->headerTitle(1).toStdString(), "B");
  EXPECT_EQ(list->headerTitle(2).toStdString(), "C");
  EXPECT_EQ(list->sectionIndexTitles(), (QStringList{"A", "\u2022", "B", "\u2022", "C"}));
  const auto shown = rows(*list);
  ASSERT_EQ(shown.size(), 3u);
  // The imported files take their album rows' stored totals, the Music folder adds up its
  // songs; both libraries keep lengths in whole seconds (1.41 + 2.53 + 1.37 s gives 4 s).
  const std::vector<double> totals{1, 4, 3};
  const std::vector<Row> expected{{"Aurora Lines", "Cara Moss", 1, totals[0]},
                                  {"Blue Harbour", "Anna Lind", 3, totals[1]},
                                  {"Cold Fields", "Bram Oster", 2, totals[2]}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].album);
    EXPECT_EQ(shown[i].album, expected[i].album);
    EXPECT_EQ(shown[i].artist, expected[i].artist);
    EXPECT_EQ(shown[i].songs, expected[i].songs);
    EXPECT_NEAR(shown[i].total, expected[i].total, 0.02);
  }
  EXPECT_FALSE(list->emptyLabel()->isVisible());
}

TEST_P(AlbumList, ARowOpensTheAlbumInTrackOrder) {
  const int64_t source = GetParam();
  auto* list = show(source);
  list->didSelectRow({1, 0});  // Blue Harbour
  librarytest::settle();
  auto* opened = dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->viewType(), ViewTypeAlbumMusicList);
  EXPECT_EQ(opened->headerTitle().toStdString(), "Blue Harbour");
  EXPECT_EQ(opened->deviceType(), source);
  EXPECT_FALSE(opened->showSuffleCell());
  ASSERT_NE(opened->mediaItem(), nullptr);
  EXPECT_EQ(opened->mediaItem()->albumTitle(), "Blue Harbour");
  ASSERT_NE(opened->filter(), nullptr);
  auto album = opened->filter()->queryItemOfQueryType(QueryItemTypeAlbumID);
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(album->value().toInt(-1), *opened->mediaItem()->albumID());
  EXPECT_NE(opened->filter()->queryItemOfQueryType(QueryItemTypeGroupingTrackOrder), nullptr);

  auto* screen = qobject_cast<screens::OvAlbumViewController*>(opened->contentVC());
  ASSERT_NE(screen, nullptr);
  std::vector<std::string> titles;
  for (const auto& song : screen->songs()) titles.push_back(song->title().value_or(""));
  EXPECT_EQ(titles, (std::vector<std::string>{"First Light", "Low Tide", "Night Ferry"}));
  // The quick-function replay builds the same container without showing it.
  std::unique_ptr<shell::ListContainerViewController> rebuilt(
      list->nextListContainerVCWithViewType(ViewTypeAlbumMusicList, opened->mediaItem()));
  EXPECT_EQ(rebuilt->headerTitle().toStdString(), "Blue Harbour");
  EXPECT_EQ(rebuilt->filter()->queryItemOfQueryType(QueryItemTypeAlbumID)->value().toInt(-1),
            *opened->mediaItem()->albumID());
}

TEST_P(AlbumList, AnArtistsAlbumsLeaveTheArtistOut) {
  auto* list = show(GetParam(), ViewTypeArtistAlbumList);
  const auto shown = rows(*list);
  ASSERT_EQ(shown.size(), 3u);
  for (const auto& row : shown) EXPECT_EQ(row.artist, "") << row.album;
}

TEST_P(AlbumList, ASourceChangeSwitchesTheLiveList) {
  const int64_t source = GetParam();
  auto* list = show(source);
  auto post = [](int64_t to) {
    platform::NotificationCenter::defaultCenter().post(upperTabChanged, nullptr,
                                                       {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(to)}});
    librarytest::settle();
  };
  const int64_t other = source == 1 ? 0 : 1;
  post(other);
  EXPECT_EQ(list->deviceType(), other);
  ASSERT_EQ(rows(*list).size(), 3u);
  EXPECT_EQ(rows(*list)[1].songs, 3u);
  // A media server has no library: the empty label.
  post(2);
  EXPECT_EQ(list->numberOfRows(0), 0);
  EXPECT_TRUE(list->emptyLabel()->isVisible());
  // A streaming service shows its grid, empty and with a note while the service is away.
  post(5);
  EXPECT_TRUE(list->collectionView()->isVisible());
  EXPECT_FALSE(list->tableView()->isVisible());
  EXPECT_TRUE(list->errorLabel()->isVisible());
  EXPECT_FALSE(list->emptyLabel()->isVisible());
  post(source);
  EXPECT_FALSE(list->collectionView()->isVisible());
  EXPECT_FALSE(list->errorLabel()->isVisible()) << "the service's note goes with its grid";
  EXPECT_TRUE(list->tableView()->isVisible());
  EXPECT_EQ(rows(*list).size(), 3u);
}

TEST_P(AlbumList, ALibraryChangeCountsTheAlbumsAgain) {
  const int64_t source = GetParam();
  auto* list = show(source);
  ASSERT_EQ(rows(*list)[0].songs, 1u);
  // A second song joins "Aurora Lines" and the library is built again.
  const auto folder = source == 1 ? fixture.documents : fixture.musicFolder;
  std::filesystem::copy_file(librarytest::fixtureFile(librarytest::fixtureSongs()[5]), folder / "Aurora Lines/two.flac");
  if (source == 1) {
    ASSERT_TRUE(fixture.documentsLibrary->reloadWithDatas({}).completed);
  } else {
    ASSERT_TRUE(fixture.musicLibrary->reload().completed());
    platform::NotificationCenter::defaultCenter().post("iTunesMediaDidChangeNotification");
  }
  librarytest::settle();
  const auto shown = rows(*list);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].songs, 2u);
  EXPECT_EQ(shown[0].total, 2);
}

// Two imported albums of one name and album artist that differ by their sampling-rate group are
// two rows, each with its own songs counted (in the Music folder they are one album); albums of one
// name by two artists are two rows in both; an album row carries no sampling-rate group (that is
// the rate list's) and is its title, artist, song count and total time.
TEST_P(AlbumList, AlbumsSharingANameAreRowsOfTheirOwnWithoutARateGroup) {
  const int64_t source = GetParam();
  const std::filesystem::path folder = source == 0 ? fixture.musicFolder : fixture.documents;
  // A song copied into another album and artist, its audio (and so its rate) kept.
  const auto retagged = [&](const std::string& from, const std::string& to, const std::string& album,
                            const std::string& artist) {
    const std::filesystem::path target = folder / to;
    std::filesystem::create_directories(target.parent_path());
    int status = -1;
    const std::string log = testsupport::capture(
        "ffmpeg -nostdin -v error -y -i '" + (folder / from).string() + "' -metadata album='" + album +
            "' -metadata artist='" + artist + "' -metadata album_artist='" + artist + "' -c copy '" +
            target.string() + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << log;
  };
  // A 44.1 kHz/16-bit song in the 96 kHz/24-bit album "Blue Harbour"; a 96 kHz/24-bit "Aurora
  // Lines" by another artist than the 48 kHz/24-bit one.
  retagged("Cold Fields/a.flac", "Blue Harbour CD/01 Thaw.flac", "Blue Harbour", "Anna Lind");
  retagged("Blue Harbour/01 First Light.flac", "Aurora Lines HD/01 Light.flac", "Aurora Lines", "Dana Vey");
  ASSERT_FALSE(HasFailure());
  if (source == 0)
    ASSERT_TRUE(fixture.musicLibrary->reload().completed());
  else
    ASSERT_TRUE(fixture.documentsLibrary->reloadWithDatas({}).completed);
  auto* list = show(source);
  ASSERT_NE(list, nullptr);
  std::vector<std::pair<std::string, uint64_t>> shown;
  std::set<int64_t> blueHarbours;
  for (int s = 0; s < list->numberOfSections(); ++s)
    for (int r = 0; r < list->numberOfRows(s); ++r) {
      const auto cell = list->cellData({s, r}).value<mediacell::AlbumCellData>();
      if (!cell.item) continue;
      shown.push_back({cell.item->albumTitle().value_or(""), cell.songCount});
      EXPECT_EQ(cell.item->samplingrateID().value_or(0), 0) << shown.back().first;
      if (shown.back().first == "Blue Harbour") blueHarbours.insert(cell.item->albumID().value_or(-1));
    }
  std::sort(shown.begin(), shown.end());
  if (source == 0) {
    // The Music folder's albums span rates: "Blue Harbour" is one album of all its songs.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].first, "Aurora Lines");
    EXPECT_EQ(shown[1].first, "Aurora Lines");
    EXPECT_EQ(shown[2].first, "Blue Harbour");
    EXPECT_GT(shown[2].second, 2u);
    EXPECT_EQ(shown[3].first, "Cold Fields");
    EXPECT_EQ(blueHarbours.size(), 1u);
    return;
  }
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].first, "Aurora Lines");
  EXPECT_EQ(shown[1].first, "Aurora Lines");
  EXPECT_EQ(shown[2], std::make_pair(std::string("Blue Harbour"), uint64_t{1}));
  EXPECT_EQ(shown[3].first, "Blue Harbour");
  EXPECT_GT(shown[3].second, 1u);
  EXPECT_EQ(shown[4].first, "Cold Fields");
  EXPECT_EQ(blueHarbours.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(BothSources, AlbumList, testing::Values(int64_t(0), int64_t(1)),
                         [](const testing::TestParamInfo<int64_t>& info) {
                           return info.param == 0 ? std::string("MusicFolder") : std::string("ImportedFiles");
                         });

TEST(AlbumListWithoutLibrary, MediaServersAndStorageShowTheEmptyLabel) {
  screens::registerLibraryScreens();
  for (int64_t source : {2, 3, 4}) {
    SCOPED_TRACE(source);
    auto* container = new shell::ListContainerViewController(ViewTypeAlbumList);
    container->setDeviceType(source);
    shell::TabContentsNavigationController stack(container);
    stack.resize(390, 700);
    stack.show();
    container->beginAppearanceTransition(true, false);
    container->endAppearanceTransition();
    librarytest::settle();
    auto* list = qobject_cast<OvAlbumListViewController*>(container->contentVC());
    ASSERT_NE(list, nullptr);
    // The list is read on a worker (no library fixture here to run it inline).
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
          librarytest::settle();
          return !list->isLoadingDataSource();
        },
        testsupport::kHangLimit));
    EXPECT_EQ(list->numberOfRows(0), 0);
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text().toStdString(), "No songs");
  }
}

}  // namespace
