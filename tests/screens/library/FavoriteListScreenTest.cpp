// The favourites list over the fixture library: the marked songs of the imported files in
// title sections; the Music folder and the streaming sources showing only the empty-list
// text whatever was marked, also after a source change; a song un-marked on the list leaving
// it at once (the last one leaving the empty label); a favourite deleted taking its file; no
// song menu while songs are being chosen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "library/build/DocumentDataManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/NotificationCenter.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/library/OvFavoriteListViewController.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "screens/library/StreamingSongPaging.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using screens::OvFavoriteListViewController;
using songlisttest::pathOf;
using songlisttest::rowTitles;

namespace {

namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

// A service's saved songs, counting what is asked of it.
struct FavoriteCountingSongs final : screens::StreamingSongSource {
  // Reports the service as available, so that a count of zero cannot be put down to a screen
  // skipping an unavailable service.
  bool isAvailable() const override { return true; }
  // Only counts: the callback is never called, so no page of songs ever arrives.
  void requestSongPage(uint64_t, std::function<void(screens::StreamingSongPage)>) override { ++requests; }
  int requests = 0;
};

class FavoriteList : public songlisttest::ListScreenTest {
 protected:
  // Every test starts with two favourites among the imported files. Thaw is marked before Low
  // Tide, the reverse of title order, so a list in marking order would show up in the row checks.
  FavoriteList() {
    for (const char* title : {"Thaw", "Low Tide"})
      fixture.documentsLibrary->reloadWithDatas({(fixture.documents / stored(title).substr(1)).string()}, true);
    librarytest::settle();
  }
  // The new screen replaces the one held in shown, so a pointer from an earlier call must not be
  // used afterwards. The result is null if another kind of screen was built, which is why the
  // tests assert it first.
  OvFavoriteListViewController* open(int64_t source, int64_t vcMode = VCModeNormal) {
    shown = show(ViewTypeFavorite, source, BaseMediaQueryFilter::filter(), nullptr, vcMode);
    return qobject_cast<OvFavoriteListViewController*>(shown.container->contentVC());
  }
  // Opens the song's menu through the row's first edit action and clicks the button numbered
  // entry: 2 deletes, 3 un-marks. The row is looked up by title on each call, since rows move when
  // a song leaves. A failed ASSERT here returns from this helper only, not from the test that
  // called it.
  void songMenu(OvFavoriteListViewController& screen, const std::string& title, int64_t entry) {
    screen.commitEditAction(pathOf(screen, title), 0);
    auto* menu = songlisttest::openDialog<EditSongDialogView>();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->button(entry), nullptr);
    menu->button(entry)->click();
    librarytest::settle();
  }
  // Reaches the open screen through the notification alone, so the same screen object has to
  // change its contents.
  static void postSource(int64_t source) {
    platform::NotificationCenter::defaultCenter().post(
        upperTabChanged, nullptr, {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(source)}});
    librarytest::settle();
  }
};

// Source 1 is the imported files, 0 the Music folder, 5 and 6 the streaming services. Just source
// 1 gets past the continue to the row and playback checks.
TEST_F(FavoriteList, OnlyTheImportedFilesListTheirFavourites) {
  const struct {
    int64_t source;
    bool errorLabel;
  } cases[] = {{1, false}, {0, true}, {5, true}, {6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto* screen = open(c.source);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->errorLabel(), nullptr);
    EXPECT_EQ(screen->errorLabel()->isVisible(), c.errorLabel);
    EXPECT_EQ(screen->tableView()->isVisible(), !c.errorLabel);
    if (c.errorLabel) {
      EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
      continue;
    }
    EXPECT_EQ(rowTitles(*screen), (Titles{"Low Tide", "Thaw"}));
    // The first title section is number 1, not 0; it holds Low Tide.
    EXPECT_EQ(screen->headerTitle(1), QStringLiteral("L")) << "title sections";
    EXPECT_EQ(screen->editActions(pathOf(*screen, "Thaw")).size(), 1u);
    // The play mode is set before the tap so that the play list checked below is built in a known
    // mode.
    controller->setPrefPlayMode(MusicPlayModeNormal);
    screen->didSelectRow(pathOf(*screen, "Thaw"));
    librarytest::settle();
    // Tapping one row queues the whole list, here two songs out of the library's six, and selects
    // the tapped one.
    EXPECT_EQ(controller->playListCount(), 2u) << "the favourites only";
    EXPECT_EQ(controller->selectedMediaItem()->title(), "Thaw");
  }
}

TEST_F(FavoriteList, ASourceChangeShowsTheErrorLabelOrTheNewSourcesList) {
  // The screen is opened once and then switched away and back, so the label has to be hidden again
  // as well as shown.
  auto* screen = open(1);
  ASSERT_NE(screen, nullptr);
  postSource(0);
  EXPECT_TRUE(screen->errorLabel()->isVisible());
  EXPECT_FALSE(screen->tableView()->isVisible());
  postSource(1);
  EXPECT_FALSE(screen->errorLabel()->isVisible());
  EXPECT_EQ(rowTitles(*screen), (Titles{"Low Tide", "Thaw"}));

  // Opened on the Music folder, then switched: the imported files' favourites, not an empty list.
  screen = open(0);
  postSource(1);
  EXPECT_EQ(rowTitles(*screen), (Titles{"Low Tide", "Thaw"}));
}

// The services keep no favourites here: opened on one, or switched to one, the screen shows its
// text and asks the service for nothing.
TEST_F(FavoriteList, AServiceSourceAsksTheServiceForNothing) {
  // One object stands in for both services, so its single counter covers all the steps below.
  auto songs = std::make_shared<FavoriteCountingSongs>();
  // The services' own sources come back after the test.
  const auto spotify = screens::streamingSongSource(5), appleMusic = screens::streamingSongSource(6);
  // The registry outlives this test, so both sources are read above before they are replaced here.
  for (int64_t service : {5, 6}) screens::registerStreamingSongSource(service, songs);
  for (int64_t service : {5, 6}) {
    SCOPED_TRACE(service);
    auto* screen = open(service);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    // Starts again from a source that does list favourites, so the switch has a filled table to
    // replace with the text.
    screen = open(1);
    postSource(service);
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  }
  // Zero covers four situations: each of the two services opened directly and switched to.
  EXPECT_EQ(songs->requests, 0);
  screens::registerStreamingSongSource(5, spotify);
  screens::registerStreamingSongSource(6, appleMusic);
}

TEST_F(FavoriteList, UnmarkingLeavesTheListAtOnceAndTheLastLeavesItEmpty) {
  auto* screen = open(1);
  ASSERT_NE(screen, nullptr);
  // The list is read straight after the menu click, with no reopening or source change, so the
  // screen must drop the row by itself.
  songMenu(*screen, "Thaw", 3);
  EXPECT_EQ(rowTitles(*screen), (Titles{"Low Tide"}));
  songMenu(*screen, "Low Tide", 3);
  EXPECT_TRUE(rowTitles(*screen).empty());
  // Two different labels: emptyLabel is for a source that can have favourites but has none left,
  // errorLabel for the sources that never list them.
  EXPECT_TRUE(screen->emptyLabel()->isVisible());
  EXPECT_FALSE(screen->errorLabel()->isVisible());
}

TEST_F(FavoriteList, DeletingAFavouriteDeletesTheFile) {
  auto* screen = open(1);
  ASSERT_NE(screen, nullptr);
  // Entry 2 leads to a confirmation dialog, and the file is checked after its delete button is
  // clicked.
  songMenu(*screen, "Thaw", 2);
  auto* ask = songlisttest::openDialog<OKCancelDialogView>();
  ASSERT_NE(ask, nullptr);
  ask->oDeleteBtn()->click();
  librarytest::settle();
  // The disk and the list are checked separately, since a row could vanish while its file stayed.
  EXPECT_FALSE(fs::exists(fixture.documents / stored("Thaw").substr(1)));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Low Tide"}));
}

TEST_F(FavoriteList, ChoosingSongsTicksThemAndOffersNoSongMenu) {
  const int64_t id = makePlaylist("Pick", {stored("Low Tide")});
  // The edit session has to be open before the screen is shown in choosing mode, as the ticks
  // reflect the playlist being edited.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = open(1, VCModeAddSong);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->editActions(pathOf(*screen, "Thaw")).empty());
  screen->didSelectRow(pathOf(*screen, "Thaw"));
  // Low Tide is already in the playlist, so this tap must change nothing; a toggle would drop it
  // and a plain add would list it twice.
  screen->didSelectRow(pathOf(*screen, "Low Tide"));
  librarytest::settle();
  const auto thaw = screen->cellData(pathOf(*screen, "Thaw")).value<mediacell::SongCellData>();
  const auto lowTide = screen->cellData(pathOf(*screen, "Low Tide")).value<mediacell::SongCellData>();
  EXPECT_TRUE(thaw.checkBox && thaw.checkOn);
  EXPECT_TRUE(lowTide.checkOn && !lowTide.checkEnabled) << "already a member: neither ticked nor unticked";
  // In choosing mode a tap selects a song and must not queue it for playback.
  EXPECT_EQ(controller->playListCount(), 0u);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  // The existing member keeps its place and the chosen song follows: Low Tide, then Thaw, each
  // once.
  EXPECT_EQ(memberPaths(id), (Titles{stored("Low Tide"), stored("Thaw")}));
}

}  // namespace
