// The playlist list over the fixture library: the imported files' list headed by its create
// row (also with no playlist), the name entry's taken-name check, the whole playlist menu with
// the database checked by SQL, the chooser's ticks for one song, the Music folder's read-only
// playlists opening their songs, an export read back by an import, and a streaming grid over a
// scripted page source (playlists without songs never shown nor stalling the paging).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <filesystem>
#include <fstream>

#include "library/model/BaseMediaItem.h"
#include "library/music/MusicFolderLibrary.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/playlist/PlaylistEditManager.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "shell/container/DeviceTabView.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/ShrinkingLabel.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using screens::OvPlaylistListViewController;
using screens::PlaylistCellData;

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The base class supplies the library, the playlist editor and the window. The window is kept in
// shown, so assigning it again replaces the one before, and a screen pointer taken from the
// earlier window must not be used after that.
class PlaylistList : public songlisttest::ListScreenTest {
 protected:
  // The cast gives null when the container holds another kind of screen, so check the result
  // before using it. The filter is an empty one, which leaves the list unrestricted.
  OvPlaylistListViewController* open(int64_t viewType, int64_t source, int64_t vcMode = VCModeNormal) {
    shown = show(viewType, source, BaseMediaQueryFilter::filter(), nullptr, vcMode);
    return qobject_cast<OvPlaylistListViewController*>(shown.container->contentVC());
  }
  // The playlist rows' titles, in table order (the create row left out).
  Names rows(OvPlaylistListViewController& screen) {
    Names out;
    // Sections before the offset hold the option rows, such as the search row, and are not
    // playlists. The chooser has none, so its offset is 0 and the loop starts at the first
    // section.
    for (int s = screen.optionSection().offset(); s < screen.numberOfSections(); ++s)
      for (int r = 0; r < screen.numberOfRows(s); ++r)
        if (!screen.isCreateRow({s, r})) out.push_back(screen.cellData({s, r}).value<PlaylistCellData>().title.toStdString());
    return out;
  }
  // The first row with this title is returned, which is enough because the screen refuses a name
  // already taken. The create row is skipped before its cell data is read as a playlist's.
  ui::IndexPath rowOf(OvPlaylistListViewController& screen, const std::string& name) {
    for (int s = screen.optionSection().offset(); s < screen.numberOfSections(); ++s)
      for (int r = 0; r < screen.numberOfRows(s); ++r)
        if (!screen.isCreateRow({s, r}) && screen.cellData({s, r}).value<PlaylistCellData>().title.toStdString() == name)
          return {s, r};
    // A fatal assertion cannot be used in a function that returns a value, so the miss is recorded
    // as a failure and an impossible path is returned. The test carries on with that path, so
    // later failures may only follow from this one.
    ADD_FAILURE() << "no playlist row " << name;
    return {-1, -1};
  }
  // The name entry must already be open, either from a tap on the create row or from the menu's
  // Rename. A failed assertion here leaves this helper only, not the test that called it.
  void enterName(const QString& name) {
    auto* entry = songlisttest::openDialog<CreatePlaylistDialogView>();
    ASSERT_NE(entry, nullptr);
    entry->oTextField()->setText(name);
    entry->oSaveBtn()->click();
    librarytest::settle();
  }
  // The entry is the index that playlistMenuAction maps: 1 renames, 2 adds songs, 3 sorts, 4
  // deletes the playlist, 5 deletes songs and 6 exports. The menu is reached through edit action
  // 0, the single action a playlist row offers.
  void menu(OvPlaylistListViewController& screen, const std::string& name, int64_t entry) {
    screen.commitEditAction(rowOf(screen, name), 0);
    auto* dialog = songlisttest::openDialog<EditPlaylistDialogView>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->button(entry), nullptr);
    dialog->button(entry)->click();
    librarytest::settle();
  }
  // Answers the one confirmation or message: OK/delete, or cancel.
  QString answer(bool yes) {
    auto* dialog = songlisttest::openDialog<OKCancelDialogView>();
    if (!dialog) {
      ADD_FAILURE() << "no dialog";
      return {};
    }
    // The text is taken before the click, since the dialog may be gone afterwards. Title and
    // message are joined by a bar, so callers get the title with section('|', 0, 0) and the
    // message with section('|', 1).
    const QString text = dialog->oTitleLbl()->text() + "|" + dialog->oMessageLbl()->text();
    // A plain message shows a single button, and then the argument makes no difference; a
    // confirmation has two and follows it.
    QPushButton* button = dialog->oOnlyBtn() && dialog->oOnlyBtn()->isVisible()
                              ? dialog->oOnlyBtn()
                              : (yes ? dialog->oDeleteBtn() : dialog->oCancelBtn());
    button->click();
    librarytest::settle();
    return text;
  }
  // This counts the screens presented over the window's root, such as the song chooser. It is 0
  // once they are dismissed, which is how the tests see that a screen closed or never opened.
  size_t presentedCount() const { return shown.host->presented().size(); }
};

TEST_F(PlaylistList, TheCreateRowHeadsTheListAlsoWithoutPlaylistsAndMakesOneOfAFreeName) {
  auto* screen = open(ViewTypePlaylist, 1);
  ASSERT_NE(screen, nullptr);
  // The create row is the first row of the first section after the option rows.
  const ui::IndexPath create{screen->optionSection().offset(), 0};
  EXPECT_TRUE(screen->isCreateRow(create));
  EXPECT_EQ(screen->cellKind(create), QStringLiteral("CreatePlaylistCell"));
  EXPECT_TRUE(screen->tableView()->isVisible()) << "never the empty state";
  EXPECT_TRUE(screen->editActions(create).empty());
  EXPECT_TRUE(rows(*screen).empty());

  screen->didSelectRow(create);
  enterName(QStringLiteral("Road"));
  // The names are checked twice, once as stored and once as listed, so a playlist that was saved
  // but not reloaded into the list is caught by the next line.
  EXPECT_EQ(playlistNames(), (Names{"Road"}));
  EXPECT_EQ(rows(*screen), (Names{"Road"})) << "shown at once, below the create row";
  ASSERT_EQ(presentedCount(), 1u) << "the song chooser";
  auto* stack = qobject_cast<ui::NavStack*>(shown.host->presented().front());
  ASSERT_NE(stack, nullptr);
  auto* chooser = qobject_cast<shell::TopTabViewController*>(stack->screens().front());
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->vcMode(), VCModeAddSong);
  // Creating the playlist also opens it for editing, so that the songs picked in the chooser have
  // a playlist to go to.
  ASSERT_NE(editor->edittingPlaylistItem(), nullptr);
  EXPECT_EQ(editor->edittingPlaylistItem()->name, "Road");
  // The edit is finished directly on the editor instead of through the chooser's button, and
  // dismissing then only takes the chooser down. Both have to happen before the next name is
  // tried, or the later count of 0 presented screens would not hold.
  ASSERT_TRUE(editor->finishPlaylistEdit());
  shown.host->dismiss(false);
  librarytest::settle();

  // The same name again is refused.
  EXPECT_TRUE(screen->isCreateRow(create));
  screen->didSelectRow(create);
  enterName(QStringLiteral("Road"));
  EXPECT_EQ(answer(true).section('|', 0, 0), ui::Strings::ids("IDS_LBL_DIALOG_CREATEPLAYLIST_ALREADY_MASSAGE"));
  EXPECT_EQ(playlistNames(), (Names{"Road"}));
  // A refused name must not lead on to the song chooser.
  EXPECT_EQ(presentedCount(), 0u);
}

// The song chooser of a playlist made on the home tab offers the Music folder; its source switches
// the chooser only, so the list beneath keeps the new playlist in sight, also after Done. Made on
// the library tab, the chooser offers no source: it lists the tab's own.
TEST_F(PlaylistList, TheSongChooserOffersTheMusicFolderFromTheHomeTabAndLeavesTheListBeneath) {
  struct Case {
    const char* name;
    int64_t tab;
  };
  // The database lives on between the two passes while the window is rebuilt, so made grows: the
  // first pass expects one playlist in the list, the second expects both.
  const Case cases[] = {{"home tab", TabTypeHome}, {"library tab", TabTypeLibrary}};
  auto& defaults = platform::UserDefaults::standard();
  Names made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window's frame, on the tab, with the imported files' playlist list pushed on it.
    shown = {};
    // Work posted by the window just dropped runs now, before a new one is built.
    librarytest::settle();
    // The tab's stored source starts at 1, the imported files, so the later switch to the Music
    // folder shows as a real change of this key.
    defaults.setInteger(1, selectedDeviceTypeKeyOfTabType(c.tab));
    // The window is built by hand instead of with open(), because the choice of source depends on
    // the tab, and that needs the full frame with its tabs.
    auto* frame = new shell::TopTabViewController(VCModeNormal);
    shown.host = std::make_unique<ui::PresentationHost>();
    shown.host->setRoot(new shell::RotateNavigationController(frame));
    shown.host->resize(390, 640);
    shown.host->show();
    // Dialogs appear in the window named here. The one before it has been destroyed, so the new
    // host must be set before the name entry opens.
    DialogBaseView::setHostWindow(shown.host.get());
    frame->didSelectTabItem(c.tab);
    auto* container = new shell::ListContainerViewController(ViewTypePlaylist);
    container->setFilter(BaseMediaQueryFilter::filter());
    container->setDeviceType(1);
    frame->currentStack()->push(container, false);
    librarytest::settle();
    auto* screen = qobject_cast<OvPlaylistListViewController*>(container->contentVC());
    ASSERT_NE(screen, nullptr);

    // The tab's number makes the name different in each pass; a repeated name would be refused as
    // taken and no chooser would open.
    const QString name = QStringLiteral("Road %1").arg(c.tab);
    made.push_back(name.toStdString());
    screen->didSelectRow({screen->optionSection().offset(), 0});
    enterName(name);
    ASSERT_EQ(presentedCount(), 1u) << "the song chooser";
    auto* stack = qobject_cast<ui::NavStack*>(shown.host->presented().front());
    ASSERT_NE(stack, nullptr);
    auto* chooser = qobject_cast<shell::TopTabViewController*>(stack->screens().front());
    ASSERT_NE(chooser, nullptr);
    auto* library = qobject_cast<shell::ListContainerViewController*>(chooser->currentStack()->topScreen());
    ASSERT_NE(library, nullptr);
    auto* selector = library->findChild<shell::DeviceTabView*>(QStringLiteral("oTopDeviceTabView"));
    ASSERT_NE(selector, nullptr);
    // With no selector to switch, the library tab's pass ends here, after the edit is finished and
    // the list beneath checked.
    if (c.tab == TabTypeLibrary) {
      EXPECT_FALSE(selector->isVisible()) << "a choice of source on the library tab";
      EXPECT_EQ(library->contentVC()->deviceType(), 1) << "the chooser lists the tab's source";
      ASSERT_TRUE(editor->finishPlaylistEdit());
      shown.host->dismiss(false);
      librarytest::settle();
      EXPECT_EQ(rows(*screen), made) << "the new playlist is not listed";
      continue;
    }
    ASSERT_TRUE(selector->isVisible()) << "no choice of source";
    QPushButton* musicFolder = selector->button(DeviceTypeiTunes);
    ASSERT_TRUE(musicFolder->isVisible() && musicFolder->isEnabled()) << "the Music folder is not offered";

    musicFolder->click();
    librarytest::settle();
    EXPECT_EQ(library->contentVC()->deviceType(), DeviceTypeiTunes) << "the chooser shows the Music folder";
    // Both screens belong to the same tab, whose stored source has just changed. The list beneath
    // must therefore hold on to its own source of 1 and not read the stored one again.
    EXPECT_EQ(screen->deviceType(), 1) << "the list beneath followed the chooser";
    // A choice in the chooser is stored under the tab's key, as every other choice.
    EXPECT_EQ(defaults.integerForKey(selectedDeviceTypeKeyOfTabType(c.tab), -1), DeviceTypeiTunes);
    EXPECT_EQ(rows(*screen), made);
    // A category opened in the chooser on the Music folder is the chooser's too.
    auto* categories = qobject_cast<screens::OvLibraryViewController*>(library->contentVC());
    ASSERT_NE(categories, nullptr);
    categories->didSelectRow({0, 0});
    librarytest::settle();
    ASSERT_GT(chooser->currentStack()->screens().size(), 1u) << "no category opened";
    // The key is read once more because opening a category builds another container, which must
    // not write its own source back over the choice.
    EXPECT_EQ(defaults.integerForKey(selectedDeviceTypeKeyOfTabType(c.tab), -1), DeviceTypeiTunes);
    // The chooser's selector and the one beneath have the same object name, so the search starts
    // from the container beneath. Searching from the window could find either.
    auto* beneath = container->findChild<shell::DeviceTabView*>(QStringLiteral("oTopDeviceTabView"));
    ASSERT_NE(beneath, nullptr);
    EXPECT_EQ(beneath->selectedDeviceType(), 1) << "the selector beneath shows the chooser's source";

    // Done.
    ASSERT_TRUE(editor->finishPlaylistEdit());
    shown.host->dismiss(false);
    librarytest::settle();
    // The list must also be right once it is uncovered: had it followed the chooser to the Music
    // folder, it would now lack the new playlists.
    EXPECT_EQ(rows(*screen), made) << "the new playlist is not listed";
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
  }
}

TEST_F(PlaylistList, ThePlaylistMenuRenamesAddsSortsDeletesAndExports) {
  // Thaw before Frost is not alphabetical, so the later checks of the titles prove the stored
  // order and not a sorted one. The id is kept because the name changes during the test.
  const int64_t road = makePlaylist("Road", {stored("Thaw"), stored("Frost")});
  makePlaylist("Sea", {stored("Low Tide")});
  auto* screen = open(ViewTypePlaylist, 1);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(rows(*screen), (Names{"Road", "Sea"}));
  const auto info = screen->cellData(rowOf(*screen, "Road")).value<PlaylistCellData>().info.toStdString();
  // A match at position 0 means the text starts with the count; whatever follows it is left open.
  EXPECT_EQ(info.rfind("2 songs", 0), 0u) << info;
  EXPECT_EQ(screen->editActions(rowOf(*screen, "Road")).size(), 1u);

  // Rename: another playlist's name is refused, its own is kept, a new one is written.
  menu(*screen, "Road", 1);
  // The name belongs to the other playlist, so a message appears, and it has to be answered before
  // the menu can be used again.
  enterName(QStringLiteral("Sea"));
  answer(true);
  menu(*screen, "Road", 1);
  enterName(QStringLiteral("Road"));
  EXPECT_EQ(songlisttest::openDialogCount(), 0) << "its own name is no clash";
  menu(*screen, "Road", 1);
  enterName(QStringLiteral("Road Trip"));
  EXPECT_EQ(playlistNames(), (Names{"Road Trip", "Sea"}));
  EXPECT_EQ(rows(*screen), (Names{"Road Trip", "Sea"}));

  // Add songs, sort and delete songs open the chooser and the two lists over the window.
  struct Opened {
    int64_t entry;
    int64_t viewType;  // -1: the chooser
  };
  // Each entry is opened and dismissed in turn on the renamed playlist. The view type tells which
  // list must appear, and -1 skips the list's checks, since the chooser is not a list container.
  for (const Opened& o : {Opened{2, -1}, Opened{3, ViewTypePlaylistSortSong}, Opened{5, ViewTypePlaylistDeleteSong}}) {
    SCOPED_TRACE(o.entry);
    menu(*screen, "Road Trip", o.entry);
    ASSERT_EQ(presentedCount(), 1u);
    ASSERT_NE(editor->edittingPlaylistItem(), nullptr);
    // The id is compared, not the name, which shows that the rename kept the same playlist.
    EXPECT_EQ(editor->edittingPlaylistItem()->itemID, road);
    auto* stack = qobject_cast<ui::NavStack*>(shown.host->presented().front());
    ASSERT_NE(stack, nullptr);
    if (o.viewType >= 0) {
      auto* container = qobject_cast<shell::ListContainerViewController*>(stack->screens().front());
      ASSERT_NE(container, nullptr);
      EXPECT_EQ(container->viewType(), o.viewType);
      EXPECT_EQ(container->headerTitle(), QStringLiteral("Road Trip"));
      auto* list = qobject_cast<screens::OvMusicListViewController*>(container->contentVC());
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(songlisttest::rowTitles(*list), (std::vector<std::string>{"Thaw", "Frost"}));
      // The list is finished from its bar (Cancel, Complete): hidden, it could never be completed.
      EXPECT_FALSE(stack->isBarHidden());
    }
    shown.host->dismiss(false);
    librarytest::settle();
  }

  // Export: confirmed, the file is written and the count told.
  menu(*screen, "Road Trip", 6);
  // Two dialogs follow one another: this answers the confirmation, and the next call reads and
  // closes the message with the result.
  answer(true);
  // The count told is 1 although the playlist holds two songs.
  EXPECT_EQ(answer(true).section('|', 1), ui::Strings::formatIds("IDS_LBL_EXPORT_COMPLETE", {QStringLiteral("1")}));
  EXPECT_TRUE(fs::exists(fixture.documents / "Road Trip.m3u"));

  // Delete: cancelled keeps it, confirmed drops it and its members.
  menu(*screen, "Sea", 4);
  answer(false);
  EXPECT_EQ(playlistNames().size(), 2u);
  menu(*screen, "Road Trip", 4);
  EXPECT_EQ(answer(true).section('|', 1), ui::Strings::ids("IDS_LBL_DIALOG_DELETEPLAYLIST_TITLE"));
  EXPECT_EQ(playlistNames(), (Names{"Sea"}));
  // The members are looked up by the id saved at the start, since the playlist can no longer be
  // found by name.
  EXPECT_TRUE(memberPaths(road).empty());
  EXPECT_EQ(rows(*screen), (Names{"Sea"}));
}

// Minimising the window closes the sort screen at once, keeping the order the user made; the
// song-delete list stays.
TEST_F(PlaylistList, GoingToTheBackgroundClosesTheSortScreenOnlyAndKeepsTheNewOrder) {
  const int64_t road = makePlaylist("Road", {stored("Thaw"), stored("Frost")});
  auto* screen = open(ViewTypePlaylist, 1);
  ASSERT_NE(screen, nullptr);
  menu(*screen, "Road", 3);
  ASSERT_EQ(presentedCount(), 1u);
  auto* stack = qobject_cast<ui::NavStack*>(shown.host->presented().front());
  ASSERT_NE(stack, nullptr);
  auto* container = qobject_cast<shell::ListContainerViewController*>(stack->screens().front());
  ASSERT_NE(container, nullptr);
  auto* list = qobject_cast<screens::OvMusicListViewController*>(container->contentVC());
  ASSERT_NE(list, nullptr);
  const ui::IndexPath frost = songlisttest::pathOf(*list, "Frost");
  // Frost is in row 1 and goes to row 0, above Thaw. The move is made on the table's model, the
  // same way a drag would reach the list.
  ASSERT_TRUE(list->tableView()->model()->moveRow(frost, {frost.section, frost.row - 1}));
  librarytest::settle();
  // The order on screen is checked first, so a failure of the stored order further down points to
  // the saving and not to the move.
  ASSERT_EQ(songlisttest::rowTitles(*list), (std::vector<std::string>{"Frost", "Thaw"}));
  // Posting the notification stands in for minimising the window. No button of the sort screen is
  // pressed, so closing it and saving the order both have to come from this.
  platform::NotificationCenter::defaultCenter().post("ApplicationDidEnterBackgroundNotification");
  librarytest::settle();
  EXPECT_EQ(presentedCount(), 0u);
  EXPECT_EQ(memberPaths(road), (Names{stored("Frost"), stored("Thaw")})) << "the new order was thrown away";
  // Sorting again needs the earlier edit to have ended properly; an edit left open could keep the
  // screen from appearing.
  menu(*screen, "Road", 3);
  EXPECT_EQ(presentedCount(), 1u) << "the playlist can be sorted again";
  shown.host->dismiss(false);
  librarytest::settle();
  menu(*screen, "Road", 5);
  ASSERT_EQ(presentedCount(), 1u);
  platform::NotificationCenter::defaultCenter().post("ApplicationDidEnterBackgroundNotification");
  librarytest::settle();
  // The same notification leaves the song-delete list in place, so the test dismisses it itself.
  EXPECT_EQ(presentedCount(), 1u);
  shown.host->dismiss(false);
  librarytest::settle();
}

// The name contains a colon and a slash, so the file name and the playlist's name have to differ,
// and the import must take the name from inside the file.
TEST_F(PlaylistList, AnExportedPlaylistIsReadBackByAnImport) {
  const int64_t id = makePlaylist("Mix: one/two", {stored("Northward"), stored("Thaw"), stored("First Light")});
  auto* screen = open(ViewTypePlaylist, 1);
  ASSERT_NE(screen, nullptr);
  menu(*screen, "Mix: one/two", 6);
  answer(true);
  answer(true);
  // The colon and the slash each become a space. The colon already had a space after it, so "Mix:
  // one/two" gives two spaces after Mix and one between one and two.
  const fs::path file = fixture.documents / "Mix  one two.m3u";
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "#PLAYLIST:Mix: one/two");

  // The playlist is deleted before the import, so what is found afterwards can only have come from
  // the file and no name clashes with it.
  ASSERT_TRUE(editor->deletePlayListWithID(id));
  EXPECT_TRUE(playlistNames().empty());
  const auto skipped = editor->impoetPlaylist(file);
  // The result has two levels: an empty optional means the import failed, while false inside it
  // means that nothing was skipped.
  ASSERT_TRUE(skipped.has_value());
  EXPECT_FALSE(*skipped);
  ASSERT_EQ(playlistNames(), (Names{"Mix: one/two"}));
  // The list as it shows again.
  screen = open(ViewTypePlaylist, 1);
  screen->didSelectRow(rowOf(*screen, "Mix: one/two"));
  librarytest::settle();
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
  ASSERT_NE(pushed, nullptr);
  auto* list = qobject_cast<screens::OvMusicListViewController*>(pushed->contentVC());
  ASSERT_NE(list, nullptr);
  // The three titles are in no alphabetical order, so this shows that the file kept the playlist's
  // own order.
  EXPECT_EQ(songlisttest::rowTitles(*list), (std::vector<std::string>{"Northward", "Thaw", "First Light"}));
}

TEST_F(PlaylistList, TheChooserTicksPlaylistsForOneSongAndLeavesThoseHoldingItAlone) {
  const int64_t holds = makePlaylist("Holds", {stored("Thaw")});
  const int64_t other = makePlaylist("Other", {stored("Frost")});
  // The song must be given to the editor before the chooser opens, since the ticks depend on which
  // playlists already hold it.
  editor->startAddingSongWithPath(editor->memberURL(stored("Thaw"), 1), 2.0, 1);
  auto* screen = open(ViewTypeAddPlaylist, 1);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->optionSection().offset(), 0) << "no search row";
  ASSERT_NE(screen->explainLabel(), nullptr);
  EXPECT_EQ(screen->explainLabel()->text(), ui::Strings::ids("IDS_LBL_ADD_PLAYLIST_EXPLAIN"));
  ASSERT_EQ(rows(*screen), (Names{"Holds", "Other"})) << "no create row";
  // The cell is read anew at each call, so the checks after the taps see the current state and not
  // a copy from before.
  auto row = [&](const std::string& name) { return screen->cellData(rowOf(*screen, name)).value<PlaylistCellData>(); };
  EXPECT_TRUE(row("Holds").checkOn);
  EXPECT_FALSE(row("Holds").enabled);
  EXPECT_FALSE(screen->isRowEnabled(rowOf(*screen, "Holds")));
  EXPECT_FALSE(row("Other").checkOn);
  EXPECT_TRUE(screen->editActions(rowOf(*screen, "Other")).empty());

  screen->didSelectRow(rowOf(*screen, "Holds"));
  screen->didSelectRow(rowOf(*screen, "Other"));
  librarytest::settle();
  EXPECT_TRUE(row("Other").checkOn);
  EXPECT_TRUE(row("Holds").checkOn);
  // Both rows were tapped, yet only Other is chosen: the tap on the disabled row did nothing, and
  // its tick comes from holding the song already.
  EXPECT_EQ(editor->playlistList(), (std::vector<int64_t>{other}));
  ASSERT_TRUE(editor->finishAddSong());
  // The song goes to the end of the chosen playlist, after Frost. The next line shows that Holds
  // did not get it a second time.
  EXPECT_EQ(memberPaths(other), (Names{stored("Frost"), stored("Thaw")}));
  EXPECT_EQ(memberPaths(holds), (Names{stored("Thaw")}));
}

// With no playlist the chooser shows no empty-list text; its explanation is one line at the
// title size, shrinking to half that size at most as the window narrows.
TEST_F(PlaylistList, AnEmptyChooserShowsNoEmptyTextAndItsExplanationShrinksOnOneLine) {
  editor->startAddingSongWithPath(editor->memberURL(stored("Thaw"), 1), 2.0, 1);
  auto* screen = open(ViewTypeAddPlaylist, 1);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(rows(*screen).empty());
  EXPECT_FALSE(screen->emptyLabel()->isVisible());

  auto* explain = dynamic_cast<ShrinkingLabel*>(screen->explainLabel());
  ASSERT_NE(explain, nullptr);
  EXPECT_FALSE(explain->wordWrap());
  EXPECT_EQ(explain->height(), 30);
  const QFont font = ui::Appearance::font(ui::Appearance::TextStyle::Title);
  // A QFont sized in pixels reports a point size of -1, so the pixel size is used in that case.
  const double title = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
  struct Case {
    int width;
    double least, most;
  };
  // At 2000 wide the text fits and keeps the full title size. At 260 it must be smaller than the
  // title but not below half. At 40 it stops at half, rounded up at most: for a title of 17 that
  // allows 8.5 to 9.
  for (const Case& c : {Case{2000, title, title}, Case{260, title / 2, title - 0.01}, Case{40, title / 2, std::ceil(title / 2)}}) {
    explain->resize(c.width, 30);
    EXPECT_GE(explain->shownPointSize(), c.least) << c.width;
    EXPECT_LE(explain->shownPointSize(), c.most) << c.width;
  }
}

TEST_F(PlaylistList, TheMusicFoldersPlaylistsAreReadOnlyAndOpenTheirSongs) {
  {
    // The inner block closes the stream, which writes the file out before the reload below reads
    // it.
    std::ofstream m3u(fixture.musicFolder / "Evening.m3u");
    m3u << "#PLAYLIST:Evening\nCold Fields/a.flac\nAurora Lines/one.flac\n";
  }
  // The library has to take in the new file before the screen opens, as the list shows what the
  // last reload found.
  ASSERT_TRUE(fixture.musicLibrary->reload().completed());
  librarytest::settle();
  auto* screen = open(ViewTypePlaylist, 0);
  ASSERT_NE(screen, nullptr);
  const Names names = rows(*screen);
  ASSERT_EQ(names.size(), 1u);
  const ui::IndexPath path = rowOf(*screen, names.front());
  // The rows helper leaves the create row out, so its absence needs this separate check at the
  // place where it would stand.
  EXPECT_FALSE(screen->isCreateRow({screen->optionSection().offset(), 0}));
  EXPECT_TRUE(screen->editActions(path).empty());
  screen->didSelectRow(path);
  librarytest::settle();
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->viewType(), ViewTypePlaylistMusicList);
  EXPECT_EQ(pushed->deviceType(), 0);
  EXPECT_TRUE(pushed->showSuffleCell());
  auto* list = qobject_cast<screens::OvMusicListViewController*>(pushed->contentVC());
  ASSERT_NE(list, nullptr);
  // The file names Cold Fields before Aurora Lines, so the songs come in the file's order; sorting
  // by path or by title would put Northward first.
  EXPECT_EQ(songlisttest::rowTitles(*list), (std::vector<std::string>{"Thaw", "Northward"}));
  EXPECT_TRUE(list->editActions(songlisttest::pathOf(*list, "Thaw")).empty()) << "no song menu";
  // The opened playlist's name is kept under the source's title.
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(ListViewDefine::titleOfDeviceType(0).value_or("") +
                                                            "PlaylistName"),
            names.front());
}

// A streaming service's playlist pages as the test scripts them.
class ScriptedPlaylists final : public screens::PlaylistTileSource {
 public:
  bool isAvailable() const override { return true; }
  // Each request records its offset and takes the next scripted page, whatever offset was asked
  // for. The test thus decides what comes back and checks afterwards what was requested.
  void requestPlaylistPage(uint64_t offset, std::function<void(screens::PlaylistTilePage)> done) override {
    offsets.push_back(offset);
    screens::PlaylistTilePage page;
    if (!pages.empty()) {
      page = pages.front();
      pages.pop_front();
    } else {
      // Once the script has run out, a request gets a failed page. An unexpected extra request is
      // then visible in the offsets and does not read from an empty queue.
      page.failed = true;
    }
    // The answer arrives later through the main queue, as a service's would, so a test must settle
    // before it looks at the result. The page and the callback are captured by value because this
    // call has returned by then.
    platform::MainQueue::async([done, page] { done(page); });
  }
  static screens::PlaylistTilePage page(int first, int shown, int empty, int64_t total) {
    screens::PlaylistTilePage p;
    for (int i = 0; i < shown; ++i) p.tiles.push_back({"id" + std::to_string(first + i), "List " + std::to_string(first + i), "", "", ""});
    // Playlists without songs get no tile but still count as received. For page(0, 15, 5, 45) that
    // is 15 tiles, id0 to id14, and 20 received, so the paging cannot use the number of tiles as
    // its offset.
    p.received = uint64_t(shown + empty);
    p.total = total;
    return p;
  }
  std::deque<screens::PlaylistTilePage> pages;
  std::vector<uint64_t> offsets;
};

TEST_F(PlaylistList, AStreamingGridSkipsPlaylistsWithoutSongsAndPagesOnPastAnEmptyPage) {
  {
    // Without a service: the grid and the empty list's text, no table.
    auto* screen = open(ViewTypePlaylist, 5);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->collectionView()->isVisible());
    EXPECT_FALSE(screen->tableView()->isVisible());
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  }
  // The test keeps its own share of the source, so it can read the recorded offsets while the
  // screen uses it.
  auto source = std::make_shared<ScriptedPlaylists>();
  // 20 received, 5 without songs; then a page of 20 all without songs; then the last 5.
  source->pages = {ScriptedPlaylists::page(0, 15, 5, 45), ScriptedPlaylists::page(15, 0, 20, 45),
                   ScriptedPlaylists::page(15, 5, 0, 45)};
  // The source is registered before the screen opens, since the screen already has its paging and
  // first page when open() returns.
  screens::registerPlaylistTileSource(5, source);
  auto* screen = open(ViewTypePlaylist, 5);
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(screen->paging(), nullptr);
  EXPECT_EQ(screen->paging()->tiles().size(), 15u);
  EXPECT_EQ(screen->paging()->nextOffset(), 20u) << "the next page starts after every playlist received";
  EXPECT_FALSE(screen->errorLabel()->isVisible());
  // Every tile on the platform's blue.
  for (int row = 0; row < screen->collectionView()->model()->rowCount(); ++row)
    EXPECT_EQ(screen->collectionView()->model()->index(row, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
              QColor(0, 122, 255)) << row;
  // The last tile shows: the next page, which shows nothing, and at once the one after it.
  screen->collectionView()->pager().willDisplay(14, 15);
  librarytest::settle();
  // Only one tile was reported as shown, yet two requests followed. The page at 20 added no tile
  // whose display could ask for more, so the paging itself has to go on to 20 + 20 = 40.
  EXPECT_EQ(source->offsets, (std::vector<uint64_t>{0, 20, 40}));
  EXPECT_EQ(screen->paging()->tiles().size(), 20u);
  // 20 + 20 + 5 reaches the total of 45, which ends the paging, although just 20 tiles are shown.
  EXPECT_EQ(screen->paging()->received(), 45u);
  // All received: however far the grid scrolls, nothing more is asked for.
  screen->collectionView()->pager().willDisplay(19, 20);
  librarytest::settle();
  EXPECT_EQ(source->offsets.size(), 3u);

  screen->didSelectTile(3);
  librarytest::settle();
  // Tiles are numbered from 0 across the pages, so the tile at 3 is id3. Its id is stored for the
  // detail list that is pushed.
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("playListId"), "id3");
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->viewType(), ViewTypeSpotifyPlaylistDetailView);
  // The registration is not tied to this screen, so it is taken back here; otherwise a later test
  // would find a service on source 5.
  screens::registerPlaylistTileSource(5, nullptr);
}

}  // namespace
