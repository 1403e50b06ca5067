// The window's place on the screen (first start, stored and restored) and the layout its shape
// picks at every resize, which keeps what the stacks hold and any open dialog.
#include <gtest/gtest.h>

#include <QPointer>

#include "app/ContentsViewController.h"
#include "app/MainWindow.h"
#include "platform/UserDefaults.h"
#include "shell/FormFactor.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/container/PlayerPanel.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"

namespace {

// Only the size is compared exactly. The position is checked by the rectangle lying inside the
// available area with its centre within one pixel of the area's, which leaves room for rounding.
// For 1600 x 1000, two thirds are 1066 x 666 in whole numbers, and the phone's height lifts 666 to
// 667. For 360 x 600 the screen wins over the phone's size.
TEST(WindowGeometry, AFirstStartTakesTwoThirdsOfTheScreenWithinThePhoneAndTheScreen) {
  struct Case {
    const char* name;
    QRect available, expected;
  };
  const Case cases[] = {
      {"desktop", QRect(0, 0, 1600, 1000), QRect(267, 166, 1066, 667)},
      {"large, offset by a panel", QRect(0, 32, 2400, 1500), QRect(400, 282, 1600, 1000)},
      {"small: the phone's size", QRect(0, 0, 900, 700), QRect(150, 16, 600, 667)},
      {"smaller than the phone: the screen", QRect(0, 0, 360, 600), QRect(0, 0, 360, 600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect g = MainWindow::initialGeometry(c.available);
    EXPECT_EQ(g.size(), c.expected.size());
    EXPECT_TRUE(c.available.contains(g));
    EXPECT_LE(std::abs(g.center().x() - c.available.center().x()), 1);
    EXPECT_LE(std::abs(g.center().y() - c.available.center().y()), 1);
  }
}

// The expected size is raised to the minimum or cut to the screen, and the rectangle is moved just
// far enough to lie inside. An 800 x 600 window stored at 1500, 900 lands at 1600 - 800 = 800 and
// 1000 - 600 = 400.
TEST(WindowGeometry, AStoredGeometryIsKeptOnTheScreen) {
  const QRect screen(0, 0, 1600, 1000);
  struct Case {
    const char* name;
    QRect stored, expected;
  };
  const Case cases[] = {
      {"fits", QRect(100, 80, 1200, 800), QRect(100, 80, 1200, 800)},
      {"off the right and bottom", QRect(1500, 900, 800, 600), QRect(800, 400, 800, 600)},
      {"off the left and top", QRect(-300, -50, 800, 600), QRect(0, 0, 800, 600)},
      {"larger than the screen", QRect(10, 10, 3000, 2000), QRect(0, 0, 1600, 1000)},
      {"below the minimum", QRect(10, 10, 200, 100), QRect(10, 10, MainWindow::kMinimumWidth, MainWindow::kMinimumHeight)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MainWindow::fittedGeometry(c.stored, screen), c.expected);
  }
}

TEST(WindowGeometry, CloseStoresTheGeometryAndTheNextWindowRestoresIt) {
  auto& defaults = platform::UserDefaults::standard();
  // Each value is unusable in its own way: three numbers, a string, a non-number among the four,
  // and a width of zero. The last one is still stored when the first window is built below.
  for (const platform::Value& junk : {platform::Value(platform::Array{1, 2, 3}), platform::Value("400 300"),
                                      platform::Value(platform::Array{1, 2, "x", 4}),
                                      platform::Value(platform::Array{1, 2, 0, 400})}) {
    defaults.setObject(junk, MainWindow::kGeometryKey);
    EXPECT_FALSE(MainWindow::storedGeometry());
  }
  const QRect placed(20, 30, 500, 420);
  {
    MainWindow first(false);
    EXPECT_GE(first.width(), MainWindow::kMinimumWidth) << "unusable stored values are ignored";
    first.show();
    // Set after show() and settled before close(), so that what gets stored is the geometry the
    // visible window has really taken.
    first.setGeometry(placed);
    ui::settle();
    first.close();
  }
  ASSERT_TRUE(MainWindow::storedGeometry());
  EXPECT_EQ(*MainWindow::storedGeometry(), placed);
  MainWindow second(false);
  EXPECT_EQ(second.geometry(), placed);
  EXPECT_EQ(second.minimumSize(), QSize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight));
  // The standard defaults are shared, so the key is taken out again lest a later window start from
  // this geometry.
  defaults.removeObject(MainWindow::kGeometryKey);
}

// Counts through pointers because the totals are read after the window and its panel are gone. A
// panel on screen shows as appears - disappears == 1 and a hidden one as 0, so a repeated or lost
// call upsets the difference.
struct CountingPanel : shell::PlayerPanel {
  int* appears;
  int* disappears;
  CountingPanel(int* a, int* d) : appears(a), disappears(d) {}
  void panelWillAppear() override { ++*appears; }
  void panelDidDisappear() override { ++*disappears; }
};

TEST(WindowLayout, TheShapePicksTheLayoutKeepingStacksAndDialogs) {
  int appears = 0, disappears = 0, made = 0;
  // The maker captures this test's locals by reference, so it has to be replaced by an empty one
  // before they go out of scope, as the last line of the test does.
  shell::registerPlayerPanelMaker([&] {
    ++made;
    return new CountingPanel(&appears, &disappears);
  });
  {
    MainWindow window(false);
    DialogBaseView::setHostWindow(&window);
    // Sized before show() so that the first layout is already the phone's and the count of panels
    // made can still be zero below.
    window.resize(400, 800);
    window.show();
    ui::settle();
    ASSERT_FALSE(shell::isPad());
    auto* dock = window.findChild<shell::PlayerPanelDock*>();
    ASSERT_NE(dock, nullptr);

    shell::TopTabViewController* tabs = window.tabs();
    tabs->didSelectTabItem(TabTypeLibrary);
    shell::TabContentsNavigationController* library = tabs->viewControllerFromTabType(TabTypeLibrary);
    auto* album = new shell::IPadListContainerViewController(ViewTypeAlbumMusicList);
    library->push(album, false);
    ui::settle();
    EXPECT_EQ(made, 0) << "no panel is made for the phone layout";
    EXPECT_TRUE(dock->panelArea()->isHidden());
    // The QPointer turns null if a layout change deletes the dialog, so the loop can tell a
    // destroyed dialog from a hidden one.
    QPointer<OKCancelDialogView> dialog = OKCancelDialogView::showWithTitle(
        QStringLiteral("Kept"), QString(), QStringLiteral("OK"), QString(), [](DialogBaseView&, int64_t) {});
    ui::settle();
    // Screens are compared by pointer, so a layout change that rebuilt equal-looking screens would
    // fail.
    const std::vector<ui::Screen*> stack = library->screens();

    struct Step {
      QSize size;
      bool pad;
      bool panelShown;
    };
    // Width alone does not decide: 760 x 900 is taller than wide and 1280 x 500 is too low, and
    // both get the phone layout. The second wide step would reveal a panel made anew.
    for (const Step& step : {Step{{1280, 800}, true, true}, Step{{400, 800}, false, false},
                             Step{{1024, 768}, true, true}, Step{{760, 900}, false, false},
                             Step{{1280, 500}, false, false}}) {
      SCOPED_TRACE(testing::Message() << step.size.width() << "x" << step.size.height());
      window.resize(step.size);
      ui::settle();
      EXPECT_EQ(shell::isPad(), step.pad);
      EXPECT_EQ(library->screens(), stack);
      EXPECT_EQ(tabs->selectedTabType(), TabTypeLibrary);
      // The first step is a wide one, so made is 1 from then on and the dock must hold its panel
      // through the narrow steps too.
      EXPECT_EQ(dock->playerPanel() != nullptr, made == 1);
      EXPECT_EQ(dock->panelArea()->isVisible(), step.panelShown);
      EXPECT_TRUE(album->playerPanelArea()->isHidden()) << "the window's panel is the only one";
      if (step.panelShown) {
        EXPECT_GE(dock->panelArea()->geometry().left(), dock->host()->geometry().right());
        // QRect::right() is the last column inside the rectangle, so in a 1280 wide central widget
        // the panel ends at 1279.
        EXPECT_EQ(dock->panelArea()->geometry().right(), window.centralWidget()->width() - 1);
      }
      EXPECT_EQ(appears - disappears, step.panelShown ? 1 : 0);
      ASSERT_TRUE(dialog);
      EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(made, 1) << "the panel is made once and kept";
    dialog->dismissWithAnimated(false);
    // Cleared while the window still exists, so that no pointer to a destroyed host stays behind.
    DialogBaseView::setHostWindow(nullptr);
  }
  EXPECT_FALSE(shell::isPad()) << "the layout goes with the window";
  EXPECT_EQ(appears, disappears);
  shell::registerPlayerPanelMaker({});
}

// The wide window's panel stays beside the home tab, the tab's lists and what is presented over
// them, and steps aside only for the now-playing screen, which shows the song itself.
TEST(WindowLayout, TheWidePanelStandsBesideEveryScreenButNowPlaying) {
  int appears = 0, disappears = 0;
  shell::registerPlayerPanelMaker([&] { return new CountingPanel(&appears, &disappears); });
  {
    MainWindow window(false);
    window.resize(1280, 800);
    window.show();
    ui::settle();
    ASSERT_TRUE(shell::isPad());
    auto* dock = window.findChild<shell::PlayerPanelDock*>();
    ASSERT_NE(dock, nullptr);
    shell::TopTabViewController* tabs = window.tabs();
    // Visibility alone would miss a panel that is on screen without having been told, so the calls
    // must balance to one as well.
    auto shown = [&] { return dock->panelArea()->isVisible() && appears - disappears == 1; };
    EXPECT_TRUE(shown()) << "home";
    tabs->didSelectTabItem(TabTypeLibrary);
    ui::settle();
    EXPECT_TRUE(shown()) << "the library tab";
    tabs->showSettingViewCompletion({});
    ui::settle();
    EXPECT_TRUE(shown()) << "the settings presented";
    window.host()->dismiss(false);
    ui::settle();
    tabs->showMusicView();
    ui::settle();
    EXPECT_FALSE(dock->panelArea()->isVisible()) << "now playing";
    EXPECT_EQ(appears, disappears);
    shell::ShellFrame::goBack(window.host());
    ui::settle();
    EXPECT_TRUE(shown()) << "back from now playing";
  }
  shell::registerPlayerPanelMaker({});
}

}  // namespace
