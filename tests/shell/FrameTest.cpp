/*
 * Drives the tabbed shell through its public surface and checks where the user ends up. A fixture
 * installs the frame in a presentation host. The tests then act through tab buttons, shortcuts,
 * notifications or direct calls, and compare stack depths, top containers, stored defaults and
 * recorded posts. Whatever the opening depends on, such as stored defaults, service counts and
 * screen or query makers, has to be set before build(). Work that the shell defers is let through
 * with shelltest::drain() before results are read. Maker overrides, the language, the wide layout,
 * the dialog host window and swapped services live outside the fixture, so the tests that change
 * them put them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <cstdlib>
#include <memory>

#include "ShellTestSupport.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/FormFactor.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/ImageStore.h"

using shell::ListContainerViewController;
using shell::TopTabViewController;

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The scope is declared before the host, so the services exist before any frame is built and are
// still there when the frame is torn down.
struct FrameFixture : ::testing::Test {
  shelltest::ServicesScope scope;
  std::unique_ptr<ui::PresentationHost> host;
  // Borrowed from the frame inside the host. It dangles once host is reset, until the next build()
  // sets it again.
  TopTabViewController* tabs = nullptr;

  // May run more than once in a test. Callers that loop reset the host first, because the
  // assignment below would otherwise create the new host while the old one still exists.
  void build() {
    host = std::make_unique<ui::PresentationHost>();
    host->resize(375, 667);
    // Qt reports a child widget as visible only while its ancestors are shown, so the isVisible()
    // checks need the host on screen.
    host->show();
    tabs = shell::ShellFrame::install(host.get());
    // Nothing contains the host here, so the fixture itself brackets the host's appearance. The
    // visibility checks in the tests start from this appeared state.
    host->beginAppearanceTransition(true, false);
    host->endAppearanceTransition();
    shelltest::drain();
  }
  // The host goes first and the drain second, so that anything its destruction leaves queued still
  // runs while the scope's services are alive.
  void TearDown() override {
    host.reset();
    shelltest::drain();
  }
  // The outermost stack, with the tabs at its bottom. A count of 1 means nothing covers them; a
  // source stack or the now-playing screen makes it 2.
  ui::NavStack* root() const { return qobject_cast<ui::NavStack*>(host->root()); }
  // Finds the tab's stack by its tag. Null means either that the tab has not been opened yet,
  // since stacks are built on first use, or that its top screen is not a list container.
  ListContainerViewController* topContainer(int64_t tab) const {
    for (auto* nc : tabs->viewControllers())
      if (nc->tag() == tab) return dynamic_cast<ListContainerViewController*>(nc->topScreen());
    return nullptr;
  }
  // A container as a list screen opens it: the next type, pushed on the tab's stack.
  ListContainerViewController* pushList(int64_t tab, int64_t viewType) {
    // The stack takes the container over and deletes it after a pop, so callers may use the
    // returned pointer only while the container stays on the stack; a QPointer is needed to look
    // at it later.
    auto* container = new ListContainerViewController(viewType);
    container->setHeaderTitle(QStringLiteral("Pushed"));
    // Pushed without animation, so the new depth can be checked at once.
    tabs->viewControllerFromTabType(tab)->push(container, false);
    return container;
  }
};

}  // namespace

TEST_F(FrameFixture, OpensOnTheHomeTabInTheNormalModeWhateverTabWasStored) {
  // A value other than the home tab's 0 goes in first; reading 0 after build() then proves that
  // opening rewrote the key.
  defaults().setInteger(2, kSelectedTabTypeKey);
  build();
  EXPECT_EQ(tabs->selectedTabType(), TabTypeHome);
  // The fallback of -1 tells a missing key from a stored 0, which is a valid tab.
  EXPECT_EQ(defaults().integerForKey(kSelectedTabTypeKey, -1), 0) << "the stored tab follows what shows";
  ASSERT_EQ(tabs->viewControllers().size(), 1u) << "tab stacks are built on first use";
  auto* home = topContainer(TabTypeHome);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->viewType(), ViewTypeHomeView);
  EXPECT_EQ(home->headerTitle(), "Home");
  EXPECT_TRUE(home->isVisible());
  EXPECT_TRUE(home->contentVC()->isVisibleScreen());
  EXPECT_TRUE(tabs->itemButton(TabTypeHome)->isChecked());
  EXPECT_EQ(tabs->itemButton(TabTypeHome)->property("imageName").toString(), "btn_home_on.png");
  EXPECT_EQ(tabs->itemButton(TabTypeLibrary)->property("imageName").toString(), "btn_library_off.png");
  // No quick holders were set up in the services for this test, so every holder stays hidden.
  for (int k = 0; k < TopTabViewController::kQuickButtonCount; ++k) EXPECT_TRUE(tabs->quickHolder(k)->isHidden());
}

TEST_F(FrameFixture, TabButtonsSwitchStacksAndTellTheScreens) {
  // Source 1 is stored before the switch so that the value carried by the first post can be traced
  // back to this key.
  defaults().setInteger(1, kLibrarySelectedDeviceTypeKey);
  build();
  // Created after build(), so the posts made while opening are not recorded. Each recorded value
  // is taken from the user info under the given keys.
  shelltest::PostRecorder recorder({upperTabChanged, BottomTabChanged},
                                   {DeviceTabSelectDeviceTypeUserInfoKey, ChangeTabUserInfoKey});
  tabs->itemButton(TabTypeLibrary)->click();
  EXPECT_EQ(tabs->selectedTabType(), TabTypeLibrary);
  EXPECT_EQ(defaults().integerForKey(kSelectedTabTypeKey, -1), 1);
  // The order matters: the source is announced first and the tab second. Both values happen to be
  // 1 here, so the names tell the posts apart.
  ASSERT_EQ(recorder.posts.size(), 2u);
  EXPECT_EQ(recorder.posts[0].name, upperTabChanged);
  EXPECT_EQ(recorder.posts[0].value, 1) << "the library tab's stored source";
  EXPECT_EQ(recorder.posts[1].name, BottomTabChanged);
  EXPECT_EQ(recorder.posts[1].value, 1);
  auto* library = topContainer(TabTypeLibrary);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->viewType(), ViewTypeLibraryView);
  EXPECT_EQ(library->deviceType(), 1);
  EXPECT_TRUE(library->isVisible());
  // The home container is still found on its stack. Switching tabs hides a stack without removing
  // it.
  EXPECT_FALSE(topContainer(TabTypeHome)->isVisible()) << "the home stack disappeared";
  EXPECT_FALSE(library->isTopDeviceTabHidden());
  EXPECT_EQ(library->topDeviceTabView()->tabType(), TabTypeLibrary);
  EXPECT_FALSE(tabs->itemButton(TabTypeHome)->isChecked());
  tabs->itemButton(TabTypeHome)->click();
  EXPECT_EQ(tabs->viewControllers().size(), 2u) << "stacks are kept";
  EXPECT_TRUE(topContainer(TabTypeHome)->isVisible());
}

namespace {

// Stands in for the home list and counts scroll requests through a counter that belongs to the
// test, so the count can be read without reaching into the screen.
class ScrollingHome : public shell::PlaceholderContentScreen {
 public:
  explicit ScrollingHome(int* scrolls) : shell::PlaceholderContentScreen(QStringLiteral("Home")), scrolls_(scrolls) {}
  void scrollToTop() override { ++*scrolls_; }

 private:
  int* scrolls_;
};

}  // namespace

TEST_F(FrameFixture, ReselectingATabPopsToItsRootAndScrollsTheHomeList) {
  int scrolls = 0;
  // The maker has to be in place before build(), because the home container and its content are
  // created while the frame opens.
  shell::overrideContentScreenMaker(ViewTypeHomeView, [&scrolls] { return new ScrollingHome(&scrolls); });
  build();
  tabs->itemButton(TabTypeHome)->click();
  EXPECT_EQ(scrolls, 1) << "the home screen at the top scrolls up";
  auto* stack = tabs->viewControllerFromTabType(TabTypeHome);
  // Held weakly, so the test can see that the popped container was really deleted and not just
  // taken off the stack.
  QPointer<ListContainerViewController> pushed = pushList(TabTypeHome, ViewTypeAlbumList);
  pushList(TabTypeHome, ViewTypeAlbumMusicList);
  // The home root plus the two pushed lists.
  ASSERT_EQ(stack->count(), 3u);
  // With lists above the root, a re-select pops from 3 to 1 and does not scroll as well, so the
  // counter stays at 1.
  tabs->itemButton(TabTypeHome)->click();
  shelltest::drain();
  EXPECT_EQ(stack->count(), 1u);
  EXPECT_TRUE(pushed.isNull());
  EXPECT_EQ(scrolls, 1) << "only when the home screen is on top";

  tabs->itemButton(TabTypeLibrary)->click();
  auto* library = tabs->viewControllerFromTabType(TabTypeLibrary);
  pushList(TabTypeLibrary, ViewTypeAlbumList);
  // Home was not the selected tab at this point, so this click is a switch. The library stack
  // keeps its pushed list while hidden.
  tabs->itemButton(TabTypeHome)->click();
  EXPECT_EQ(library->count(), 2u) << "leaving a tab keeps its stack";
  // This click also changes the selection and so leaves the depth at 2. The next one finds the
  // library already selected and pops it to 1.
  tabs->itemButton(TabTypeLibrary)->click();
  EXPECT_EQ(library->count(), 2u) << "switching back is no re-select";
  tabs->itemButton(TabTypeLibrary)->click();
  shelltest::drain();
  EXPECT_EQ(library->count(), 1u);
  // An empty maker takes the override away; it is registered outside the fixture and would
  // otherwise reach later tests.
  shell::overrideContentScreenMaker(ViewTypeHomeView, {});
}

TEST_F(FrameFixture, PickerOpensOnTheLibraryTabWithTheOthersInert) {
  // Source 0 is stored so that the picker's own choice of source 1 can be told from the stored
  // one.
  defaults().setInteger(0, kLibrarySelectedDeviceTypeKey);
  build();
  tabs->itemButton(TabTypeLibrary)->click();  // the picker opens over the library tab
  for (int64_t mode : {VCModeAddSong, VCModeQuickLocation}) {
    // The picker goes to the navigation controller and that to the host; dismissing at the end of
    // the round disposes of both before the next mode is tried.
    auto* picker = new TopTabViewController(mode);
    auto* nc = new shell::RotateNavigationController(picker);
    host->present(nc, false);
    EXPECT_EQ(picker->selectedTabType(), TabTypeLibrary) << mode;
    for (int64_t tab : {TabTypeHome, TabTypeExternalStorage}) {
      QPushButton* b = picker->itemButton(tab);
      EXPECT_FALSE(b->isEnabled()) << mode;
      // The dimming is a graphics effect on the button, not a different image, so the opacity is
      // read from the effect.
      auto* effect = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
      ASSERT_NE(effect, nullptr);
      EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
    }
    EXPECT_TRUE(picker->itemButton(TabTypeLibrary)->isEnabled());
    auto* library = dynamic_cast<ListContainerViewController*>(picker->currentStack()->topScreen());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->deviceType(), 1) << "the picker works on the imported library";
    EXPECT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 0)
        << "opening the picker leaves the library tab's stored source alone";
    // A source chosen in the picker is the tab's stored source, as every other choice; and the
    // picker's selector takes the stored source when its tab is announced again.
    ASSERT_NE(library->topDeviceTabView(), nullptr);
    library->topDeviceTabView()->button(0)->click();
    EXPECT_EQ(library->topDeviceTabView()->selectedDeviceType(), 0) << mode;
    library->topDeviceTabView()->button(1)->click();
    EXPECT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 1) << mode;
    // The selector shows 1 while the key now says 0, so a return to 0 after the post can only come
    // from rereading the key. It also leaves 0 stored for the next mode, whose opening check
    // expects that.
    defaults().setInteger(0, kLibrarySelectedDeviceTypeKey);
    platform::NotificationCenter::defaultCenter().post(BottomTabChanged, nullptr,
                                                       {{ChangeTabUserInfoKey, platform::Value(TabTypeLibrary)}});
    EXPECT_EQ(library->topDeviceTabView()->selectedDeviceType(), 0) << mode;
    // Qt ignores click() on a disabled button, so the picker stays on the library tab.
    picker->itemButton(TabTypeHome)->click();
    EXPECT_EQ(picker->selectedTabType(), TabTypeLibrary);
    for (int k = 0; k < TopTabViewController::kQuickButtonCount; ++k) EXPECT_TRUE(picker->quickHolder(k)->isHidden());
    host->dismiss(false);
    shelltest::drain();
  }
}

TEST_F(FrameFixture, QuickButtonsShowPerHolderItemAndActOnlyWithinThem) {
  // Set before build(), which decides which holders are shown. With 2 items, indexes 0 and 1 are
  // visible and index 2 is hidden.
  scope.services.quickHolders = 2;
  build();
  EXPECT_FALSE(tabs->quickHolder(0)->isHidden());
  EXPECT_FALSE(tabs->quickHolder(1)->isHidden());
  EXPECT_TRUE(tabs->quickHolder(2)->isHidden());
  tabs->quickButton(1)->click();
  // Called directly because the hidden button for index 2 cannot stand for a user's click. The
  // recorded actions hold only the 1 from the line above, so the index is checked in the action as
  // well as in the display.
  tabs->quickAction(2);  // beyond the holder items
  EXPECT_EQ(scope.services.quickActions, (std::vector<size_t>{1}));
}

// Sources browsed as a tree get a stack of their own on the root, over the tabs, and at most one
// of them is there at a time. The depth therefore moves between 1 and 2 however many sources are
// chosen in a row.
TEST_F(FrameFixture, CoveringStacksForTreeSources) {
  scope.services.servers = 1;
  build();
  shelltest::PostRecorder recorder({upperTabChanged, DeviceTabDidSelectDeviceTypeNotification},
                                   {DeviceTabSelectDeviceTypeUserInfoKey});
  tabs->didSelectDeviceType(DeviceTypeNAS);
  ASSERT_EQ(root()->count(), 2u);
  auto* nas = tabs->topNASVC();
  ASSERT_NE(nas, nullptr);
  EXPECT_EQ(root()->topScreen(), nas);
  EXPECT_EQ(nas->navigationItem().title, "Network Library");
  // The covering screen wraps an inner stack, nc(), whose bottom is the list of devices; the root
  // stack sees the wrapper alone.
  auto* nasList = dynamic_cast<ListContainerViewController*>(nas->nc()->topScreen());
  ASSERT_NE(nasList, nullptr);
  EXPECT_EQ(nasList->viewType(), ViewTypeNASDeviceList);
  EXPECT_EQ(nasList->deviceType(), DeviceTypeNAS);

  // Choosing it again pops its own stack to the root.
  nas->nc()->push(new ListContainerViewController(ViewTypeNASDeviceObjectList), false);
  // The inner stack is 2 deep after the push. Choosing the source already shown brings it back to
  // 1 and adds nothing to the root.
  tabs->didSelectDeviceType(DeviceTypeNAS);
  shelltest::drain();
  EXPECT_EQ(nas->contentsStackCount(), 1u);
  EXPECT_EQ(root()->count(), 2u);

  // The external storage while the media servers show: that stack leaves first.
  tabs->didSelectDeviceType(DeviceTypeStorage);
  shelltest::drain();
  // Still 2, not 3: the network stack was removed before the storage stack was pushed.
  ASSERT_EQ(root()->count(), 2u);
  EXPECT_EQ(root()->topScreen(), tabs->topStorageVC());
  EXPECT_EQ(tabs->topStorageVC()->navigationItem().title, "SD Card");

  // The Wi-Fi storage opens its session first.
  tabs->didSelectDeviceType(DeviceTypeWirelessStorage);
  shelltest::drain();
  // The count of opens shows that the session was asked for exactly once on the way to showing the
  // stack.
  EXPECT_EQ(scope.services.wirelessOpens, 1);
  EXPECT_EQ(root()->topScreen(), tabs->topWirelessStorageVC());

  // A list source only tells the lists.
  recorder.posts.clear();
  tabs->didSelectDeviceType(DeviceTypeDocument);
  shelltest::drain();
  EXPECT_EQ(root()->count(), 1u) << "a covering stack of another source leaves";
  // The recorder also listens for DeviceTabDidSelectDeviceTypeNotification. One post in all means
  // that choosing a list source does not send it.
  ASSERT_EQ(recorder.posts.size(), 1u);
  EXPECT_EQ(recorder.posts[0].name, upperTabChanged);
  EXPECT_EQ(recorder.posts[0].value, 1);
}

// A change notification alone removes nothing. The stack goes when the server count read at that
// moment is zero, and the frame then falls back to source 0.
TEST_F(FrameFixture, TheLastMediaServerVanishingRemovesItsStack) {
  scope.services.servers = 1;
  build();
  tabs->didSelectDeviceType(DeviceTypeNAS);
  ASSERT_EQ(root()->count(), 2u);
  shelltest::PostRecorder recorder({upperTabChanged, DeviceTabDidSelectDeviceTypeNotification},
                                   {DeviceTabSelectDeviceTypeUserInfoKey});
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post("UPnPContentDirectoryDeviceDidChangeNotification");
  EXPECT_EQ(root()->count(), 2u) << "a server is still there";
  scope.services.servers = 0;
  center.post("UPnPContentDirectoryDeviceDidChangeNotification");
  shelltest::drain();
  EXPECT_EQ(root()->count(), 1u);
  // Both posts carry the fallback source 0, with upperTabChanged ahead of the other.
  ASSERT_EQ(recorder.names(), (std::vector<std::string>{upperTabChanged, DeviceTabDidSelectDeviceTypeNotification}));
  EXPECT_EQ(recorder.posts[0].value, 0);
  EXPECT_EQ(recorder.posts[1].value, 0);
  EXPECT_EQ(tabs->deviceType(), 0);
  // The storage disconnect removes the storage stack the same way; one not shown is left alone.
  tabs->didSelectDeviceType(DeviceTypeStorage);
  center.post("OvFileManagerDidDisconnectExternalStorageNotification");
  shelltest::drain();
  EXPECT_EQ(root()->count(), 1u);
  recorder.posts.clear();
  // No Wi-Fi storage stack is up, so the notification must not cause a fallback; the absence of
  // posts shows that the selection was not announced again.
  center.post("OvFileManagerDidDisappearWirelessStorageNotification");
  EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(FrameFixture, NowPlayingIsPushedOnce) {
  build();
  // One request comes through a tab's stack and the next straight from the tabs. Both lead to the
  // same root, where the second finds the screen already on top, so the depth is 2 and not 3.
  tabs->viewControllerFromTabType(TabTypeHome)->showMusicView();
  tabs->showMusicView();
  ASSERT_EQ(root()->count(), 2u);
  EXPECT_EQ(root()->topScreen()->objectName(), "MusicViewController");
  EXPECT_EQ(root()->topScreen()->y(), 0) << "the move-in ends in place";
}

// Builds up every kind of layer at once, namely a pushed list, the now-playing screen, two
// presentations and a screen inside the upper one, then checks that each Back removes exactly one
// of them.
TEST_F(FrameFixture, NestedPresentationsAndBackUnwindInOrder) {
  build();
  pushList(TabTypeHome, ViewTypeAlbumList);
  tabs->showMusicView();
  bool presented = false;
  // The first settings are asked for through the tab's stack and the second through the tabs while
  // the first are up, which gives two presentations on top of each other.
  tabs->viewControllerFromTabType(TabTypeHome)->showSetting();
  tabs->showSettingViewCompletion([&presented] { presented = true; });
  shelltest::drain();
  EXPECT_TRUE(presented);
  ASSERT_EQ(host->presented().size(), 2u) << "a presentation can present again";
  auto* split = qobject_cast<shell::SplitViewController*>(host->presented().back());
  ASSERT_NE(split, nullptr);
  // The split opens folded here, so its settings list and anything pushed on it sit in the primary
  // stack.
  ui::NavStack* settings = split->primary();
  auto* settingsList = dynamic_cast<ListContainerViewController*>(settings->topScreen());
  ASSERT_NE(settingsList, nullptr);
  EXPECT_EQ(settingsList->viewType(), ViewTypeSettings);
  EXPECT_EQ(settingsList->headerTitle(), "Settings");
  settings->push(new ListContainerViewController(ViewTypeSettingsPlayback), false);
  EXPECT_TRUE(settings->topScreen()->isVisibleScreen());
  EXPECT_FALSE(tabs->isVisibleScreen());

  // The expected state after one Back. The fields run from the topmost layer down to the home
  // tab's stack.
  struct Step {
    size_t presented;
    size_t settingsDepth;  // of the topmost presentation, 0 when none
    size_t root;
    size_t home;
  };
  // The start is 2 presentations, settings depth 2, root 2, home 2. The first Back pops the
  // playback settings, the next two dismiss a presentation each, the fourth pops now playing from
  // the root and the fifth pops the album list from the home tab.
  const Step steps[] = {{2, 1, 2, 2}, {1, 1, 2, 2}, {0, 0, 2, 2}, {0, 0, 1, 2}, {0, 0, 1, 1}};
  for (const Step& s : steps) {
    ASSERT_TRUE(shell::ShellFrame::goBack(host.get()));
    shelltest::drain();
    EXPECT_EQ(host->presented().size(), s.presented);
    // The top presentation can be looked at only while there is one; at 0 the step's settings
    // depth has no meaning.
    if (s.presented) {
      auto* top = qobject_cast<shell::SplitViewController*>(host->presented().back());
      ASSERT_NE(top, nullptr);
      EXPECT_EQ(top->primary()->count(), s.settingsDepth);
    }
    EXPECT_EQ(root()->count(), s.root);
    EXPECT_EQ(tabs->viewControllerFromTabType(TabTypeHome)->count(), s.home);
  }
  EXPECT_FALSE(shell::ShellFrame::goBack(host.get())) << "nothing left to go back from";
  EXPECT_TRUE(tabs->isVisibleScreen());
  EXPECT_TRUE(topContainer(TabTypeHome)->isVisible());
}

TEST_F(FrameFixture, TabEditorChangeRebuildsTheTabs) {
  build();
  // Leaves home as the first stack built and the library as the selected one, so the test can tell
  // what is dropped from what is opened again.
  tabs->itemButton(TabTypeLibrary)->click();
  tabs->viewControllerFromTabType(TabTypeLibrary)->showEditTabView();
  ASSERT_EQ(host->presented().size(), 1u);
  auto* editorStack = qobject_cast<ui::NavStack*>(host->presented().back());
  auto* editor = dynamic_cast<ListContainerViewController*>(editorStack->topScreen());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->viewType(), ViewTypeEditTab);
  // The tabs must be the editor's delegate, since the change is reported through it below.
  ASSERT_EQ(editor->delegate(), tabs);
  // Weak, because the rebuild deletes this stack, and a null pointer after the drain is the proof.
  QPointer<shell::TabContentsNavigationController> firstBuilt = tabs->viewControllers().front();
  // Reports the change by hand in place of an edit in the editor. The tabs answer by dismissing
  // the editor, dropping their stacks and opening the selected tab again.
  editor->delegate()->listContainerViewControllerDidChangeTabs(*editor);
  shelltest::drain();
  EXPECT_TRUE(host->presented().empty()) << "the editor is dismissed";
  EXPECT_TRUE(firstBuilt.isNull()) << "the first stack is dropped";
  EXPECT_EQ(tabs->selectedTabType(), TabTypeLibrary);
  ASSERT_NE(tabs->currentStack(), nullptr);
  EXPECT_TRUE(tabs->currentStack()->isVisibleScreen());
}

// The library tab at start-up opens on the music folder whatever the last run left and whichever
// source holds songs.
TEST_F(FrameFixture, LibraryTabOpensOnTheMusicFolderAtEveryLaunch) {
  struct Case {
    uint64_t musicFolderSongs;
    uint64_t importedSongs;
    int64_t stored;  // the source left from the last run
    int64_t opens;
  };
  // The expected source is 0 in every row. The third is the hardest: the folder is empty, 5
  // imported songs exist and source 1 was stored, yet the tab opens on 0. The last has no songs
  // anywhere.
  const Case cases[] = {{3, 0, 1, 0}, {3, 5, 1, 0}, {0, 5, 1, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    // The makers refer to the row in the array, which outlives the loop, and each round registers
    // them anew with its own row.
    shell::registerMediaQueryMaker(0, [&c] { return std::make_unique<shelltest::FixedSongsQuery>(c.musicFolderSongs); });
    shell::registerMediaQueryMaker(1, [&c] { return std::make_unique<shelltest::FixedSongsQuery>(c.importedSongs); });
    defaults().setInteger(c.stored, kLibrarySelectedDeviceTypeKey);
    defaults().setInteger(1, kSelectedTabTypeKey);
    // Has to run after the leftover source is stored and before the library tab is opened, since
    // the new container takes its source from the stored value.
    EXPECT_EQ(shell::resetLibrarySourceAtLaunch(), c.opens);
    build();
    tabs->itemButton(TabTypeLibrary)->click();
    auto* library = topContainer(TabTypeLibrary);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->deviceType(), c.opens) << c.musicFolderSongs << " / " << c.importedSongs;
    EXPECT_EQ(library->contentVC()->deviceType(), c.opens);
    EXPECT_EQ(library->topDeviceTabView()->selectedDeviceType(), c.opens);
    // With an empty folder there is nothing to load, so the query is tried only in the first two
    // rows. It checks that the source shown really resolves to the folder's songs.
    if (c.musicFolderSongs > 0) {
      auto query = shell::mediaQueryForDeviceType(library->deviceType());
      ASSERT_TRUE(query->loadSongsWithFilter(BaseMediaQueryFilter()));
      EXPECT_GT(query->mediaItemCount(), 0u);
    }
    // The frame of this round goes before the next build(), so two frames never exist side by
    // side.
    host.reset();
    shelltest::drain();
  }
  // Empty makers end the overrides, which point into this test's local array.
  shell::registerMediaQueryMaker(0, {});
  shell::registerMediaQueryMaker(1, {});
}

TEST_F(FrameFixture, KeysPickTabsAndGoBack) {
  build();
  // A bare window apart from the host, which receives the shortcuts as its children. It is
  // destroyed when the test body ends, before TearDown() destroys the tabs the shortcuts act on.
  QWidget window;
  shell::ShellFrame::installKeys(&window, host.get(), tabs);
  // The name alone is not enough: two shortcuts share oBackKey, one for Alt+Left and one for
  // Escape, so the key sequence has to match too.
  auto shortcut = [&window](const char* name, const QKeySequence& keys) -> QShortcut* {
    for (QShortcut* s : window.findChildren<QShortcut*>(QString::fromLatin1(name)))
      if (s->key() == keys) return s;
    return nullptr;
  };
  // The names count from 0 and the keys from 1, so oTabKey1 belongs to Alt+2.
  QShortcut* library = shortcut("oTabKey1", QKeySequence(Qt::ALT | Qt::Key_2));
  QShortcut* external = shortcut("oTabKey2", QKeySequence(Qt::ALT | Qt::Key_3));
  QShortcut* back = shortcut("oBackKey", QKeySequence(Qt::ALT | Qt::Key_Left));
  QShortcut* escape = shortcut("oBackKey", QKeySequence(Qt::Key_Escape));
  ASSERT_TRUE(library && external && back && escape);
  ASSERT_NE(shortcut("oTabKey0", QKeySequence(Qt::ALT | Qt::Key_1)), nullptr);

  // The signal is emitted directly, so the test depends neither on keyboard focus nor on the
  // window being active.
  emit library->activated();
  EXPECT_EQ(tabs->selectedTabType(), TabTypeLibrary);
  pushList(TabTypeLibrary, ViewTypeAlbumList);
  emit back->activated();
  shelltest::drain();
  EXPECT_EQ(tabs->currentStack()->count(), 1u);

  // While settings are presented the tab keys do nothing and Escape closes them.
  tabs->showSettingViewCompletion({});
  // The external storage tab would be selected if the key worked, so finding the library still
  // selected shows it was ignored. The same key succeeds after Escape has removed the
  // presentation.
  emit external->activated();
  EXPECT_EQ(tabs->selectedTabType(), TabTypeLibrary);
  emit escape->activated();
  shelltest::drain();
  EXPECT_TRUE(host->presented().empty());
  emit external->activated();
  EXPECT_EQ(tabs->selectedTabType(), TabTypeExternalStorage);
}

// The mouse's back button over the window goes back as Alt+Left does.
TEST_F(FrameFixture, TheMouseBackButtonGoesBack) {
  build();
  QWidget window;
  shell::ShellFrame::installKeys(&window, host.get(), tabs);
  // A child of the window takes the press, as when the pointer is over some inner widget; the
  // window must react although it is not the direct receiver.
  auto* inside = new QWidget(&window);
  tabs->didSelectTabItem(TabTypeLibrary);
  pushList(TabTypeLibrary, ViewTypeAlbumList);
  ASSERT_EQ(tabs->currentStack()->count(), 2u);
  // The first button argument is the one that caused the event and the second the buttons held at
  // that time; for a press both name the back button.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::BackButton, Qt::BackButton,
                    Qt::NoModifier);
  QApplication::sendEvent(inside, &press);
  shelltest::drain();
  EXPECT_EQ(tabs->currentStack()->count(), 1u);
}

TEST_F(FrameFixture, SpacePlaysAndPausesUnlessADialogIsOpenAndCtrlQClosesTheWindow) {
  build();
  QWidget window;
  // Shown so that the later check can tell a closed window from one that was never visible.
  window.show();
  int toggles = 0;
  // The frame does not play anything itself. Space calls this function, and the counter shows how
  // often.
  shell::ShellFrame::installKeys(&window, host.get(), tabs, [&toggles] { ++toggles; });
  auto shortcut = [&window](const char* name) { return window.findChild<QShortcut*>(QString::fromLatin1(name)); };
  QShortcut* space = shortcut("oPlayPauseKey");
  QShortcut* find = shortcut("oSearchKey");
  QShortcut* quit = shortcut("oQuitKey");
  ASSERT_TRUE(space && find && quit);
  EXPECT_EQ(space->key(), QKeySequence(Qt::Key_Space));
  EXPECT_EQ(find->key(), QKeySequence(Qt::CTRL | Qt::Key_F));
  EXPECT_EQ(quit->key(), QKeySequence(Qt::CTRL | Qt::Key_Q));

  emit space->activated();
  EXPECT_EQ(toggles, 1);
  // A dialog answers the keys while it is open, Space included.
  DialogBaseView::setHostWindow(&window);
  // The dialog is not owned by the test and may be deleted once dismissed, hence the weak pointer.
  QPointer<OKCancelDialogView> dialog =
      OKCancelDialogView::showWithTitle(QStringLiteral("Delete?"), QString(), QStringLiteral("OK"), QString(), {});
  shelltest::drain();
  // Confirms that the dialog has taken the keys; without this the unchanged counter below could
  // have another cause.
  ASSERT_EQ(DialogBaseView::keyDialog(&window), dialog.data());
  emit space->activated();
  EXPECT_EQ(toggles, 1);
  dialog->dismissWithAnimated(false);
  shelltest::drain();
  emit space->activated();
  EXPECT_EQ(toggles, 2);
  DialogBaseView::setHostWindow(nullptr);

  // Ctrl+Q closes the window once the key's own handling is over.
  emit quit->activated();
  EXPECT_TRUE(window.isVisible());
  shelltest::drain();
  EXPECT_FALSE(window.isVisible());
}

namespace {

// A list that opens the container of the asked type for the item, as a list screen does.
class OpeningList : public shell::PlaceholderContentScreen {
 public:
  OpeningList() : shell::PlaceholderContentScreen(QStringLiteral("OpeningList")) {}
  ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType,
                                                               std::shared_ptr<BaseMediaItem> item) override {
    // The caller takes over the new container, which carries both the item and this list's source.
    // Passing the source on at every level is what lets source 1 reach the last container of a
    // replayed location.
    auto* next = new ListContainerViewController(viewType);
    next->setMediaItem(std::move(item));
    next->setDeviceType(deviceType());
    return next;
  }
};

}  // namespace

TEST_F(FrameFixture, QuickLocationReplaysItsStepsOnTheLibraryTab) {
  // The replay asks the content screen of each level to make the next container, so every type
  // along the way needs a list that can do it.
  for (int64_t t : {ViewTypeLibraryView, ViewTypeAlbumList, ViewTypeAlbumMusicList})
    shell::overrideContentScreenMaker(t, [] { return new OpeningList; });
  build();
  // Stored as 0 so that the later reading of 1 shows that the replay itself recorded the library
  // tab.
  defaults().setInteger(0, kSelectedTabTypeKey);
  auto album = std::make_shared<BaseMediaItem>();
  // Each step names the list it starts from and the one it opens; the third value says that an
  // item is needed and the fourth carries it. The three steps give a stack of 3: the library root,
  // the album list and the album's songs.
  const std::vector<shell::QuickLocationStep> steps = {
      {ViewTypeLibraryView, ViewTypeAlbumList, false, nullptr},
      {ViewTypeAlbumList, ViewTypeAlbumMusicList, true, album},
      {ViewTypeAlbumMusicList, ViewTypeMusic, false, nullptr},  // a song list: not replayed
  };
  shelltest::PostRecorder recorder({upperTabChanged, BottomTabChanged},
                                   {DeviceTabSelectDeviceTypeUserInfoKey, ChangeTabUserInfoKey});
  tabs->showQuickLocation(steps);
  tabs->showQuickLocation({{ViewTypeLibraryView, ViewTypeGenre, false, nullptr}});  // ignored while building
  // The tab is switched and announced within the call, but the replay is still marked as running.
  // That mark falls only during the drain, which is why the stack is read after it.
  EXPECT_TRUE(tabs->isShowProcessing());
  EXPECT_EQ(tabs->selectedTabType(), TabTypeLibrary);
  EXPECT_EQ(defaults().integerForKey(kSelectedTabTypeKey, -1), 1);
  ASSERT_EQ(recorder.posts.size(), 2u);
  EXPECT_EQ(recorder.posts[0].value, 1);
  EXPECT_EQ(recorder.posts[1].value, 1);
  shelltest::drain();
  EXPECT_FALSE(tabs->isShowProcessing());
  auto* stack = tabs->viewControllerFromTabType(TabTypeLibrary);
  ASSERT_EQ(stack->count(), 3u);
  auto screens = stack->screens();
  // Index 0 is the library root, so the replayed containers start at index 1.
  EXPECT_EQ(dynamic_cast<ListContainerViewController*>(screens[1])->viewType(), ViewTypeAlbumList);
  auto* albumSongs = dynamic_cast<ListContainerViewController*>(screens[2]);
  EXPECT_EQ(albumSongs->viewType(), ViewTypeAlbumMusicList);
  // Compares the shared pointers, so it must be the very item given in the step and not an equal
  // one.
  EXPECT_EQ(albumSongs->mediaItem(), album);
  // The replay announced source 1, and each OpeningList handed it to the next container.
  EXPECT_EQ(albumSongs->deviceType(), 1);
  EXPECT_TRUE(albumSongs->isVisible());
  for (int64_t t : {ViewTypeLibraryView, ViewTypeAlbumList, ViewTypeAlbumMusicList})
    shell::overrideContentScreenMaker(t, {});
}

TEST_F(FrameFixture, QuickLocationWithAGoneItemOnlySaysSo) {
  build();
  // Makes the host the dialog's parent window, so the message can be found among the host's
  // children.
  DialogBaseView::setHostWindow(host.get());
  pushList(TabTypeHome, ViewTypeAlbumList);
  // The first step could be replayed, but the second needs an item and has none. The steps are
  // judged as a whole: no tab is switched and no list is opened.
  tabs->showQuickLocation({{ViewTypeLibraryView, ViewTypeAlbumList, false, nullptr},
                           {ViewTypeAlbumList, ViewTypeAlbumMusicList, true, nullptr}});
  shelltest::drain();
  EXPECT_FALSE(tabs->isShowProcessing());
  EXPECT_EQ(tabs->selectedTabType(), TabTypeHome) << "nothing opens";
  // The home root and the list pushed before the call, both untouched.
  EXPECT_EQ(tabs->currentStack()->count(), 2u);
  auto dialogs = host->findChildren<OKCancelDialogView*>();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->oTitleLbl()->text(), "Some songs of this quick function are no longer in the library.");
  DialogBaseView::setHostWindow(nullptr);
}

TEST_F(FrameFixture, QuickLocationNotificationOpensInTheNormalFrameOnly) {
  struct Services : shelltest::ScriptedServices {
    // Returns steps that are present but empty. That is still a location to open, so the library
    // tab is selected and nothing is pushed on it.
    std::optional<std::vector<shell::QuickLocationStep>> quickLocationSteps(const platform::Notification&) override {
      return std::vector<shell::QuickLocationStep>{};
    }
  } services;
  shell::ShellServices::install(&services);
  build();
  // Never presented, but alive while the notification is posted, so it gets the chance to react in
  // its own mode.
  auto picker = std::make_unique<TopTabViewController>(VCModeAddSong);
  platform::NotificationCenter::defaultCenter().post("OvQuickFunctionOpenLocationNotification");
  EXPECT_EQ(tabs->selectedTabType(), TabTypeLibrary);
  EXPECT_TRUE(tabs->isShowProcessing());
  EXPECT_FALSE(picker->isShowProcessing()) << "the add-songs picker does not act on it";
  shelltest::drain();
  // The local services end with the test body, while TearDown() still has a frame to destroy, so
  // the fixture's services are put back here.
  shell::ShellServices::install(&scope.services);
}

// Settings are one split that follows the window's layout whichever it opened in: the list
// alone in the narrow one, the imported-library management beside it in the wide one, made when
// first shown.
TEST_F(FrameFixture, SettingsShowTheListAloneOnAPhoneAndTwoColumnsInTheWideLayout) {
  build();
  // The phone layout again at the end, whatever happens.
  struct PhoneAgain {
    ~PhoneAgain() { shell::setPad(false); }
  } phoneAgain;
  // The count of edit starts runs over the whole test, so each call passes the total so far: 1
  // after the open split is widened and 2 after another is opened wide. An ASSERT in here leaves
  // the lambda alone, not the test.
  auto twoColumns = [this](shell::SplitViewController* split, int editStarts) {
    EXPECT_FALSE(split->isFolded());
    auto* settings = dynamic_cast<ListContainerViewController*>(split->primary()->topScreen());
    auto* management = dynamic_cast<ListContainerViewController*>(split->secondary()->topScreen());
    ASSERT_TRUE(settings && management);
    EXPECT_EQ(settings->viewType(), ViewTypeSettings);
    EXPECT_EQ(management->viewType(), ViewTypeEditHDAlbumList);
    EXPECT_EQ(management->deviceType(), 1);
    EXPECT_EQ(management->headerTitle(), "Manage Imported Music");
    EXPECT_EQ(scope.services.documentEditStarts, editStarts) << "the delete selection starts empty";
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(management->isVisible()) << "both columns are shown";
  };

  tabs->showSettingViewCompletion({});
  ASSERT_EQ(host->presented().size(), 1u);
  auto* split = qobject_cast<shell::SplitViewController*>(host->presented().back());
  ASSERT_NE(split, nullptr);
  EXPECT_TRUE(split->isFolded());
  EXPECT_EQ(dynamic_cast<ListContainerViewController*>(split->primary()->topScreen())->viewType(), ViewTypeSettings);
  // Folded, the list takes the full width of the split.
  EXPECT_EQ(split->primary()->width(), split->width());
  EXPECT_FALSE(split->secondary()->isVisible());
  EXPECT_EQ(scope.services.documentEditStarts, 0) << "nothing is made for a column not shown";
  // Widens the layout while the split is open. The same split unfolds, and its management column
  // is made at this point.
  shell::setPad(true);
  shelltest::drain();
  twoColumns(split, 1);
  shell::setPad(false);
  host->dismiss(false);
  shelltest::drain();

  // This time the layout is wide before the settings open, so both columns must be there from the
  // start.
  shell::setPad(true);
  tabs->showSettingViewCompletion({});
  ASSERT_EQ(host->presented().size(), 1u);
  split = qobject_cast<shell::SplitViewController*>(host->presented().back());
  ASSERT_NE(split, nullptr);
  twoColumns(split, 2);
  // The right column is now 2 deep and the left 1. The first Back brings the right one to 1, and
  // with both at their roots the second closes the split.
  split->secondary()->push(new ListContainerViewController(ViewTypeEditHDMusicList), false);
  EXPECT_TRUE(shell::ShellFrame::goBack(host.get()));
  shelltest::drain();
  EXPECT_EQ(split->secondary()->count(), 1u) << "Back pops a column first";
  EXPECT_TRUE(shell::ShellFrame::goBack(host.get()));
  shelltest::drain();
  EXPECT_TRUE(host->presented().empty()) << "Back closes the split at its roots";
}

// A confirmed sign-out closes the sign-out screen's own stack over the settings, once; the
// settings under it stay, and so do settings that hold a sign-out screen pushed into them.
TEST_F(FrameFixture, SignOutClosesItsOwnStackAndLeavesTheSettings) {
  build();
  tabs->showSettingViewCompletion({});
  auto* settings = qobject_cast<shell::SplitViewController*>(host->presented().back());
  ASSERT_NE(settings, nullptr);
  for (int64_t type : {int64_t(ViewTypeSpotifySignin), int64_t(ViewTypeAppleMusicSignin)}) {
    SCOPED_TRACE(type);
    // The sign-out screen is the root of a stack that is itself presented over the settings, which
    // is the one arrangement that should close.
    host->present(new shell::RotateNavigationController(new ListContainerViewController(type)), false);
    ASSERT_EQ(host->presented().size(), 2u);
    platform::NotificationCenter::defaultCenter().post("closeLogOutView");
    shelltest::drain();
    ASSERT_EQ(host->presented().size(), 1u) << "every container heard it; the sign-out alone closed";
    EXPECT_EQ(host->presented().back(), settings);
  }
  // Now the sign-out screen sits above the settings list in the settings' own stack. Closing the
  // presentation would take the settings with it, so the notification must leave the count at 1.
  settings->primary()->push(new ListContainerViewController(ViewTypeSpotifySignin), false);
  platform::NotificationCenter::defaultCenter().post("closeLogOutView");
  shelltest::drain();
  EXPECT_EQ(host->presented().size(), 1u) << "a sign-out pushed into the settings does not close them";
  host->dismiss(false);
  shelltest::drain();
  // With nothing presented, the containers still listening are those in the tabs, and they must
  // ignore it.
  platform::NotificationCenter::defaultCenter().post("closeLogOutView");
  shelltest::drain();
  EXPECT_EQ(root()->count(), 1u) << "containers of the tabs are not presented: nothing closes";
  EXPECT_TRUE(tabs->isVisibleScreen());
}

// The Music folder's index filling after the launch leaves the library tab where it stands, on
// whichever source the user chose meanwhile.
TEST_F(FrameFixture, TheMusicFolderIndexFillingLeavesTheLibraryTabAlone) {
  uint64_t musicSongs = 0;
  // Captures the count by reference, so raising it later changes what new queries report without
  // registering another maker.
  shell::registerMediaQueryMaker(0, [&] { return std::make_unique<shelltest::FixedSongsQuery>(musicSongs); });
  shell::registerMediaQueryMaker(1, [] { return std::make_unique<shelltest::FixedSongsQuery>(0); });
  // Declared after the counter and so destroyed before it: the makers are gone before the variable
  // they read, also when an ASSERT ends the test early.
  struct Unregister {
    ~Unregister() {
      shell::registerMediaQueryMaker(0, {});
      shell::registerMediaQueryMaker(1, {});
    }
  } unregister;
  ASSERT_EQ(shell::resetLibrarySourceAtLaunch(), 0);
  build();
  tabs->didSelectTabItem(TabTypeLibrary);
  shelltest::drain();
  ListContainerViewController* before = topContainer(TabTypeLibrary);
  ASSERT_NE(before, nullptr);
  // The user's choice of source 1, which differs from the 0 set at launch; a fall back to the
  // music folder would therefore be noticed.
  before->topDeviceTabView()->button(1)->click();
  shelltest::drain();
  ASSERT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 1);
  // Weak on purpose. If the container were deleted, this would turn null, and a new container at
  // the same address could not be mistaken for it.
  QPointer<ListContainerViewController> shownBefore(topContainer(TabTypeLibrary));
  ASSERT_EQ(shownBefore->topDeviceTabView()->selectedDeviceType(), 1);

  // The folder goes from 0 to 3 songs and the change is announced, as when indexing ends after the
  // launch.
  musicSongs = 3;
  platform::NotificationCenter::defaultCenter().post("iTunesMediaDidChangeNotification");
  shelltest::drain();
  ListContainerViewController* shown = topContainer(TabTypeLibrary);
  ASSERT_NE(shown, nullptr);
  // The message here describes the failure, not the expected state.
  EXPECT_EQ(shown, shownBefore.data()) << "the library tab was rebuilt";
  EXPECT_EQ(shown->topDeviceTabView()->selectedDeviceType(), 1);
  EXPECT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 1);
  // Taken down here instead of in TearDown(), so the frame is gone while the makers and the
  // counter they read still exist.
  host.reset();
  shelltest::drain();
}

// The tab buttons are their images, the selected tab's "on" image and the others' "off" one, with
// the tab's title as tooltip and accessible name; the bar shows no words.
TEST_F(FrameFixture, TabButtonsAreTheirImagesNamedByTheTabsTitles) {
  struct Tab {
    int64_t type;
    const char* on;
    const char* off;
    const char* en;
  };
  const Tab kTabs[] = {{TabTypeHome, "btn_home_on.png", "btn_home_off.png", "Home"},
                       {TabTypeLibrary, "btn_library_on.png", "btn_library_off.png", "Library"},
                       {TabTypeExternalStorage, "btn_externalstorage_on.png", "btn_externalstorage_off.png",
                        "External Storage"}};
  for (const char* language : {"en", "ja"}) {
    // Set before build() so that the buttons are made with their titles in this language.
    platform::setPreferredLanguage(language);
    build();
    QWidget* bar = tabs->findChild<QWidget*>(QStringLiteral("oTabBar"));
    ASSERT_NE(bar, nullptr);
    for (const Tab& selected : kTabs) {
      tabs->itemButton(selected.type)->click();
      shelltest::drain();
      // One picture of the whole bar per selection; each button is then looked up in it by its
      // position.
      const QImage shot = bar->grab().toImage();
      for (const Tab& tab : kTabs) {
        QPushButton* b = tabs->itemButton(tab.type);
        const char* image = tab.type == selected.type ? tab.on : tab.off;
        SCOPED_TRACE(testing::Message() << language << " tab " << tab.type << " selected " << selected.type);
        // A missing title becomes an empty string, which the check below reports as a failure.
        const QString title = QString::fromStdString(ListViewDefine::titleOfTabType(tab.type).value_or(""));
        // Made a std::string so that the text is compared and not the pointers. The words are
        // fixed for English; for Japanese the title only has to exist and match the button.
        if (std::string(language) == "en") {
          EXPECT_EQ(title, tab.en);
        }
        EXPECT_FALSE(title.isEmpty());
        EXPECT_TRUE(b->text().isEmpty()) << "no words on the bar";
        EXPECT_EQ(b->toolTip(), title);
        EXPECT_EQ(b->accessibleName(), title);
        EXPECT_EQ(b->property("imageName").toString(), image);
        ASSERT_TRUE(ui::ImageStore::exists(QString::fromLatin1(image)));
        // What the bar shows in the button's middle is the named image.
        const QSize side = b->iconSize();
        // Loaded at the button's icon size so its pixels line up one to one with the picture. The
        // ARGB32 format keeps colours unmultiplied by alpha.
        const QImage art = ui::ImageStore::named(QString::fromLatin1(image), side).toImage().convertToFormat(QImage::Format_ARGB32);
        // Centred in the button, give or take the style's rounding.
        const QPoint centred = b->geometry().center() - QPoint(side.width() / 2, side.height() / 2);
        int inked = 0, matching = 0;
        // Tries the 25 positions up to 2 pixels away in each direction and keeps the best, since
        // the style may draw the icon slightly off the computed centre.
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const QPoint origin = centred + QPoint(dx, dy);
            int ink = 0, same = 0;
            for (int y = 0; y < side.height(); ++y)
              for (int x = 0; x < side.width(); ++x) {
                // Pixels that are not nearly opaque are blended with the bar behind them, so their
                // shown colour says nothing about the image.
                if (qAlpha(art.pixel(x, y)) < 250) continue;
                ++ink;
                const QColor shown = shot.pixelColor(origin + QPoint(x, y));
                const QColor drawn = art.pixelColor(x, y);
                // The three channel differences are summed: 10 + 12 + 15 = 37 counts as the same
                // colour, 20 + 10 + 10 = 40 does not.
                if (std::abs(shown.red() - drawn.red()) + std::abs(shown.green() - drawn.green()) +
                        std::abs(shown.blue() - drawn.blue()) < 40)
                  ++same;
              }
            // The ink depends on the image alone, so each position gives the same number; only the
            // matches vary.
            inked = ink;
            matching = std::max(matching, same);
          }
        // Without enough solid pixels the ratio below would mean little, and with none it would
        // compare 0 with 0.
        ASSERT_GT(inked, 20) << "the image has ink";
        // More than nine tenths must match, worked out in whole numbers. With 200 solid pixels 181
        // pass, as 1810 > 1800, while 180 give 1800 and fail.
        EXPECT_GT(matching * 10, inked * 9) << "the button does not show its image";
      }
    }
    // The bar is built again for each language, so the old frame goes before the next round.
    host.reset();
    shelltest::drain();
  }
  // The language is set for the whole process, and other tests compare English titles.
  platform::setPreferredLanguage("en");
}
