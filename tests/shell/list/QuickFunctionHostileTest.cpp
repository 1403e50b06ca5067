// A quick function's button while two lists show at once (the two columns of the wide
// layout): its songs are queued and played once, not once per list, and one whose songs are
// all gone sets only its switches. And a location being
// recorded when the picker goes back to its first screen in one step: every step goes.
#include <gtest/gtest.h>

#include "extras/quick/QuickFunctionNotifications.h"
#include "playback/control/ControllerTestSupport.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/FormFactor.h"
#include "shell/frame/SplitViewController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"

using listtest::SectionedQuery;

namespace {

// Stands in for a real screen wherever these tests need one: both columns of the fixture, and the
// root and pushed content of the recording test.
class Songs : public shell::OvTableViewController {
 public:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return SectionedQuery::letters(1, 2); }
};

// Puts two lists, each in its own navigation controller, side by side in one shown split view, so
// that a single posted notification finds both of them on screen.
class TwoLists : public testing::Test {
 protected:
  TwoLists() {
    shell::installListPlayManager(controller.manager.get());
    shell::setPad(true);  // both columns shown
    host.resize(900, 600);
    // Dialogs open inside host, which is what lets the tests count notices with findChildren on
    // it.
    DialogBaseView::setHostWindow(&host);
    auto* left = new Songs;
    left->setDeviceType(1);
    auto* right = new Songs;
    right->setDeviceType(1);
    split = std::make_unique<shell::SplitViewController>(new shell::RotateNavigationController(left),
                                                         new shell::RotateNavigationController(right));
    split->resize(900, 600);
    split->show();
    // The appearance calls are made by hand, begin before end, and drained, so both lists have
    // finished appearing before a test posts anything.
    split->beginAppearanceTransition(true, false);
    split->endAppearanceTransition();
    shelltest::drain();
  }
  // The screens go first, while the play manager and the dialog window are still installed. The
  // globals are cleared last, because they point at members that are destroyed after this body and
  // must not reach the next test.
  ~TwoLists() override {
    split.reset();
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
    DialogBaseView::setHostWindow(nullptr);
    shell::installListPlayManager(nullptr);
    shell::setPad(false);
  }
  // Sends the function through the default notification centre, under the item key, and drains
  // before returning, so a caller can check the outcome on its next line.
  void post(const std::shared_ptr<shell::QuickFunction>& item) {
    platform::NotificationCenter::defaultCenter().post(OvQuickFunctionActionNotification, nullptr, {},
                                                       {{OvQuickFunctionItemKey, item}});
    shelltest::drain();
  }

  controltest::Controller controller;
  listtest::AlertRecorder alerts;
  QWidget host;
  std::unique_ptr<shell::SplitViewController> split;
};

TEST_F(TwoLists, PlayNextQueuesTheSongsOnce) {
  auto x = controltest::song("x.flac"), a = controltest::song("a.flac"), b = controltest::song("b.flac");
  // With x playing alone, the queued songs have a definite place: after x.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {x}, x));
  auto quick = std::make_shared<shell::InMemoryQuickFunction>();
  quick->type = shell::QuickFunction::ActionPlayNext;
  quick->songs = {a, b};
  post(quick);
  // If each list acted on the notification, a and b would go in twice, giving five songs instead
  // of three.
  EXPECT_EQ(controller->playingMediaItems(), (std::vector<std::shared_ptr<BaseMediaItem>>{x, a, b}));
  EXPECT_EQ(host.findChildren<OKCancelDialogView*>().size(), 1) << "one notice";

  // The next press is a press of its own.
  post(quick);
  // The same object is posted again, so a guard that ignored an item for good once it had been
  // handled would fail here.
  EXPECT_EQ(controller->playingMediaItems(), (std::vector<std::shared_ptr<BaseMediaItem>>{x, a, b, a, b}));
}

TEST_F(TwoLists, PlayingAFunctionWhoseSongsAreAllGoneSetsOnlyItsSwitches) {
  auto x = controltest::song("x.flac");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {x}, x));
  // Each switch starts opposite to what the function asks for: repeat none becomes all, normal
  // play becomes shuffle, equalizer off becomes on. None of the later checks can pass by default.
  controller->setEqualizerOn(false);
  auto quick = std::make_shared<shell::InMemoryQuickFunction>();
  quick->type = shell::QuickFunction::ActionPlay;
  quick->songs = {listtest::item("gone", false)};
  quick->repeat = 2;
  quick->shuffle = true;
  quick->equalizer = true;
  post(quick);
  EXPECT_EQ(host.findChildren<OKCancelDialogView*>().size(), 1) << "told why";
  // x is still selected and alone in the queue: the function did not replace it with an empty
  // list.
  EXPECT_EQ(controller->selectedMediaItem(), x);
  EXPECT_EQ(controller->playingMediaItems(), std::vector<std::shared_ptr<BaseMediaItem>>{x});
  EXPECT_EQ(controller->repeatMode(), MusicRepeatModeAll);
  EXPECT_EQ(controller->prefPlayMode(), MusicPlayModeShuffle);
  EXPECT_TRUE(controller->equalizerOn());
}

TEST(QuickLocationRecording, GoingBackToTheFirstScreenAtOnceUndoesEveryStep) {
  shell::InMemoryQuickFunctionStore store;
  shell::QuickFunctionStore::install(&store);
  for (int64_t t : {ViewTypeAlbumList, ViewTypeAlbumMusicList, ViewTypeMusic})
    shell::overrideContentScreenMaker(t, [] { return new Songs; });
  auto editing = std::make_shared<shell::InMemoryQuickFunction>();
  store.editing = editing;
  {
    auto* root = new Songs;
    root->setViewType(ViewTypeLibraryView);
    root->setVcMode(VCModeQuickLocation);
    root->setDeviceType(1);
    shell::TabContentsNavigationController stack(root);
    stack.resize(360, 600);
    stack.show();
    stack.beginAppearanceTransition(true, false);
    stack.endAppearanceTransition();
    shelltest::drain();
    root->pushListContainerVCWithFilter(nullptr, "Albums", ViewTypeAlbumList, 1, nullptr, false, false);
    shelltest::drain();
    auto* albums = qobject_cast<shell::ListContainerViewController*>(stack.topScreen());
    ASSERT_NE(albums, nullptr);
    // The pushed screen is a container, so the second push has to come from the list it holds, not
    // from the container itself.
    qobject_cast<shell::OvTableViewController*>(albums->contentVC())
        ->pushListContainerVCWithFilter(nullptr, "Night", ViewTypeAlbumMusicList, 1, listtest::item("album"), false,
                                        false);
    shelltest::drain();
    // Root, Albums and Night make three screens but two locations, since the root records none.
    // Checking this first gives the emptiness checks below something to prove.
    ASSERT_EQ(stack.count(), 3u);
    ASSERT_EQ(editing->locations.size(), 2u);

    // Both pushed screens leave in one step, so Albums never becomes the top screen on the way.
    // Undoing only the step of the screen that was on top would leave one location behind.
    stack.popToRoot(false);
    shelltest::drain();
    EXPECT_TRUE(editing->locations.empty()) << "the album list went too";
    EXPECT_TRUE(editing->displayPath.empty());
  }
  // The stack is already destroyed here; what it left pending runs while the store, a local of
  // this test, is still installed.
  shelltest::drain();
  for (int64_t t : {ViewTypeAlbumList, ViewTypeAlbumMusicList, ViewTypeMusic}) shell::overrideContentScreenMaker(t, {});
  shell::QuickFunctionStore::install(nullptr);
}

}  // namespace
