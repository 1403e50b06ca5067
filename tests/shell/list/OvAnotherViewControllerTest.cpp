// The Others screen: its two sections in normal mode, the empty state in selection modes, and
// which taps open the settings and the tab editor.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "shell/ShellTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvAnotherViewController.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace {

struct Requests : shell::TabContentsNavigationControllerDelegate {
  int settings = 0, editTabs = 0;
  void tabContentsNavigationControllerShowSettings(shell::TabContentsNavigationController&) override { ++settings; }
  void tabContentsNavigationControllerShowEditTabView(shell::TabContentsNavigationController&) override { ++editTabs; }
};

TEST(OthersScreen, NormalModeShowsTheEditTabAndSettingsRows) {
  auto* screen = dynamic_cast<shell::OvAnotherViewController*>(shell::createContentScreen(ViewTypeOthers));
  ASSERT_NE(screen, nullptr);
  Requests requests;
  shell::TabContentsNavigationController stack(screen);
  stack.setDelegate(&requests);
  stack.resize(375, 600);
  stack.show();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
  shelltest::drain();

  EXPECT_TRUE(screen->isHideSearchCell());
  EXPECT_EQ(screen->numberOfSections(), 2);
  EXPECT_EQ(screen->numberOfRows(0), 1);
  EXPECT_EQ(screen->numberOfRows(1), 1);
  EXPECT_EQ(screen->headerTitle(0), ui::Strings::ids("IDS_LBL_OTHER_SECTION_0"));
  EXPECT_EQ(screen->headerTitle(1), ui::Strings::ids("IDS_LBL_OTHER_SECTION_1"));
  EXPECT_EQ(screen->cellData({1, 0}).toMap().value("title").toString(), ui::Strings::ids("IDS_LBL_SETTING_TITLE"));
  EXPECT_FALSE(screen->emptyLabel()->isVisible());

  screen->didSelectRow({0, 0});  // the edit-tab row acts only through its button
  EXPECT_EQ(requests.editTabs, 0);
  ASSERT_NE(screen->editTabButton(), nullptr);
  screen->editTabButton()->click();
  EXPECT_EQ(requests.editTabs, 1);
  screen->didSelectRow({1, 0});
  EXPECT_EQ(requests.settings, 1);
  EXPECT_EQ(requests.editTabs, 1);
}

TEST(OthersScreen, SelectionModesShowOneEmptySection) {
  for (int64_t mode : {VCModeAddSong, VCModeAlarmSong, VCModeQuickLocation}) {
    shell::OvAnotherViewController screen;
    screen.setVcMode(mode);
    screen.resize(375, 600);
    screen.show();
    shelltest::drain();
    EXPECT_EQ(screen.numberOfSections(), 1) << mode;
    EXPECT_EQ(screen.numberOfRows(0), 0) << mode;
    EXPECT_TRUE(screen.emptyLabel()->isVisible()) << mode;
  }
}

}  // namespace
