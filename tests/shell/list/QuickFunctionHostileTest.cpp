// A quick function's button while two lists show at once (the two columns of the wide
// layout): its songs are queued and played once, not once per list.
#include <gtest/gtest.h>

#include "extras/quick/QuickFunctionNotifications.h"
#include "playback/control/ControllerTestSupport.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"

using listtest::SectionedQuery;

namespace {

class Songs : public shell::OvTableViewController {
 public:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return SectionedQuery::letters(1, 2); }
};

class TwoLists : public testing::Test {
 protected:
  TwoLists() {
    shell::installListPlayManager(controller.manager.get());
    host.resize(900, 600);
    DialogBaseView::setHostWindow(&host);
    auto* left = new Songs;
    left->setDeviceType(1);
    auto* right = new Songs;
    right->setDeviceType(1);
    split = std::make_unique<shell::SplitViewController>(new shell::RotateNavigationController(left),
                                                         new shell::RotateNavigationController(right));
    split->resize(900, 600);
    split->show();
    split->beginAppearanceTransition(true, false);
    split->endAppearanceTransition();
    shelltest::drain();
  }
  ~TwoLists() override {
    split.reset();
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
    DialogBaseView::setHostWindow(nullptr);
    shell::installListPlayManager(nullptr);
  }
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
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {x}, x));
  auto quick = std::make_shared<shell::InMemoryQuickFunction>();
  quick->type = shell::QuickFunction::ActionPlayNext;
  quick->songs = {a, b};
  post(quick);
  EXPECT_EQ(controller->playingMediaItems(), (std::vector<std::shared_ptr<BaseMediaItem>>{x, a, b}));
  EXPECT_EQ(host.findChildren<OKCancelDialogView*>().size(), 1) << "one notice";

  // The next press is a press of its own.
  post(quick);
  EXPECT_EQ(controller->playingMediaItems(), (std::vector<std::shared_ptr<BaseMediaItem>>{x, a, b, a, b}));
}

}  // namespace
