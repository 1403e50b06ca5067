// The playlist and song menus and the name entry: which index each button reports, what Cancel
// reports, the play-next entry only with something queued, and when Save is enabled.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "playback/control/ControllerTestSupport.h"
#include "platform/RunLoop.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "shell/list/OvTableViewController.h"
#include "ui/stores/Strings.h"

namespace {

// Gives the dialogs a host window and a play manager, both installed through static or free
// functions and so shared beyond one test object.
class ActionDialogs : public testing::Test {
 protected:
  ActionDialogs() {
    window.resize(375, 667);
    window.show();
    DialogBaseView::setHostWindow(&window);
    shell::installListPlayManager(controller.manager.get());
  }
  // This body runs before window and controller are destroyed, so neither global is left pointing
  // at a dead object.
  ~ActionDialogs() override {
    shell::installListPlayManager(nullptr);
    DialogBaseView::setHostWindow(nullptr);
  }
  QWidget window;
  controltest::Controller controller;
  std::vector<int64_t> reported;
  // The handler appends, so a test that opens several dialogs clears reported in between. It
  // captures this and must not outlive the fixture.
  DialogBaseView::ClickButtonHandler recorder() {
    return [this](DialogBaseView&, int64_t index) { reported.push_back(index); };
  }
};

TEST_F(ActionDialogs, PlaylistMenuReportsEachButtonAndCancelAsZero) {
  // Indexes 0 to 6 cover Cancel and six actions; a fresh menu is opened each time because a click
  // dismisses it.
  for (int64_t index = 0; index <= 6; ++index) {
    reported.clear();
    QPointer<EditPlaylistDialogView> menu = EditPlaylistDialogView::showWithPlaylistName("Road", recorder());
    EXPECT_EQ(menu->oTitleLbl()->text(), ui::Strings::formatIds("IDS_LBL_DIALOG_EDITPLAYLIST_TITLE", {"Road"}));
    menu->button(index)->click();
    EXPECT_EQ(reported, std::vector<int64_t>{index});
    EXPECT_TRUE(menu->isDisimised());
  }
  // A sender that is none of the buttons only closes the menu.
  reported.clear();
  QPointer<EditPlaylistDialogView> menu = EditPlaylistDialogView::showWithPlaylistName("Road", recorder());
  menu->selectCell(nullptr);
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(menu->isDisimised());
}

TEST_F(ActionDialogs, SongMenuReportsActionsNotCancelAndOffersPlayNextOnlyWithAQueue) {
  QPointer<EditSongDialogView> empty = EditSongDialogView::showWithSongName("Intro", false, recorder());
  EXPECT_FALSE(empty->hasInsertRow());
  // Taken while nothing is queued, as the baseline for the taller menu below.
  const int shortHeight = empty->contentsHeight();
  // Unlike the playlist menu, where Cancel reports 0, this one closes without calling the handler.
  empty->button(0)->click();
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(empty->isDisimised());

  auto a = controltest::song("a.flac");
  // Playing one song fills the queue, and that is what makes the play-next row appear in the menus
  // that follow.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {a}, a));
  for (int64_t index = 1; index <= 4; ++index) {
    reported.clear();
    QPointer<EditSongDialogView> menu = EditSongDialogView::showWithSongName("Intro", true, recorder());
    EXPECT_TRUE(menu->hasInsertRow());
    EXPECT_GT(menu->contentsHeight(), shortHeight);
    // With true as the second argument, button 3 offers to remove the favourite; the playlist-song
    // menu below offers to add one.
    EXPECT_EQ(menu->button(3)->text(), ui::Strings::ids("IDS_LBL_DELETE_FAVORITE"));
    menu->button(index)->click();
    EXPECT_EQ(reported, std::vector<int64_t>{index});
  }
  QPointer<EditSongDialogView> member = EditSongDialogView::showWithPlaylistSongName("Intro", recorder());
  EXPECT_EQ(member->button(2)->text(), ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETEPLAYLISTSONG"));
  EXPECT_EQ(member->button(3)->text(), ui::Strings::ids("IDS_LBL_ADD_FAVORITE"));
}

TEST_F(ActionDialogs, NameEntryEnablesSaveForAnyTextAndReportsSaveAndCancel) {
  // A null message falls back to the default text, and with no starting name Save begins disabled.
  QPointer<CreatePlaylistDialogView> fresh = CreatePlaylistDialogView::showWithTitle("New", QString(), recorder());
  EXPECT_FALSE(fresh->oSaveBtn()->isEnabled());
  EXPECT_EQ(fresh->oMessageLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_CREATEPLAYLIST_MASSAGE"));
  // A single space is enough: the text is not trimmed before the check.
  fresh->oTextField()->setText(" ");
  EXPECT_TRUE(fresh->oSaveBtn()->isEnabled());
  fresh->oTextField()->setText("");
  EXPECT_FALSE(fresh->oSaveBtn()->isEnabled());
  fresh->oTextField()->setText("Drive");
  fresh->oSaveBtn()->click();
  EXPECT_EQ(reported, std::vector<int64_t>{1});

  reported.clear();
  // The third argument prefills the name, so Save is enabled without any typing.
  QPointer<CreatePlaylistDialogView> rename =
      CreatePlaylistDialogView::showWithTitle("Rename", "Another name", "Road", recorder());
  EXPECT_TRUE(rename->oSaveBtn()->isEnabled());
  EXPECT_EQ(rename->playlistName(), "Road");
  EXPECT_EQ(rename->oMessageLbl()->text(), "Another name");
  // Cancel does call the handler here, with 0, where Save gave 1.
  rename->oCancelBtn()->click();
  EXPECT_EQ(reported, std::vector<int64_t>{0});
}

}  // namespace
