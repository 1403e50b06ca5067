// The list container's bar buttons: the rules by screen type, mode and content state, and a
// search's Cancel that stops the content's search.
#include <gtest/gtest.h>

#include <QAction>

#include "shell/ShellTestSupport.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/NavigationButtons.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ShellTypes.h"

using shell::NavigationAction;
using A = shell::NavigationAction;

namespace {

// Checks how a bar button is chosen from the screen type, the mode and the state of the content,
// and then that a real container puts the chosen button on its navigation item. The first two
// tests pass plain values to the rule functions and need no widgets. The last test shows a
// container in a navigation stack and goes through the list's own search calls, so its order
// matters: content maker, container, appearance, drained run loop, then the search.
TEST(NavigationButtons, RightButtonRulesInOrder) {
  struct Case {
    int64_t viewType, vcMode;
    bool searching, selected;
    A action;
    const char* title;
    bool enabled;
  };
  // The rows pin precedence as well as results. A music list that is searching gets SearchCancel,
  // while home, add-playlist and streaming detail keep their own action with the same flag set.
  // The two edit-tab rows differ only in the selection, which changes enabled and not the action.
  const Case cases[] = {
      {ViewTypeLibraryView, VCModeAddSong, false, false, A::CompletionCreatePlaylist, "IDS_BTN_COMPLETE", true},
      {ViewTypeLibraryView, VCModeQuickLocation, true, false, A::CompletionEditQuickFunction, "IDS_BTN_COMPLETE", true},
      {ViewTypeLibraryView, VCModeNormal, true, false, A::UpdateHDLibraryAndSort, nullptr, true},  // library wins over search
      {ViewTypeLibraryView, VCModeAlarmSong, false, false, A::UpdateHDLibraryAndSort, nullptr, true},
      {ViewTypeHomeView, VCModeNormal, true, false, A::ShowSetting, nullptr, true},
      // The alarm's song chooser opens on home: Cancel there too, and no way into the settings.
      {ViewTypeHomeView, VCModeAlarmSong, false, false, A::CancelSelectAlermMusic, "IDS_BTN_CANCEL", true},
      {ViewTypeAddPlaylist, VCModeNormal, true, false, A::CompletionAddToPlaylist, "IDS_BTN_COMPLETE", true},
      {ViewTypeEditHDMusicList, VCModeNormal, false, false, A::EditHDSongs, "IDS_BTN_EDIT", false},
      {ViewTypeMusicList, VCModeNormal, true, false, A::SearchCancel, "IDS_BTN_CANCEL", true},
      {ViewTypeMusicList, VCModeAddSong, false, false, A::CompletionCreatePlaylist, "IDS_BTN_COMPLETE", true},
      {ViewTypeMusicList, VCModeAlarmSong, false, false, A::CancelSelectAlermMusic, "IDS_BTN_CANCEL", true},
      {ViewTypeEditTab, VCModeNormal, false, false, A::CompletionEditTab, "IDS_BTN_COMPLETE", false},
      {ViewTypeEditTab, VCModeNormal, false, true, A::CompletionEditTab, "IDS_BTN_COMPLETE", true},
      {ViewTypeSpotifySignin, VCModeNormal, false, false, A::DismissModalVC, "IDS_LBL_CLOSE", true},
      {ViewTypeStreamingDetailView, VCModeNormal, true, false, A::SortStreaming, nullptr, true},
      {ViewTypeMusicList, VCModeNormal, false, false, A::None, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewType << " mode " << c.vcMode);
    // A new state for each row keeps fields the row does not set, such as inSplitView, at their
    // defaults.
    shell::NavigationState state;
    state.viewType = c.viewType;
    state.vcMode = c.vcMode;
    state.searching = c.searching;
    state.contentSelected = c.selected;
    const auto button = shell::rightNavigationButton(state);
    EXPECT_EQ(button.action, c.action);
    // A button without text may have a null title key, and EXPECT_STREQ tells null from "", so
    // both sides are turned into "" first.
    EXPECT_STREQ(button.titleKey ? button.titleKey : "", c.title ? c.title : "");
    EXPECT_EQ(button.enabled, c.enabled);
  }
  // The same sign-in screen gets DismissModalVC in the table above; inside a split view it has no
  // right button.
  shell::NavigationState split;
  split.viewType = ViewTypeSpotifySignin;
  split.inSplitView = true;
  EXPECT_EQ(shell::rightNavigationButton(split).action, A::None);
}

TEST(NavigationButtons, LeftButtonRules) {
  EXPECT_EQ(shell::leftNavigationButton(ViewTypeSettings, 0).action, A::PopViewControllerAnimated);
  EXPECT_EQ(shell::leftNavigationButton(ViewTypeLibraryView, VCModeQuickLocation).action, A::PopViewControllerAnimated);
  EXPECT_EQ(shell::leftNavigationButton(ViewTypeLibraryView, VCModeNormal).action, A::None);
  // The alarm's chooser on its library page: rescan and sort on the right, nothing on the left;
  // its other tabs and every list opened from it carry the Cancel.
  EXPECT_EQ(shell::leftNavigationButton(ViewTypeLibraryView, VCModeAlarmSong).action, A::None);
  EXPECT_EQ(shell::leftNavigationButton(ViewTypeImportList, 0).action, A::PopViewController);
  EXPECT_EQ(shell::leftNavigationButton(ViewTypeAddPlaylist, 0).action, A::DismissModalVC);
  EXPECT_EQ(shell::leftNavigationButton(ViewTypeMusicList, 0).action, A::None);
}

TEST(NavigationButtons, SearchingContentGetsACancelThatStopsTheSearch) {
  // The replaced maker is in place only around the container's constructor, so tests that run
  // later do not inherit it.
  shell::overrideContentScreenMaker(ViewTypeMusicList, [] { return new shell::OvTableViewController; });
  auto* container = new shell::ListContainerViewController(ViewTypeMusicList);
  shell::overrideContentScreenMaker(ViewTypeMusicList, nullptr);
  container->setDeviceType(3);
  shell::TabContentsNavigationController stack(container);
  stack.resize(375, 600);
  stack.show();
  // No presenting host runs the appearance here, so the test does it by hand, then drains queued
  // work before it reads the content.
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  shelltest::drain();
  auto* list = qobject_cast<shell::OvTableViewController*>(container->contentVC());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(container->navigationItem().rightActions.isEmpty());
  ASSERT_NE(list->searchCell(), nullptr);
  // Nothing is drained between this call and the next check, so the container has to put up its
  // button within the call itself.
  list->searchCellDidBeginEditing(*list->searchCell());
  ASSERT_EQ(container->navigationItem().rightActions.size(), 1);
  // The press makes the full round: the action stops the list's search, and the end of the search
  // takes the button away again, also without a drain.
  container->navigationItem().rightActions.front()->trigger();
  EXPECT_FALSE(list->isSearching());
  EXPECT_TRUE(container->navigationItem().rightActions.isEmpty());
}

}  // namespace
