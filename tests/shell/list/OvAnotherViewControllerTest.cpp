// The Others screen: its two sections in normal mode, the empty state in selection modes, and
// which taps open the settings and the tab editor.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "playback/control/ControllerTestSupport.h"
#include "shell/FormFactor.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvAnotherViewController.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

// Compares what the Others screen and its row painter answer or draw with fixed expectations.
// Requests is the stack's delegate and only counts, so a tap is followed from the screen through
// the stack to a counter. The first two tests show the screen in a stack and drain the run loop
// before looking at it; the header-kind test asks a screen that is never shown, and the badge test
// paints rows straight into images. The pad setting and the installed play manager outlive a test,
// so the one that changes them puts them back.
struct Requests : shell::TabContentsNavigationControllerDelegate {
  int settings = 0, editTabs = 0;
  void tabContentsNavigationControllerShowSettings(shell::TabContentsNavigationController&) override { ++settings; }
  void tabContentsNavigationControllerShowEditTabView(shell::TabContentsNavigationController&) override { ++editTabs; }
};

TEST(OthersScreen, NormalModeShowsTheEditTabAndSettingsRows) {
  auto* screen = dynamic_cast<shell::OvAnotherViewController*>(shell::createContentScreen(ViewTypeOthers));
  ASSERT_NE(screen, nullptr);
  // Declared before the stack, which is given its address, so it is destroyed after the stack.
  Requests requests;
  shell::TabContentsNavigationController stack(screen);
  stack.setDelegate(&requests);
  stack.resize(375, 600);
  stack.show();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
  shelltest::drain();

  // With no search row there is no option section in front, so table sections 0 and 1 are the
  // screen's own two.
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
  // The settings row acts on the tap itself; the edit-tab count must stay at 1, so one tap does
  // not raise both requests.
  screen->didSelectRow({1, 0});
  EXPECT_EQ(requests.settings, 1);
  EXPECT_EQ(requests.editTabs, 1);
}

// The first section's header has no line along its top, the second has one.
TEST(OthersScreen, OnlyTheSecondHeaderHasALineAlongItsTop) {
  auto* screen = dynamic_cast<shell::OvAnotherViewController*>(shell::createContentScreen(ViewTypeOthers));
  ASSERT_NE(screen, nullptr);
  shell::TabContentsNavigationController stack(screen);
  stack.resize(375, 600);
  stack.show();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
  shelltest::drain();
  QAbstractItemView* view = screen->tableView()->view();
  const QImage shot = view->viewport()->grab().toImage();
  // The grab is in device pixels while visualRect gives logical ones: at a ratio of 2, a header
  // top at y 30 is read at pixel 60.
  const double ratio = shot.devicePixelRatio();
  for (int section : {0, 1}) {
    const QRect header = view->visualRect(screen->tableView()->model()->headerIndex(section));
    ASSERT_TRUE(header.isValid()) << section;
    const QColor top = shot.pixelColor(QPoint(header.center().x(), header.top()) * ratio);
    // Three pixels down lies past the line, on the header's own band, so the two colours are
    // compared with each other and no theme colour is written here.
    const QColor below = shot.pixelColor(QPoint(header.center().x(), header.top() + 3) * ratio);
    // The separator's translucent grey over the band.
    EXPECT_EQ(top.lightness() < below.lightness(), section == 1) << section;
    // The lightness check alone would accept a first header whose top is lighter than its band;
    // this one demands the same colour.
    EXPECT_EQ(top == below, section == 0) << section;
  }
}

// On a pad with a song chosen, the first header keeps the line it was made with.
TEST(OthersScreen, OnAPadWithASongChosenTheFirstHeaderKeepsItsLine) {
  controltest::Controller controller;
  shell::installListPlayManager(controller.manager.get());
  shell::OvAnotherViewController screen;
  struct Case {
    bool pad, song;
    const char* firstHeader;
  } const cases[] = {
      {false, false, shell::OvAnotherViewController::kHeaderKindNoTopSeparator},
      {true, false, shell::OvAnotherViewController::kHeaderKindNoTopSeparator},
      {false, true, shell::OvAnotherViewController::kHeaderKindNoTopSeparator},
      {true, true, shell::OvAnotherViewController::kHeaderKind},
  };
  // The order of the cases matters: nothing clears the song once it is played, so the two cases
  // without a song have to come first.
  for (const Case& c : cases) {
    shell::setPad(c.pad);
    if (c.song) {
      auto song = controltest::song("a.flac");
      ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {song}, song));
    }
    // One screen serves all the cases, so the kind has to follow the pad setting and the chosen
    // song at the time of the call, not at construction.
    EXPECT_EQ(screen.headerKind(0), QString::fromLatin1(c.firstHeader)) << c.pad << c.song;
    EXPECT_EQ(screen.headerKind(1), QString::fromLatin1(shell::OvAnotherViewController::kHeaderKind));
  }
  shell::setPad(false);
  // The manager was installed as a raw pointer into the local controller, so it is taken out
  // before the controller is destroyed.
  shell::installListPlayManager(nullptr);
}

// A row's check badge is the image of its state, with the number on it, and a row not chosen
// has the grey title of a disabled row.
TEST(OthersScreen, CheckBadgesAndTheDisabledTitle) {
  shell::OtherCellRenderer renderer;
  // Paints one row on white with its badge shown; only the number and the enabled state vary
  // between calls.
  auto paint = [&](uint64_t index, bool enabled) {
    QImage canvas(320, shell::OtherCellRenderer::kHeight, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    renderer.paint(painter, canvas.rect(),
                   QVariantMap{{"title", QStringLiteral("Library")}, {"enabled", enabled}, {"checkIndexHidden", false},
                               {"checkIndex", QVariant::fromValue<qulonglong>(index)}},
                   {});
    return canvas;
  };
  // The badge is a 22 pixel square starting at x 320 - 1 - 12 - 22 = 285, with its top 11 above
  // the row's centre. This repeats the renderer's layout, so moving the badge there means changing
  // it here.
  const QRect badge(320 - 1 - 12 - 22, QRect(0, 0, 320, shell::OtherCellRenderer::kHeight).center().y() - 11, 22, 22);
  auto badgeOf = [&](const QImage& row) { return row.copy(badge); };
  // Drawn over the same white, at the same size and in the same format as the row, so translucent
  // edges blend alike and whole images can be compared.
  auto imageOf = [&](const char* name) {
    QImage expected(badge.size(), QImage::Format_ARGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.drawPixmap(QRect(QPoint(0, 0), badge.size()), ui::ImageStore::named(QString::fromLatin1(name), badge.size(), 1.0));
    return expected;
  };
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("list_check_num_off")));
  EXPECT_EQ(badgeOf(paint(0, false)), imageOf("list_check_1_off"));
  const QImage three = badgeOf(paint(3, true));
  const QImage plain = imageOf("list_check_num_off");
  EXPECT_NE(three, plain) << "the number is drawn on the badge";
  // These two points sit near the middle of the left and top edges, clear of the digit in the
  // centre, so they show which image lies under the number.
  EXPECT_EQ(three.pixelColor(3, 11), plain.pixelColor(3, 11)) << "left of the number, the badge's own image";
  EXPECT_EQ(three.pixelColor(11, 3), plain.pixelColor(11, 3));

  // Looks only at x below 200, which leaves out the badge at 285. One exact match is enough, since
  // the smoothed edges of letters blend with the white and only their full strokes keep the pure
  // colour.
  auto hasTitleColour = [](const QImage& row, const QColor& colour) {
    for (int y = 0; y < row.height(); ++y)
      for (int x = 0; x < 200; ++x)
        if (row.pixelColor(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(hasTitleColour(paint(0, false), QColor(159, 160, 160)));
  EXPECT_FALSE(hasTitleColour(paint(1, true), QColor(159, 160, 160)));
}

// Each mode gets a new screen with the mode set before it is shown. One section remains even
// though it has no rows, and the empty label is what the user sees.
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
