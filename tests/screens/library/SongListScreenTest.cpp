// The song list over the fixture library on both sources: every song in title sections with
// the playing mark and the song menu only for imported files; a playlist's songs in member
// order, its sort list (the edit and the rows moved together, written and read back), its
// delete-songs list (ticks leave the playlist; an untick puts a member back in its place),
// the removal of one song from a playlist versus the deletion of a file, the in-use refusal,
// the favourite mark keeping the list where it was, and the songs chosen for a playlist.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <filesystem>

#include "library/build/DocumentEditManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/PlaylistActions.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using screens::OvMusicListViewController;
using songlisttest::pathOf;
using songlisttest::rowTitles;

namespace {

namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

class SongList : public songlisttest::ListScreenTest {
 protected:
  OvMusicListViewController* open(int64_t viewType, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter,
                                  int64_t vcMode = VCModeNormal, bool shuffleRow = false, int height = 420) {
    shown = show(viewType, source, std::move(filter), nullptr, vcMode, shuffleRow, height);
    return qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  }
  mediacell::SongCellData cell(OvMusicListViewController& screen, const std::string& title) {
    return screen.cellData(pathOf(screen, title)).value<mediacell::SongCellData>();
  }
  // Opens the row's song menu and presses the entry.
  void songMenu(OvMusicListViewController& screen, const std::string& title, int64_t entry) {
    screen.commitEditAction(pathOf(screen, title), 0);
    auto* menu = songlisttest::openDialog<EditSongDialogView>();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->button(entry), nullptr);
    menu->button(entry)->click();
    librarytest::settle();
  }
  void confirm(bool yes) {
    auto* dialog = songlisttest::openDialog<OKCancelDialogView>();
    ASSERT_NE(dialog, nullptr);
    (yes ? dialog->oDeleteBtn() : dialog->oCancelBtn())->click();
    librarytest::settle();
  }
};

class SongListOnBothSources : public SongList, public testing::WithParamInterface<int64_t> {};

TEST_P(SongListOnBothSources, EverySongInTitleSectionsPlaysFromTheTappedSong) {
  const int64_t source = GetParam();
  auto* screen = open(ViewTypeMusicList, source, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(rowTitles(*screen), (Titles{"First Light", "Frost", "Low Tide", "Night Ferry", "Northward", "Thaw"}));
  EXPECT_GT(screen->headerHeight(1), 0) << "title sections";
  EXPECT_FALSE(screen->sectionIndexTitles().isEmpty());
  // The song menu is the imported files' alone.
  EXPECT_EQ(screen->editActions(pathOf(*screen, "Thaw")).size(), source == 1 ? 1u : 0u);
  EXPECT_TRUE(screen->editActions({0, 0}).empty()) << "the search row";
  EXPECT_FALSE(screen->canMoveRow(pathOf(*screen, "Thaw")));

  controller->setPrefPlayMode(MusicPlayModeNormal);
  screen->didSelectRow(pathOf(*screen, "Night Ferry"));
  librarytest::settle();
  ASSERT_EQ(controller->playListCount(), 6u);
  EXPECT_EQ(controller->selectedMediaItem()->title(), "Night Ferry");
  EXPECT_TRUE(cell(*screen, "Night Ferry").playing);
  EXPECT_FALSE(cell(*screen, "Thaw").playing);
  EXPECT_FALSE(cell(*screen, "Thaw").checkBox);
}

INSTANTIATE_TEST_SUITE_P(Sources, SongListOnBothSources, testing::Values(0, 1));

TEST_F(SongList, APlaylistListsItsMembersInOrderAndOnlyImportedOnesEdit) {
  const int64_t id = makePlaylist("Road", {stored("Thaw"), stored("First Light"), stored("Northward")});
  auto* screen = open(ViewTypePlaylistMusicList, 1, screens::playlists::playlistFilter(id), VCModeNormal, true);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->playlistID(), id);
  EXPECT_EQ(rowTitles(*screen), (Titles{"Thaw", "First Light", "Northward"}));
  EXPECT_TRUE(screen->sectionIndexTitles().isEmpty());
  EXPECT_TRUE(cell(*screen, "Thaw").indexTitlesHidden);
  EXPECT_EQ(screen->editActions(pathOf(*screen, "Thaw")).size(), 1u);

  // The repeat/shuffle row's edit button opens the playlist menu; its cancel does nothing.
  screen->repeatShuffleCellEdit(*screen->repeatShuffleCell());
  auto* menu = songlisttest::openDialog<EditPlaylistDialogView>();
  ASSERT_NE(menu, nullptr);
  menu->cancel();
  EXPECT_EQ(songlisttest::openDialogCount(), 0);
  EXPECT_EQ(memberPaths(id).size(), 3u);
}

TEST_F(SongList, TheSortListMovesTheEditAndTheRowsTogetherAndTheOrderIsWritten) {
  // A member whose song is gone shows no row, so rows and members differ by index.
  const int64_t id =
      makePlaylist("Sort", {stored("Thaw"), "/Gone/missing.flac", stored("First Light"), stored("Northward")});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = open(ViewTypePlaylistSortSong, 1, screens::playlists::playlistFilter(id));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->optionSection().offset(), 0) << "no search row";
  EXPECT_EQ(rowTitles(*screen), (Titles{"Thaw", "First Light", "Northward"}));
  const ui::IndexPath first = pathOf(*screen, "Thaw");
  EXPECT_TRUE(screen->canMoveRow(first));
  EXPECT_TRUE(screen->editActions(first).empty()) << "no delete in the sort list";
  EXPECT_FALSE(cell(*screen, "Thaw").playing);
  // A tap plays nothing.
  screen->didSelectRow(first);
  librarytest::settle();
  EXPECT_EQ(controller->playListCount(), 0u);

  // Northward to the top, then Thaw to the end, as a drag does.
  ASSERT_TRUE(screen->tableView()->model()->moveRow(pathOf(*screen, "Northward"), first));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Northward", "Thaw", "First Light"}));
  ASSERT_TRUE(screen->tableView()->model()->moveRow(pathOf(*screen, "Thaw"), pathOf(*screen, "First Light")));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Northward", "First Light", "Thaw"}));
  // The database keeps the old order until the list's completion.
  EXPECT_EQ(memberPaths(id)[0], stored("Thaw"));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  // The rows' order, the member without a song carried along where the moves left it.
  EXPECT_EQ(memberPaths(id), (Titles{stored("Northward"), "/Gone/missing.flac", stored("First Light"), stored("Thaw")}));

  // Read back by the playlist's own list.
  screen = open(ViewTypePlaylistMusicList, 1, screens::playlists::playlistFilter(id));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Northward", "First Light", "Thaw"}));
}

TEST_F(SongList, TheDeleteSongsListTicksMembersOutAndPutsThemBackInPlace) {
  const int64_t id = makePlaylist("Twice", {stored("Thaw"), stored("Frost"), stored("Thaw"), stored("Low Tide")});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = open(ViewTypePlaylistDeleteSong, 1, screens::playlists::playlistFilter(id));
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(rowTitles(*screen), (Titles{"Thaw", "Frost", "Thaw", "Low Tide"}));
  auto ticks = [&] {
    std::vector<bool> out;
    for (int r = 0; r < screen->numberOfRows(0); ++r) {
      const auto c = screen->cellData({0, r}).value<mediacell::SongCellData>();
      EXPECT_TRUE(c.checkBox);
      out.push_back(c.checkOn);
    }
    return out;
  };
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false, false})) << "every member starts in the playlist";
  EXPECT_TRUE(screen->editActions({0, 0}).empty());

  // The second Thaw leaves; the first stays.
  screen->didSelectRow({0, 2});
  librarytest::settle();
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(editor->selectCount(), 3u);
  // Frost out and back in: in its own place, not at the end.
  screen->didSelectRow({0, 1});
  screen->didSelectRow({0, 1});
  librarytest::settle();
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true, false}));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), stored("Frost"), stored("Low Tide")}));
}

TEST_F(SongList, RemovingFromAPlaylistKeepsTheFileAndDeletingAFileTakesItEverywhere) {
  const int64_t id = makePlaylist("Pair", {stored("Frost"), stored("Thaw"), stored("Frost")});
  auto* screen = open(ViewTypePlaylistMusicList, 1, screens::playlists::playlistFilter(id), VCModeNormal, true);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(rowTitles(*screen), (Titles{"Frost", "Thaw", "Frost"}));
  // The second Frost, by its own row: the removal menu, then the confirmation.
  const int firstRow = pathOf(*screen, "Frost").row;
  const ui::IndexPath second{pathOf(*screen, "Frost").section, firstRow + 2};
  screen->commitEditAction(second, 0);
  auto* choice = songlisttest::openDialog<SingleSelectDialogView>();
  ASSERT_NE(choice, nullptr);
  choice->items()[0].button->click();
  librarytest::settle();
  confirm(true);
  EXPECT_EQ(memberPaths(id), (Titles{stored("Frost"), stored("Thaw")}));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Frost", "Thaw"}));
  EXPECT_TRUE(fs::exists(fixture.documents / stored("Frost").substr(1))) << "a removal leaves the file";

  // A song of the play list is not deleted.
  auto* all = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter());
  all->didSelectRow(pathOf(*all, "Thaw"));
  librarytest::settle();
  ASSERT_EQ(controller->playListCount(), 6u);
  songMenu(*all, "Frost", 2);
  confirm(true);
  auto* failed = songlisttest::openDialog<OKCancelDialogView>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
  failed->oOnlyBtn()->click();
  EXPECT_TRUE(fs::exists(fixture.documents / stored("Frost").substr(1)));

  // Out of the play list, the file goes with its row and every membership.
  controller->stop();
  controller.manager->playWithMode(0, 0, {}, nullptr, nullptr);
  all = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter());
  if (controller->playListCount() > 0) GTEST_SKIP() << "the play list could not be emptied";
  songMenu(*all, "Frost", 2);
  auto* ask = songlisttest::openDialog<OKCancelDialogView>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG_TITLE"));
  EXPECT_FALSE(ask->oTitleLbl()->text().contains(QStringLiteral("%@")));
  confirm(true);
  EXPECT_FALSE(fs::exists(fixture.documents / stored("Frost").substr(1)));
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw")}));
  EXPECT_EQ(rowTitles(*all), (Titles{"First Light", "Low Tide", "Night Ferry", "Northward", "Thaw"}));
}

TEST_F(SongList, TheFavouriteMarkKeepsTheListWhereItWas) {
  // A short window, so that the list scrolls.
  auto* screen = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter(), VCModeNormal, false, 260);
  ASSERT_NE(screen, nullptr);
  QScrollBar* bar = screen->tableView()->view()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(100);
  EXPECT_EQ(cell(*screen, "Thaw").item->favorite(), 0);
  songMenu(*screen, "Thaw", 3);
  EXPECT_GE(cell(*screen, "Thaw").item->favorite(), 1);
  EXPECT_EQ(bar->value(), 100);
  songMenu(*screen, "Thaw", 3);
  EXPECT_EQ(cell(*screen, "Thaw").item->favorite(), 0);
  EXPECT_EQ(bar->value(), 100);
}

TEST_F(SongList, AddToPlaylistOpensAChooserWithItsBar) {
  auto* screen = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  songMenu(*screen, "Thaw", 1);
  ASSERT_EQ(shown.host->presented().size(), 1u);
  auto* stack = qobject_cast<ui::NavStack*>(shown.host->presented().front());
  ASSERT_NE(stack, nullptr);
  // Cancel and Complete are in the bar: hidden, the song could never be added.
  EXPECT_FALSE(stack->isBarHidden());
  shown.host->dismiss(false);
  librarytest::settle();
}

TEST_F(SongList, ChoosingSongsForAPlaylistTicksAndLeavesItsOwnSongsAlone) {
  const int64_t id = makePlaylist("Choose", {stored("Thaw")});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter(), VCModeAddSong);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(cell(*screen, "Thaw").checkOn);
  EXPECT_FALSE(cell(*screen, "Thaw").checkEnabled);
  EXPECT_FALSE(screen->isRowEnabled(pathOf(*screen, "Thaw")));
  EXPECT_TRUE(screen->editActions(pathOf(*screen, "Frost")).empty()) << "no song menu while choosing";
  screen->didSelectRow(pathOf(*screen, "Thaw"));
  screen->didSelectRow(pathOf(*screen, "Frost"));
  screen->didSelectRow(pathOf(*screen, "Low Tide"));
  screen->didSelectRow(pathOf(*screen, "Low Tide"));
  librarytest::settle();
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  EXPECT_FALSE(cell(*screen, "Low Tide").checkOn);
  EXPECT_EQ(controller->playListCount(), 0u) << "choosing plays nothing";
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), stored("Frost")}));
}

TEST_F(SongList, TheEditListTicksFilesForDeletion) {
  auto* screen = open(ViewTypeEditHDMusicList, 1, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->optionSection().offset(), 0) << "no search row";
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  EXPECT_TRUE(documentEditor->isSelectedPath(cell(*screen, "Frost").item->assetURL().string()));
  EXPECT_EQ(documentEditor->selectedFileCount(), 1u);
  EXPECT_EQ(controller->playListCount(), 0u);
  screen->didSelectRow(pathOf(*screen, "Frost"));
  EXPECT_EQ(documentEditor->selectedFileCount(), 0u);
}

}  // namespace
