// The song list over the fixture library on both sources: every song in title sections with
// the playing mark and the song menu only for imported files; a playlist's songs in member
// order, its sort list (the edit and the rows moved together, written and read back), its
// delete-songs list (ticks leave the playlist; an untick puts a member back in its place),
// the removal of one song from a playlist versus the deletion of a file, the in-use refusal,
// the favourite mark keeping the list where it was, the songs chosen for a playlist, and the
// songs picked for a quick function while its place is recorded.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <filesystem>

#include "library/build/DocumentEditManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "platform/UserDefaults.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/PlaylistActions.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ListViewDefine.h"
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

// Drives one song list the way a user does: open shows it, cell reads a row by title, songMenu and
// confirm press the dialogs. An ASSERT that fails inside songMenu or confirm leaves only that
// helper, so the test itself goes on to its next line.
class SongList : public songlisttest::ListScreenTest {
 protected:
  // The result is null when the container's content is another type of screen, hence the ASSERT
  // after most calls. Each call replaces the fixture's shown screen, so a pointer from an earlier
  // open must not be used after the next one.
  OvMusicListViewController* open(int64_t viewType, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter,
                                  int64_t vcMode = VCModeNormal, bool shuffleRow = false, int height = 420) {
    shown = show(viewType, source, std::move(filter), nullptr, vcMode, shuffleRow, height);
    return qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  }
  // Looks the row up afresh on each call, so the data is current after a tap or a menu. With a
  // title listed twice it reads the first row; a title not listed records a failure.
  mediacell::SongCellData cell(OvMusicListViewController& screen, const std::string& title) {
    return screen.cellData(pathOf(screen, title)).value<mediacell::SongCellData>();
  }
  // Opens the row's song menu and presses the entry.
  void songMenu(OvMusicListViewController& screen, const std::string& title, int64_t entry) {
    // Action 0 is the one edit action a song row offers; committing it opens the menu rather than
    // changing anything by itself.
    screen.commitEditAction(pathOf(screen, title), 0);
    auto* menu = songlisttest::openDialog<EditSongDialogView>();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->button(entry), nullptr);
    menu->button(entry)->click();
    librarytest::settle();
  }
  // Answers the question now open. The settle afterwards lets the work behind the answer run, so
  // that a follow-up dialog or a changed list is there for the next check.
  void confirm(bool yes) {
    auto* dialog = songlisttest::openDialog<OKCancelDialogView>();
    ASSERT_NE(dialog, nullptr);
    (yes ? dialog->oDeleteBtn() : dialog->oCancelBtn())->click();
    librarytest::settle();
  }
};

// The parameter is the source handed to open, and the same expectations hold for 0 and 1 except
// where the test branches on it.
class SongListOnBothSources : public SongList, public testing::WithParamInterface<int64_t> {};

TEST_P(SongListOnBothSources, EverySongInTitleSectionsPlaysFromTheTappedSong) {
  const int64_t source = GetParam();
  auto* screen = open(ViewTypeMusicList, source, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(rowTitles(*screen), (Titles{"First Light", "Frost", "Low Tide", "Night Ferry", "Northward", "Thaw"}));
  // Section 0 holds the search row here, so the first title section is 1.
  EXPECT_GT(screen->headerHeight(1), 0) << "title sections";
  EXPECT_FALSE(screen->sectionIndexTitles().isEmpty());
  // The song menu is the imported files' alone.
  EXPECT_EQ(screen->editActions(pathOf(*screen, "Thaw")).size(), source == 1 ? 1u : 0u);
  EXPECT_TRUE(screen->editActions({0, 0}).empty()) << "the search row";
  EXPECT_FALSE(screen->canMoveRow(pathOf(*screen, "Thaw")));

  controller->setPrefPlayMode(MusicPlayModeNormal);
  screen->didSelectRow(pathOf(*screen, "Night Ferry"));
  librarytest::settle();
  // A tap queues the whole list, not the tapped song alone: six songs are in the play list and the
  // tapped one is selected among them.
  ASSERT_EQ(controller->playListCount(), 6u);
  EXPECT_EQ(controller->selectedMediaItem()->title(), "Night Ferry");
  EXPECT_TRUE(cell(*screen, "Night Ferry").playing);
  EXPECT_FALSE(cell(*screen, "Thaw").playing);
  EXPECT_FALSE(cell(*screen, "Thaw").checkBox);
}

INSTANTIATE_TEST_SUITE_P(Sources, SongListOnBothSources, testing::Values(0, 1));

TEST_F(SongList, APlaylistListsItsMembersInOrderAndOnlyImportedOnesEdit) {
  // The members are deliberately out of title order: sorted by title they would read First Light,
  // Northward, Thaw, so the rows below can only come from the member order.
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
  // The edit must be open before the sort list is shown and moved: the moves go into this edit,
  // and finishPlaylistEdit below writes it.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = open(ViewTypePlaylistSortSong, 1, screens::playlists::playlistFilter(id));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->optionSection().offset(), 0) << "no search row";
  EXPECT_EQ(rowTitles(*screen), (Titles{"Thaw", "First Light", "Northward"}));
  // This path names the top slot, not the song. After Northward moves there it still means row 0,
  // while Thaw has to be looked up again.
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
  // The target is the row the song ends up on. In the edit the members now read Northward, Thaw,
  // missing, First Light, so moving row 1 to row 2 must move member 1 to member 3, giving
  // Northward, missing, First Light, Thaw. Using the row numbers as member numbers would leave
  // Thaw before First Light.
  ASSERT_TRUE(screen->tableView()->model()->moveRow(pathOf(*screen, "Thaw"), pathOf(*screen, "First Light")));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Northward", "First Light", "Thaw"}));
  // The database keeps the old order until the list's completion.
  EXPECT_EQ(memberPaths(id)[0], stored("Thaw"));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  // The rows' order, the member without a song carried along where the moves left it.
  EXPECT_EQ(memberPaths(id), (Titles{stored("Northward"), "/Gone/missing.flac", stored("First Light"), stored("Thaw")}));

  // Read back by the playlist's own list.
  screen = open(ViewTypePlaylistMusicList, 1, screens::playlists::playlistFilter(id));
  // Three rows for four members, since the missing file is still a member but has no song to show.
  EXPECT_EQ(rowTitles(*screen), (Titles{"Northward", "First Light", "Thaw"}));
}

TEST_F(SongList, TheDeleteSongsListTicksMembersOutAndPutsThemBackInPlace) {
  // Thaw is a member twice, so a tick has to belong to a row; matched by path, one tap would mark
  // both copies.
  const int64_t id = makePlaylist("Twice", {stored("Thaw"), stored("Frost"), stored("Thaw"), stored("Low Tide")});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = open(ViewTypePlaylistDeleteSong, 1, screens::playlists::playlistFilter(id));
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(rowTitles(*screen), (Titles{"Thaw", "Frost", "Thaw", "Low Tide"}));
  // Reads the tick of each row in order. This list has no search row, so its songs start at
  // section 0; every row must also show a check box.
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
  // The count is of the members that stay, not of the ticks: four members less the one ticked out
  // leaves three.
  EXPECT_EQ(editor->selectCount(), 3u);
  // Frost out and back in: in its own place, not at the end.
  screen->didSelectRow({0, 1});
  screen->didSelectRow({0, 1});
  librarytest::settle();
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true, false}));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  // Only the member at index 2 is gone. Had Frost been appended on its return, the order would be
  // Thaw, Low Tide, Frost.
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), stored("Frost"), stored("Low Tide")}));
}

TEST_F(SongList, RemovingFromAPlaylistKeepsTheFileAndDeletingAFileTakesItEverywhere) {
  // The same song at both ends tells a removal by row from a removal by path, which would take out
  // both copies.
  const int64_t id = makePlaylist("Pair", {stored("Frost"), stored("Thaw"), stored("Frost")});
  auto* screen = open(ViewTypePlaylistMusicList, 1, screens::playlists::playlistFilter(id), VCModeNormal, true);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(rowTitles(*screen), (Titles{"Frost", "Thaw", "Frost"}));
  // The second Frost, by its own row: the removal menu, then the confirmation.
  const int firstRow = pathOf(*screen, "Frost").row;
  // pathOf finds the first Frost only, so the second is reached by its distance: the rows are
  // Frost, Thaw, Frost in one section, two apart.
  const ui::IndexPath second{pathOf(*screen, "Frost").section, firstRow + 2};
  screen->commitEditAction(second, 0);
  auto* choice = songlisttest::openDialog<SingleSelectDialogView>();
  ASSERT_NE(choice, nullptr);
  // In a playlist the row's action opens a choice instead of the song menu, and its first item is
  // the removal from the playlist. The choice alone removes nothing until the confirmation that
  // follows.
  choice->items()[0].button->click();
  librarytest::settle();
  confirm(true);
  EXPECT_EQ(memberPaths(id), (Titles{stored("Frost"), stored("Thaw")}));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Frost", "Thaw"}));
  // The stored path starts with a slash, which is cut off here: joining an absolute path with the
  // filesystem operator would discard the documents folder and test the wrong place.
  EXPECT_TRUE(fs::exists(fixture.documents / stored("Frost").substr(1))) << "a removal leaves the file";

  // A song of the play list is not deleted.
  auto* all = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter());
  all->didSelectRow(pathOf(*all, "Thaw"));
  librarytest::settle();
  // Tapping Thaw put all six songs in the play list, so Frost is in use although another song was
  // selected.
  ASSERT_EQ(controller->playListCount(), 6u);
  songMenu(*all, "Frost", 2);
  confirm(true);
  // The refusal comes after the user has confirmed, as a second dialog with a single button, and
  // the file must still be there once it is closed.
  auto* failed = songlisttest::openDialog<OKCancelDialogView>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"));
  failed->oOnlyBtn()->click();
  EXPECT_TRUE(fs::exists(fixture.documents / stored("Frost").substr(1)));

  // Out of the play list, the file goes with its row and every membership.
  controller->stop();
  // Plays an empty list so that Frost is no longer held by the play list. The check two lines down
  // makes sure of this, because the deletion below would otherwise be refused again.
  controller.manager->playWithMode(0, 0, {}, nullptr, nullptr);
  all = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter());
  // Skipping ends the test here, so the deletion checks below run only with an empty play list.
  if (controller->playListCount() > 0) GTEST_SKIP() << "the play list could not be emptied";
  songMenu(*all, "Frost", 2);
  auto* ask = songlisttest::openDialog<OKCancelDialogView>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG_TITLE"));
  // A leftover placeholder would mean the song's title was never put into the question.
  EXPECT_FALSE(ask->oTitleLbl()->text().contains(QStringLiteral("%@")));
  confirm(true);
  EXPECT_FALSE(fs::exists(fixture.documents / stored("Frost").substr(1)));
  // The removal above left Frost and Thaw as members; deleting the file takes the remaining Frost
  // membership with it, with no playlist edit opened by the test.
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw")}));
  EXPECT_EQ(rowTitles(*all), (Titles{"First Light", "Low Tide", "Night Ferry", "Northward", "Thaw"}));
}

TEST_F(SongList, TheFavouriteMarkKeepsTheListWhereItWas) {
  // A short window, so that the list scrolls.
  auto* screen = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter(), VCModeNormal, false, 260);
  ASSERT_NE(screen, nullptr);
  QScrollBar* bar = screen->tableView()->view()->verticalScrollBar();
  // The scroll bar clamps a value beyond its maximum, so without this room the list would rest at
  // its end and the position checks would say little.
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(100);
  EXPECT_EQ(cell(*screen, "Thaw").item->favorite(), 0);
  // Entry 3 toggles the mark: the first press sets it, the second below clears it. The position is
  // checked after both, since either change could reload the list and send it to the top.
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
  // The chooser is a screen presented over the host, not a dialog, so it is looked for among the
  // presented screens rather than with openDialog.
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
  // Choosing works on the open edit as well: the songs already in it show as ticked and disabled,
  // and new ticks join it.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = open(ViewTypeMusicList, 1, BaseMediaQueryFilter::filter(), VCModeAddSong);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(cell(*screen, "Thaw").checkOn);
  EXPECT_FALSE(cell(*screen, "Thaw").checkEnabled);
  EXPECT_FALSE(screen->isRowEnabled(pathOf(*screen, "Thaw")));
  EXPECT_TRUE(screen->editActions(pathOf(*screen, "Frost")).empty()) << "no song menu while choosing";
  // Called directly, the tap gets past the disabled row, so the handler itself has to ignore it.
  // If it toggled Thaw, the member list at the end would lack it.
  screen->didSelectRow(pathOf(*screen, "Thaw"));
  screen->didSelectRow(pathOf(*screen, "Frost"));
  screen->didSelectRow(pathOf(*screen, "Low Tide"));
  // The second tap takes Low Tide out again, so it must not be written with the edit.
  screen->didSelectRow(pathOf(*screen, "Low Tide"));
  librarytest::settle();
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  EXPECT_FALSE(cell(*screen, "Low Tide").checkOn);
  EXPECT_EQ(controller->playListCount(), 0u) << "choosing plays nothing";
  ASSERT_TRUE(editor->finishPlaylistEdit());
  // The song already there comes first and once, and the chosen one follows it.
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), stored("Frost")}));
}

TEST_F(SongList, TheEditListTicksFilesForDeletion) {
  auto* screen = open(ViewTypeEditHDMusicList, 1, BaseMediaQueryFilter::filter());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->optionSection().offset(), 0) << "no search row";
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  // The ticks of this list live in the document editor that the fixture installed, keyed by file
  // path, so the row and the editor must agree on the song's asset path.
  EXPECT_TRUE(documentEditor->isSelectedPath(cell(*screen, "Frost").item->assetURL().string()));
  EXPECT_EQ(documentEditor->selectedFileCount(), 1u);
  EXPECT_EQ(controller->playListCount(), 0u);
  screen->didSelectRow(pathOf(*screen, "Frost"));
  EXPECT_EQ(documentEditor->selectedFileCount(), 0u);
}

// A quick function's place recorded from the library tab: its song list ticks the songs picked.
class QuickFunctionSongs : public SongList {
 protected:
  // The installed store is a plain pointer to this fixture's member, so the destructor has to take
  // it out again.
  QuickFunctionSongs() {
    store.editing = editing;
    shell::QuickFunctionStore::install(&store);
  }
  // The screens go first, while the store they work with is still alive. The base destructor would
  // drop them too late: this class's members are already destroyed by the time it runs.
  ~QuickFunctionSongs() override {
    shown = {};
    librarytest::settle();
    shell::QuickFunctionStore::install(nullptr);
  }
  // The imported library's songs, opened from the library tab in the recording mode.
  OvMusicListViewController* openSongs() {
    // The standard defaults outlive a single call, so the selected tab and its source are set each
    // time before the list is opened.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(TabTypeLibrary, kSelectedTabTypeKey);
    defaults.setInteger(1, selectedDeviceTypeKeyOfTabType(TabTypeLibrary));
    // Only the first call builds the stack. A later call expects the library to be on top again,
    // as it is after a pop, and opens the songs from there on the same stack.
    if (!shown.host) {
      shown = show(ViewTypeLibraryView, 1, nullptr, nullptr, VCModeQuickLocation);
      // The stack on screen, so pushes and pops tell their screens.
      shown.stack->beginAppearanceTransition(true, false);
      shown.stack->endAppearanceTransition();
      librarytest::settle();
    }
    auto* library = qobject_cast<screens::OvLibraryViewController*>(shown.container->contentVC());
    if (!library) return nullptr;
    const auto& rows = library->oServiceFeaturesArray();
    // The features are found by value because their position in the list gives the row to tap; the
    // one with value 2 opens the song list. A null result from any step here fails the caller's
    // ASSERT.
    const auto songs = std::find(rows.begin(), rows.end(), 2);
    if (songs == rows.end()) return nullptr;
    library->didSelectRow({0, int(songs - rows.begin())});
    librarytest::settle();
    auto* container = dynamic_cast<shell::ListContainerViewController*>(shown.stack->topScreen());
    return container ? qobject_cast<OvMusicListViewController*>(container->contentVC()) : nullptr;
  }
  // The paths come in the order of the picks, which is the order the function will play.
  std::vector<std::string> pickedPaths() const {
    std::vector<std::string> paths;
    for (const auto& pick : editing->picks) paths.push_back(pick.path);
    return paths;
  }

  shell::InMemoryQuickFunctionStore store;
  // Shared with the store, so the tests can still examine the function after the store has
  // finished with it.
  std::shared_ptr<shell::InMemoryQuickFunction> editing = std::make_shared<shell::InMemoryQuickFunction>();
};

TEST_F(QuickFunctionSongs, TapsTickAndUntickSongsAndTheFunctionKeepsThemWithItsPlace) {
  editing->type = shell::QuickFunction::ActionPlay;
  auto* screen = openSongs();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->vcMode(), VCModeQuickLocation);
  EXPECT_TRUE(cell(*screen, "Thaw").checkBox);
  EXPECT_FALSE(cell(*screen, "Thaw").checkOn);
  EXPECT_TRUE(screen->editActions(pathOf(*screen, "Thaw")).empty()) << "no song menu while picking";
  // Frost is tapped twice. The picks go from Thaw, Frost, Low Tide to Thaw, Low Tide, and the play
  // order of Low Tide drops from 2 to 1.
  for (const char* title : {"Thaw", "Frost", "Low Tide", "Frost"}) screen->didSelectRow(pathOf(*screen, title));
  librarytest::settle();
  EXPECT_TRUE(cell(*screen, "Thaw").checkOn);
  EXPECT_FALSE(cell(*screen, "Frost").checkOn);
  EXPECT_TRUE(cell(*screen, "Low Tide").checkOn);
  EXPECT_EQ(pickedPaths(), (Titles{stored("Thaw"), stored("Low Tide")}));
  ASSERT_EQ(editing->picks.size(), 2u);
  EXPECT_EQ(editing->picks[1].playOrder, 1) << "the untick left no gap in the play order";
  EXPECT_EQ(editing->picks[1].storageType, 1);
  EXPECT_EQ(controller->playListCount(), 0u) << "picking plays nothing";

  auto* container = dynamic_cast<shell::ListContainerViewController*>(shown.stack->topScreen());
  ASSERT_NE(container, nullptr);
  QAction* completed = nullptr;
  // The button may be known by its string key or by its translated text, so either one counts as a
  // match.
  for (QAction* action : container->navigationItem().rightActions)
    if (action->objectName() == "IDS_BTN_COMPLETE" || action->text() == ui::Strings::ids("IDS_BTN_COMPLETE"))
      completed = action;
  ASSERT_NE(completed, nullptr);
  completed->trigger();
  librarytest::settle();
  // Completing moves the function from being edited into the store's items, and the picks become
  // its songs in the same order.
  EXPECT_EQ(store.items, std::vector<std::shared_ptr<shell::QuickFunction>>{editing});
  EXPECT_EQ(store.editingItem(), nullptr);
  ASSERT_EQ(editing->songs.size(), 2u);
  EXPECT_EQ(editing->songs[0]->title(), "Thaw");
  EXPECT_EQ(editing->songs[1]->title(), "Low Tide");
  EXPECT_EQ(editing->actionType(), shell::QuickFunction::ActionPlay);
  // Opening the songs from the library is one place, held as the view and the next view, not two
  // entries.
  ASSERT_EQ(editing->locations.size(), 1u);
  EXPECT_EQ(editing->locations[0].viewType, ViewTypeLibraryView);
  EXPECT_EQ(editing->locations[0].nextViewType, ViewTypeMusicList);
  EXPECT_EQ(editing->locations[0].deviceID, 1);
  EXPECT_EQ(editing->displayPath, (Titles{"IDS_TABTITLE_LIBRARY", "IDS_TABTITLE_MUSICLIST"}));
}

TEST_F(QuickFunctionSongs, APickStaysTickedWhenTheListShowsAgainWithNewSongObjects) {
  auto* screen = openSongs();
  ASSERT_NE(screen, nullptr);
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  const auto before = cell(*screen, "Frost").item;
  // Shown again after a screen over it, the list reads its songs anew.
  shown.stack->push(new ui::Screen, false);
  librarytest::settle();
  shown.stack->pop(false);
  librarytest::settle();
  ASSERT_NE(cell(*screen, "Frost").item, before) << "the list kept its objects: the case is not shown";
  // The tick has to follow the song rather than its object, since the pick was made with an object
  // the list no longer shows.
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  // A tap on the new object takes the pick out rather than picking the song twice.
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  EXPECT_FALSE(cell(*screen, "Frost").checkOn);
  EXPECT_TRUE(editing->picks.empty());
}

TEST_F(QuickFunctionSongs, GoingBackDropsThePicksAndAFunctionWithoutSongsOnlyOpensItsPlace) {
  editing->type = shell::QuickFunction::ActionPlay;
  auto* screen = openSongs();
  ASSERT_NE(screen, nullptr);
  screen->didSelectRow(pathOf(*screen, "Thaw"));
  librarytest::settle();
  // Leaving without Complete drops both the picks and the place recorded so far.
  shown.stack->pop(false);
  librarytest::settle();
  EXPECT_TRUE(editing->picks.empty());
  EXPECT_TRUE(editing->locations.empty());
  screen = openSongs();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(cell(*screen, "Thaw").checkOn);
  store.finishLocationEditQuickFunction();
  EXPECT_TRUE(editing->songs.empty());
  // The type was set to play, but with no songs picked the function falls back to opening its
  // place.
  EXPECT_EQ(editing->actionType(), shell::QuickFunction::ActionOpenLocation);
  ASSERT_EQ(editing->locations.size(), 1u) << "the place recorded the second time";
}

}  // namespace
