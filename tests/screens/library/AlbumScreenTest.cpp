// The album screens: one album's songs under its header over the fixture library on both
// sources (track order and numbers, hi-res marks, the header's count and total, taps,
// shuffle, the song menu's sources), the choosing of songs for a playlist, and the album list
// detail's sections with and without the option section.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <QPushButton>

#include "library/build/DocumentEditManager.h"
#include "library/build/DocumentLibraryConfig.h"
#include "library/db/DatabaseManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/playlist/PlaylistEditManager.h"
#include "platform/RunLoop.h"
#include "playback/control/ControllerTestSupport.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellText.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/table/TableView.h"
#include "ui/stores/Strings.h"
#include "screens/library/AlbumHeaderView.h"
#include "screens/library/AlbumSongMenu.h"
#include "screens/library/LibraryFixture.h"
#include "shell/list/OvTableViewController.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListDetailViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "support/Waits.h"

using screens::OvAlbumViewController;

namespace {

// The container of an album screen as the album list opens it, shown in a tab's stack.
struct Shown {
  std::unique_ptr<shell::TabContentsNavigationController> stack;
  shell::ListContainerViewController* container = nullptr;
};

Shown showContainer(ViewType type, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter,
                    std::shared_ptr<BaseMediaItem> item, int64_t vcMode = VCModeNormal, bool shuffleRow = false) {
  Shown shown;
  shown.container = new shell::ListContainerViewController(type);
  shown.container->setFilter(std::move(filter));
  shown.container->setDeviceType(source);
  shown.container->setMediaItem(std::move(item));
  shown.container->setVcMode(vcMode);
  shown.container->setShowSuffleCell(shuffleRow);
  shown.stack = std::make_unique<shell::TabContentsNavigationController>(shown.container);
  shown.stack->resize(390, 420);
  shown.stack->show();
  shown.container->beginAppearanceTransition(true, false);
  shown.container->endAppearanceTransition();
  librarytest::settle();
  return shown;
}

// The screens' background loads run on the asking thread while it lives, so a settle shows
// the rows of a fake query.
struct InlineListLoads {
  InlineListLoads() { shell::installListLoadExecutor([](std::function<void()> task) { task(); }); }
  ~InlineListLoads() { shell::installListLoadExecutor({}); }
};

// The album item of `title` in the source's album query.
std::shared_ptr<BaseMediaItem> albumNamed(int64_t source, const std::string& title) {
  auto query = shell::mediaQueryForDeviceType(source);
  query->loadAlbumsWithFilter({});
  for (const auto& album : query->allMediaItems())
    if (album && album->albumTitle() == title) return album;
  return nullptr;
}

std::shared_ptr<BaseMediaQueryFilter> albumFilter(const BaseMediaItem& album) {
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, platform::Value(*album.albumID())));
  filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
  return filter;
}

class AlbumScreen : public testing::TestWithParam<int64_t> {
 protected:
  AlbumScreen() {
    screens::registerLibraryScreens();
    shell::installListPlayManager(controller.manager.get());
    fixture.importDocuments();
    fixture.indexMusicFolder();
  }
  ~AlbumScreen() override {
    shown.stack.reset();
    librarytest::settle();
    shell::installListPlayManager(nullptr);
  }

  OvAlbumViewController* open(const std::string& title, int64_t vcMode = VCModeNormal) {
    const int64_t source = GetParam();
    auto album = albumNamed(source, title);
    EXPECT_NE(album, nullptr) << title;
    if (!album) return nullptr;
    shown = showContainer(ViewTypeAlbumMusicList, source, albumFilter(*album), album, vcMode);
    return qobject_cast<OvAlbumViewController*>(shown.container->contentVC());
  }

  // The song rows (section 1: below the search row).
  std::vector<mediacell::SongCellData> cells(OvAlbumViewController& screen) {
    std::vector<mediacell::SongCellData> out;
    for (int row = 0; row < screen.numberOfRows(1); ++row)
      out.push_back(screen.cellData({1, row}).value<mediacell::SongCellData>());
    return out;
  }

  controltest::Controller controller;
  librarytest::LibraryFixture fixture;
  Shown shown;
};

TEST_P(AlbumScreen, SongsInTrackOrderWithNumbersAndHiResMarks) {
  struct Case {
    const char* album;
    std::vector<std::string> titles;
    std::vector<int64_t> numbers;
    bool hiRes;
    uint64_t count;
    const char* info;
  };
  // Cold Fields: "Thaw" has no track number (shows 1), "Frost" is track 7.
  const Case cases[] = {
      {"Blue Harbour", {"First Light", "Low Tide", "Night Ferry"}, {1, 2, 3}, true, 3, "3 songs, 0:04"},
      {"Cold Fields", {"Thaw", "Frost"}, {1, 7}, false, 2, "2 songs, 0:03"},
      {"Aurora Lines", {"Northward"}, {1}, true, 1, "1 song, 0:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.album);
    auto* screen = open(c.album);
    ASSERT_NE(screen, nullptr);
    const auto rows = cells(*screen);
    ASSERT_EQ(rows.size(), c.titles.size());
    // A Music-folder song's format comes with its metadata, which the rows in sight have read in
    // the background: the marks are looked at once it has come.
    auto loaded = [&] {
      return std::all_of(rows.begin(), rows.end(), [](const auto& row) { return !row.item || row.item->isLoadedMetaData(); });
    };
    // Between looks the main queue is run, waking as soon as the background posts to it.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
          librarytest::settle();
          return loaded();
        },
        testsupport::kHangLimit))
        << "the songs' metadata never came";
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_NE(rows[i].item, nullptr);
      EXPECT_EQ(rows[i].item->title(), c.titles[i]);
      EXPECT_EQ(rows[i].number, c.numbers[i]);
      EXPECT_FALSE(rows[i].showArtwork);
      EXPECT_TRUE(rows[i].artistHidden);
      EXPECT_FALSE(rows[i].checkBox);
      EXPECT_FALSE(rows[i].playing);
      // The blue badges of a hi-res song.
      EXPECT_EQ(rows[i].item->isHighReso(), c.hiRes);
      EXPECT_EQ(mediacell::highResBadges(*rows[i].item), c.hiRes);
    }
    screens::AlbumHeaderView* header = screen->headerView();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->titleLabel()->text().toStdString(), c.album);
    EXPECT_EQ(header->infoLabel()->text().toStdString(), c.info);
    EXPECT_EQ(header->selectMode(), 0);
    EXPECT_FALSE(header->shuffleButton()->isHidden());
    // Only section 1 has the header.
    EXPECT_EQ(screen->headerHeight(0), 0);
    EXPECT_EQ(screen->headerHeight(1), screens::AlbumHeaderView::kHeight);
    shown.stack.reset();
  }
}

TEST_P(AlbumScreen, ATapPlaysTheAlbumFromThatSongAndTheMarkFollows) {
  auto* screen = open("Blue Harbour");
  ASSERT_NE(screen, nullptr);
  controller->setPrefPlayMode(MusicPlayModeNormal);
  screen->didSelectRow({1, 1});
  librarytest::settle();
  ASSERT_EQ(controller->playListCount(), 3u);
  EXPECT_EQ(controller->selectedMediaItem()->title(), "Low Tide");
  std::vector<std::string> queue;
  for (const auto& item : controller->playingMediaItems()) queue.push_back(item->title().value_or(""));
  EXPECT_EQ(queue, (std::vector<std::string>{"First Light", "Low Tide", "Night Ferry"}));
  const auto rows = cells(*screen);
  EXPECT_FALSE(rows[0].playing);
  EXPECT_TRUE(rows[1].playing);
  EXPECT_FALSE(rows[2].playing);

  // The header's shuffle: every song, shuffled, from no chosen song.
  screen->headerView()->shuffleButton()->click();
  librarytest::settle();
  EXPECT_EQ(controller->playMode(), MusicPlayModeShuffle);
  EXPECT_EQ(controller->playListCount(), 3u);
}

TEST_P(AlbumScreen, TheSongMenuIsOnlyForImportedFilesOutsideTheChoosingModes) {
  const int64_t source = GetParam();
  auto* screen = open("Cold Fields");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->editActions({1, 0}).size(), source == 1 ? 1u : 0u);
  EXPECT_TRUE(screen->editActions({0, 0}).empty());  // the search row
  shown.stack.reset();
  screen = open("Cold Fields", VCModeAlarmSong);
  EXPECT_TRUE(screen->editActions({1, 0}).empty());
  EXPECT_TRUE(screen->headerView()->shuffleButton()->isHidden());
}

// The song menu of an imported song: favourite, play next, and delete, which leaves a song in
// the play list, a file the system keeps and the edit list's other ticks alone.
TEST(AlbumSongMenu, FavouritePlayNextAndDeleteOfImportedSongs) {
  screens::registerLibraryScreens();
  controltest::Controller controller;
  shell::installListPlayManager(controller.manager.get());
  librarytest::LibraryFixture fixture;
  fixture.importDocuments();
  DocumentLibraryConfig config;
  config.rootFolder = fixture.documents;
  config.database = fixture.database.get();
  DocumentEditManager editor(config);
  auto openAlbum = [&](const std::string& title) {
    auto album = albumNamed(1, title);
    Shown shown = showContainer(ViewTypeAlbumMusicList, 1, albumFilter(*album), album);
    auto* screen = qobject_cast<OvAlbumViewController*>(shown.container->contentVC());
    screen->setDocumentManagers(&editor, fixture.documentsLibrary.get());
    DialogBaseView::setHostWindow(shown.stack.get());
    return std::make_pair(std::move(shown), screen);
  };
  auto song = [](OvAlbumViewController* screen, int row) {
    return screen->cellData({1, row}).value<mediacell::SongCellData>().item;
  };
  auto menu = [&](OvAlbumViewController* screen, int row, int64_t index) {
    screen->commitEditAction({1, row}, 0);
    librarytest::settle();
    auto menus = DialogBaseView::hostWindow()->findChildren<EditSongDialogView*>();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_NE(menus[0]->button(index), nullptr);
    menus[0]->button(index)->click();
    librarytest::settle();
  };
  auto confirm = [&](bool deleteIt) {
    auto dialogs = DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>();
    ASSERT_EQ(dialogs.size(), 1u);
    (deleteIt ? dialogs[0]->oDeleteBtn() : dialogs[0]->oCancelBtn())->click();
    librarytest::settle();
  };
  {
    auto [shown, screen] = openAlbum("Cold Fields");
    ASSERT_NE(screen, nullptr);
    // Favourite: the row reads its song again with the mark.
    EXPECT_EQ(song(screen, 0)->favorite(), 0);
    menu(screen, 0, 3);
    EXPECT_EQ(song(screen, 0)->title(), "Thaw");
    EXPECT_GE(song(screen, 0)->favorite(), 1);
    // Play next: behind the song playing.
    screen->didSelectRow({1, 1});
    librarytest::settle();
    ASSERT_EQ(controller->selectedMediaItem()->title(), "Frost");
    menu(screen, 0, 4);
    ASSERT_EQ(controller->playListCount(), 3u);
    EXPECT_EQ(controller->playingMediaItems()[2]->title(), "Thaw");
    // Delete of a song in the play list: refused, the file stays.
    menu(screen, 0, 2);
    confirm(true);
    auto told = DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>();
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.back()->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
    EXPECT_TRUE(std::filesystem::exists(fixture.documents / "Cold Fields/a.flac"));
    EXPECT_EQ(screen->numberOfRows(1), 2);
    for (auto* d : DialogBaseView::hostWindow()->findChildren<DialogBaseView*>()) delete d;
    DialogBaseView::setHostWindow(nullptr);
  }
  {
    auto [shown, screen] = openAlbum("Aurora Lines");
    ASSERT_NE(screen, nullptr);
    // The imported-song edit list holds ticks of its own; they stay through the deletion.
    const std::string northward = song(screen, 0)->assetURL().string();
    const std::string other = platform::Url::fileUrl(fixture.documents / "Cold Fields/b.flac").string();
    editor.startEdittingWithDeviceStrage(0);
    editor.selectDeleteFile(other, 1);
    editor.selectDeleteFile(northward, 1);
    // Cancel keeps it; delete takes the file and its row.
    menu(screen, 0, 2);
    confirm(false);
    EXPECT_TRUE(std::filesystem::exists(fixture.documents / "Aurora Lines/one.flac"));
    menu(screen, 0, 2);
    confirm(true);
    EXPECT_FALSE(std::filesystem::exists(fixture.documents / "Aurora Lines/one.flac"));
    EXPECT_EQ(screen->songs().size(), 0u);
    EXPECT_EQ(editor.selectPaths(), (std::vector<std::string>{other}));
    EXPECT_EQ(DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>().size(), 0u) << "a done deletion says nothing";
    for (auto* d : DialogBaseView::hostWindow()->findChildren<DialogBaseView*>()) delete d;
    DialogBaseView::setHostWindow(nullptr);
  }
  {
    // A folder with something in it where the song's file was: the system keeps it.
    auto [shown, screen] = openAlbum("Blue Harbour");
    ASSERT_NE(screen, nullptr);
    const auto file = fixture.documents / "Blue Harbour/03 Night Ferry.flac";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    std::ofstream(file / "inner.txt") << "kept";
    menu(screen, 2, 2);
    confirm(true);
    auto told = DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
    EXPECT_EQ(screen->songs().size(), 3u);
    for (auto* d : DialogBaseView::hostWindow()->findChildren<DialogBaseView*>()) delete d;
    DialogBaseView::setHostWindow(nullptr);
  }
  shell::installListPlayManager(nullptr);
}

// A right-click on a song row pops the song's own menu up at the pointer (no "Edit" step and no
// panel over the window): the menu's entries in their order with the deletion marked, and the
// entry chosen acts on the row clicked; closed without a choice, nothing changes.
TEST(AlbumSongMenu, ARightClickOpensTheRowsMenuAtThePointer) {
  screens::registerLibraryScreens();
  controltest::Controller controller;
  shell::installListPlayManager(controller.manager.get());
  librarytest::LibraryFixture fixture;
  fixture.importDocuments();
  DocumentLibraryConfig config;
  config.rootFolder = fixture.documents;
  config.database = fixture.database.get();
  DocumentEditManager editor(config);
  auto album = albumNamed(1, "Blue Harbour");
  ASSERT_TRUE(album);
  Shown shown = showContainer(ViewTypeAlbumMusicList, 1, albumFilter(*album), album);
  auto* screen = qobject_cast<OvAlbumViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  screen->setDocumentManagers(&editor, fixture.documentsLibrary.get());
  DialogBaseView::setHostWindow(shown.stack.get());
  librarytest::settle();
  auto song = [&](int row) { return screen->cellData({1, row}).value<mediacell::SongCellData>().item; };
  auto rightClick = [&](int row) -> QMenu* {
    ui::SectionListView* view = screen->tableView()->view();
    const QRect rect = view->visualRect(screen->tableView()->model()->indexFor({1, row}));
    EXPECT_TRUE(rect.isValid());
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), view->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(view->viewport(), &event);
    librarytest::settle();
    QMenu* open = nullptr;
    for (QMenu* menu : shown.stack->findChildren<QMenu*>(QStringLiteral("ActionSheet")))
      if (menu->isVisible()) open = menu;
    return open;
  };
  auto entries = [](QMenu* menu) {
    std::vector<std::pair<QString, bool>> list;
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) list.push_back({action->text(), action->property("destructive").toBool()});
    return list;
  };
  auto noPanelShown = [&] {
    for (DialogBaseView* dialog : shown.stack->findChildren<DialogBaseView*>())
      if (dialog->isVisible()) return false;
    return true;
  };

  QMenu* menu = rightClick(1);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(noPanelShown()) << "the menu itself, no dialog behind it";
  EXPECT_EQ(menu->actions()[0]->text().toStdString(), song(1)->title().value_or("")) << "titled with the song";
  const std::vector<std::pair<QString, bool>> expected = {
      {ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"), false},
      {ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG"), true},
      {ui::Strings::ids("IDS_LBL_ADD_FAVORITE"), false},
  };
  EXPECT_EQ(entries(menu), expected) << "nothing queued: no play-next entry";
  EXPECT_EQ(song(1)->favorite(), 0);
  menu->actions()[3]->trigger();  // after the title section
  menu->hide();
  librarytest::settle();
  EXPECT_GE(song(1)->favorite(), 1) << "the row clicked";
  EXPECT_EQ(song(0)->favorite(), 0);
  EXPECT_TRUE(shown.stack->findChildren<EditSongDialogView*>().isEmpty()) << "the unshown menu went";

  menu = rightClick(0);
  ASSERT_NE(menu, nullptr);
  menu->hide();
  librarytest::settle();
  EXPECT_EQ(song(0)->favorite(), 0);
  EXPECT_EQ(screen->songs().size(), 3u);
  EXPECT_TRUE(shown.stack->findChildren<EditSongDialogView*>().isEmpty());
  EXPECT_TRUE(noPanelShown());
  DialogBaseView::setHostWindow(nullptr);
  shell::installListPlayManager(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothSources, AlbumScreen, testing::Values(int64_t(0), int64_t(1)),
                         [](const testing::TestParamInfo<int64_t>& info) {
                           return info.param == 0 ? std::string("MusicFolder") : std::string("ImportedFiles");
                         });

TEST(AlbumSongs, NumbersAndRoundedUpTotals) {
  struct NumberCase {
    uint64_t track;
    int64_t shown;
  };
  for (const NumberCase& c : {NumberCase{0, 1}, NumberCase{1, 1}, NumberCase{2, 2}, NumberCase{7, 7}}) {
    BaseMediaItem song;
    song.setAlbumTrackNumber(c.track);
    EXPECT_EQ(screens::albumsongs::rowNumber(song), c.shown) << c.track;
  }
  struct TotalCase {
    std::vector<double> seconds;
    double total;
  };
  for (const TotalCase& c : {TotalCase{{10.1, 10.9}, 22}, TotalCase{{61.2, 59.0, 120.0}, 241}, TotalCase{{}, 0},
                             TotalCase{{0.0001}, 1}}) {
    std::vector<std::shared_ptr<BaseMediaItem>> songs;
    for (double s : c.seconds) {
      auto song = std::make_shared<BaseMediaItem>();
      song->setPlaybackDuration(s);
      songs.push_back(song);
    }
    EXPECT_EQ(screens::albumsongs::roundedUpTotal(songs), c.total);
  }
}

// ---- Choosing songs for a playlist ------------------------------------------------------------

// A query of four songs: the album the test chooses from.
struct FourSongs : BaseMediaQuery {
  std::vector<std::shared_ptr<BaseMediaItem>> songs;
  FourSongs() {
    for (int i = 0; i < 4; ++i) songs.push_back(controltest::song(std::string("s").append(std::to_string(i)).append(".flac")));
  }
  bool loadSongsWithFilter(const BaseMediaQueryFilter&) override { return true; }
  uint64_t mediaItemCount() const override { return songs.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t i) override { return i < songs.size() ? songs[i] : nullptr; }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return songs; }
};

// Which song rows of an album screen in a choosing mode are ticked; every row shows its tick box.
std::vector<bool> ticks(OvAlbumViewController& screen) {
  std::vector<bool> out;
  for (int row = 0; row < screen.numberOfRows(1); ++row) {
    const auto cell = screen.cellData({1, row}).value<mediacell::SongCellData>();
    EXPECT_TRUE(cell.checkBox);
    out.push_back(cell.checkOn);
  }
  return out;
}

TEST(AlbumScreenChoosing, SelectAllTicksAndUnticksAllButThePlaylistsOwnSongs) {
  InlineListLoads inlineLoads;
  screens::registerLibraryScreens();
  FourSongs reference;
  shell::registerMediaQueryMaker(1, [] { return std::make_unique<FourSongs>(); });
  // The process's library database stays in the home of the test that first opened it, which
  // may be gone by now: it is made again there from the template.
  auto& database = DatabaseManager::sharedManager();
  std::filesystem::create_directories(database.userDBPath().parent_path());
  ASSERT_TRUE(database.createEmptyDatabaseIfNeeds());
  auto& editor = PlaylistEditManager::sharedManager();
  // A playlist that holds the first song already, opened for adding songs.
  ASSERT_TRUE(editor.startEdittingWithNewPlaylist("Mix", ""));
  editor.addPlaylistMember(reference.songs[0]->assetURL().string(), 1.0, 1);
  const int64_t playlist = editor.edittingPlaylistItem()->itemID;
  ASSERT_TRUE(editor.finishPlaylistEdit());
  ASSERT_TRUE(editor.startEdittingWithPlaylistID(playlist));
  Shown shown = showContainer(ViewTypeAlbumMusicList, 1, BaseMediaQueryFilter::filter(), nullptr, VCModeAddSong);
  auto* screen = qobject_cast<OvAlbumViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  // The playlist's own song counts as ticked and cannot be unticked.
  EXPECT_EQ(ticks(*screen), (std::vector<bool>{true, false, false, false}));
  EXPECT_FALSE(screen->cellData({1, 0}).value<mediacell::SongCellData>().checkEnabled);
  EXPECT_EQ(screen->headerView()->selectMode(), 1);
  EXPECT_TRUE(screen->headerView()->shuffleButton()->isHidden());
  screen->didSelectRow({1, 0});
  librarytest::settle();
  EXPECT_EQ(ticks(*screen), (std::vector<bool>{true, false, false, false}));

  screen->headerView()->selectButton()->click();
  librarytest::settle();
  EXPECT_EQ(ticks(*screen), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(screen->headerView()->selectMode(), 2);
  EXPECT_EQ(screen->headerView()->selectButton()->text().toStdString(), "Deselect all");
  screen->headerView()->selectButton()->click();
  librarytest::settle();
  EXPECT_EQ(ticks(*screen), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(screen->headerView()->selectMode(), 1);
  shown.stack.reset();
  librarytest::settle();
  editor.finishPlaylistEdit();
  shell::registerMediaQueryMaker(1, {});
}

// Picking a quick function's songs: select all picks every song not picked yet, and once all
// are picked the button reads deselect all and takes every one out again. An album without
// songs offers select all, which picks nothing.
TEST(AlbumScreenChoosing, SelectAllPicksAndDropsEveryQuickFunctionSong) {
  InlineListLoads inlineLoads;
  screens::registerLibraryScreens();
  struct Case {
    const char* name;
    size_t songs;
  };
  for (const Case c : {Case{"four songs", 4}, Case{"no songs", 0}}) {
    SCOPED_TRACE(c.name);
    shell::registerMediaQueryMaker(1, [n = c.songs] {
      auto query = std::make_unique<FourSongs>();
      query->songs.resize(n);
      return query;
    });
    shell::InMemoryQuickFunctionStore store;
    auto editing = std::make_shared<shell::InMemoryQuickFunction>();
    store.editing = editing;
    shell::QuickFunctionStore::install(&store);
    Shown shown = showContainer(ViewTypeAlbumMusicList, 1, BaseMediaQueryFilter::filter(), nullptr, VCModeQuickLocation);
    auto* screen = qobject_cast<OvAlbumViewController*>(shown.container->contentVC());
    ASSERT_NE(screen, nullptr);
    auto* header = screen->headerView();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->selectMode(), 1);
    EXPECT_FALSE(header->selectButton()->isHidden());
    EXPECT_TRUE(header->shuffleButton()->isHidden());
    EXPECT_EQ(header->selectButton()->text().toStdString(), "Select all");
    if (c.songs == 0) {
      header->selectButton()->click();
      librarytest::settle();
      EXPECT_TRUE(editing->picks.empty());
      EXPECT_EQ(screen->headerView()->selectMode(), 1);
    } else {
      screen->didSelectRow({1, 2});
      librarytest::settle();
      EXPECT_EQ(ticks(*screen), (std::vector<bool>{false, false, true, false}));
      EXPECT_EQ(screen->headerView()->selectMode(), 1);

      screen->headerView()->selectButton()->click();
      librarytest::settle();
      EXPECT_EQ(ticks(*screen), (std::vector<bool>{true, true, true, true}));
      ASSERT_EQ(editing->picks.size(), 4u);
      // The song picked first keeps its place; the others follow in the album's order.
      EXPECT_EQ(editing->picks[0].path, "/s2.flac");
      EXPECT_EQ(editing->picks[1].path, "/s0.flac");
      for (const auto& pick : editing->picks) EXPECT_EQ(pick.storageType, 1);
      EXPECT_EQ(screen->headerView()->selectMode(), 2);
      EXPECT_EQ(screen->headerView()->selectButton()->text().toStdString(), "Deselect all");

      screen->headerView()->selectButton()->click();
      librarytest::settle();
      EXPECT_EQ(ticks(*screen), (std::vector<bool>{false, false, false, false}));
      EXPECT_TRUE(editing->picks.empty());
      EXPECT_EQ(screen->headerView()->selectMode(), 1);

      // Picking the last song by hand also turns the button.
      screen->headerView()->selectButton()->click();
      librarytest::settle();
      screen->didSelectRow({1, 3});
      librarytest::settle();
      EXPECT_EQ(screen->headerView()->selectMode(), 1);
      screen->didSelectRow({1, 3});
      librarytest::settle();
      EXPECT_EQ(screen->headerView()->selectMode(), 2);
    }
    shown.stack.reset();
    librarytest::settle();
    shell::QuickFunctionStore::install(nullptr);
    shell::registerMediaQueryMaker(1, {});
  }
}

// ---- Album list detail ------------------------------------------------------------------------

// An album whose songs ride with it, as an album-detail load gives them.
struct AlbumWithSongs : BaseMediaItem {
  std::vector<std::shared_ptr<BaseMediaItem>> songs;
  std::shared_ptr<BaseMediaItem> songItemAtIndex(uint64_t i) const override {
    return i < songs.size() ? songs[i] : nullptr;
  }
};

struct TwoAlbums : BaseMediaQuery {
  std::vector<std::shared_ptr<BaseMediaItem>> albums;
  TwoAlbums() {
    for (int a = 0; a < 2; ++a) {
      auto album = std::make_shared<AlbumWithSongs>();
      album->setAlbumTitle("Album " + std::to_string(a));
      for (int s = 0; s < 2 + a; ++s) album->songs.push_back(controltest::song(std::string("a").append(std::to_string(a)).append("s").append(std::to_string(s)).append(".flac")));
      album->setSongItemCount(album->songs.size());
      albums.push_back(album);
    }
  }
  bool loadAlbumsDeitalWithFilter(const BaseMediaQueryFilter&) override { return true; }
  uint64_t mediaItemCount() const override { return albums.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t i) override { return i < albums.size() ? albums[i] : nullptr; }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return albums; }
};

TEST(AlbumListDetail, SectionsWithAndWithoutTheOptionSectionAndPlayback) {
  InlineListLoads inlineLoads;
  screens::registerLibraryScreens();
  controltest::Controller controller;
  shell::installListPlayManager(controller.manager.get());
  shell::registerMediaQueryMaker(1, [] { return std::make_unique<TwoAlbums>(); });
  struct Case {
    bool hideSearch;
    bool shuffleRow;
    int sections;
    int firstAlbumSection;
  };
  for (const Case& c : {Case{false, true, 3, 1}, Case{true, false, 2, 0}}) {
    SCOPED_TRACE(c.hideSearch ? "no option section" : "option section");
    Shown shown = showContainer(ViewTypeAlbumsDetailList, 1, BaseMediaQueryFilter::filter(), nullptr, VCModeNormal, c.shuffleRow);
    auto* screen = qobject_cast<screens::OvAlbumListDetailViewController*>(shown.container->contentVC());
    ASSERT_NE(screen, nullptr);
    screen->setHideSearchCell(c.hideSearch);
    librarytest::settle();
    ASSERT_EQ(screen->numberOfSections(), c.sections);
    const int first = c.firstAlbumSection;
    EXPECT_EQ(screen->numberOfRows(first), 2);
    EXPECT_EQ(screen->numberOfRows(first + 1), 3);
    if (c.firstAlbumSection == 1) {  // search and repeat/shuffle rows
      EXPECT_EQ(screen->numberOfRows(0), 2);
    }
    // Headers belong to the sections above 0: without an option section the first album has none.
    EXPECT_EQ(screen->headerHeight(first) > 0, first > 0);
    EXPECT_GT(screen->headerHeight(first + 1), 0);
    screens::AlbumHeaderView* second = screen->headerViewOfSection(first + 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->tag(), 1);
    EXPECT_EQ(second->infoLabel()->text().toStdString(), "3 songs, 0:00");

    // A tap plays every song of both albums from the tapped one.
    screen->didSelectRow({first + 1, 2});
    librarytest::settle();
    EXPECT_EQ(controller->playListCount(), 5u);
    EXPECT_EQ(controller->selectedMediaItem()->title(), "a1s2.flac");
    // The second album's shuffle plays that album alone.
    second->shuffleButton()->click();
    librarytest::settle();
    EXPECT_EQ(controller->playListCount(), 3u);
    EXPECT_EQ(controller->playMode(), MusicPlayModeShuffle);
    for (const auto& item : controller->playingMediaItems()) EXPECT_EQ(item->title()->substr(0, 2), "a1");
  }
  shell::registerMediaQueryMaker(1, {});
  shell::installListPlayManager(nullptr);
}

}  // namespace

// The header's select button: hidden in mode 0, select all in 1, deselect all in 2; a mode
// outside those leaves the button as it was.
TEST(AlbumHeader, SelectModesOutsideTheThreeLeaveTheButtonAsItWas) {
  for (int64_t before : {0, 1, 2}) {
    SCOPED_TRACE(before);
    screens::AlbumHeaderView header;
    header.setSelectMode(before);
    const bool hidden = header.selectButton()->isHidden();
    const QString title = header.selectButton()->text();
    header.setSelectMode(3);
    EXPECT_EQ(header.selectButton()->isHidden(), hidden);
    EXPECT_EQ(header.selectButton()->text(), title);
    EXPECT_EQ(header.selectButton()->isHidden(), before == 0);
  }
}
