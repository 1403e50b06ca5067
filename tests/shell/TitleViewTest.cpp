/*
 * Tests the title bar's indicators at two levels. The static functions are checked first, without
 * a widget: one turns a mode and an output state into the indicators and images to show, the other
 * turns a width and those flags into horizontal offsets. The later tests build a view over
 * scripted services, change the output or the mode, and look at the resulting child widgets, their
 * clicks and their painted pixels. Services must be installed before a view is made, and recording
 * hooks stand in for the alert and the choosers a click would open.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <cmath>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "shell/title/NaviTitleView.h"

using shell::NaviTitleView;
using shell::OutputIndicatorState;

namespace {

using Shown = std::array<bool, NaviTitleView::IndicatorCount>;

// Builds the full array of flags from the indicators named; the rest stay false. The order of the
// arguments is lost, so it cannot affect a comparison or a layout.
Shown only(std::initializer_list<int> which) {
  Shown s{};
  for (int i : which) s[i] = true;
  return s;
}

}  // namespace

TEST(NaviTitleView, EachModeShowsItsIndicators) {
  OutputIndicatorState busy{3, true, 1, 5, true, true};  // everything the output could show
  const std::pair<int64_t, Shown> cases[] = {
      {NaviTitleModeSetting, only({NaviTitleView::Setting})},
      {NaviTitleModeNone, only({})},
      {NaviTitleModeMora, only({NaviTitleView::MoraSetting})},
      {NaviTitleModeEOrvalo, only({NaviTitleView::EOrvaloSetting})},
      {NaviTitleModeOtotoy, only({NaviTitleView::OtotoySetting})},
      {NaviTitleModeSpotify, only({NaviTitleView::SpotifySetting})},
      {NaviTitleModeAppleMusic, only({NaviTitleView::AppleMusicSetting})},
      {8, only({})},
      {-1, only({})},
  };
  // With the output state this busy, an output indicator that leaked into another mode would make
  // the arrays differ. The modes 8 and -1 stand for unknown values, which must show nothing.
  for (auto& [mode, shown] : cases) EXPECT_EQ(NaviTitleView::displayFor(mode, busy).shown, shown) << "mode " << mode;
}

TEST(NaviTitleView, OutputIndicatorMatrix) {
  using V = NaviTitleView;
  struct Case {
    const char* what;
    OutputIndicatorState state;
    Shown shown;
    const char* dlna;
    const char* volume;
    const char* earphone;
  };
  // Reading a state from left to right: renderers found, playing, playing on a renderer (1) or
  // here (0), the kind of output (1 speaker, 2 headphones, 3 AirPlay, 4 USB, 5 Bluetooth), routes
  // available, route active. The local images turn "on" only for sound playing here: {2, true, 1,
  // 2} lights the speaker image, while the headphone image stays off.
  const Case cases[] = {
      {"built-in speaker, nothing discovered", {0, false, 0, 1}, only({}), "", "", ""},
      {"a renderer, idle", {1, false, 0, 1}, only({V::DLNA}), "btn_h_speaker_off", "", ""},
      {"playing on a renderer over headphones", {2, true, 1, 2}, only({V::DLNA, V::Earphone}), "btn_h_speaker_on", "",
       "btn_h_headphone_off"},
      {"playing here on headphones", {0, true, 0, 2}, only({V::Earphone}), "", "", "btn_h_headphone_on"},
      {"USB audio, paused", {0, false, 0, 4}, only({V::Earphone}), "", "", "btn_h_headphone_off"},
      {"Bluetooth playing here, no route list", {0, true, 0, 5}, only({V::Volume}), "", "btn_h_read_on", ""},
      {"AirPlay on a renderer", {1, true, 1, 3}, only({V::Volume, V::DLNA}), "btn_h_speaker_on", "btn_h_read_off", ""},
      {"routes available, active, Bluetooth, playing here", {0, true, 0, 5, true, true}, only({V::Volume}), "",
       "btn_h_read_on", ""},
      {"routes available but none active", {0, true, 0, 5, true, false}, only({V::Volume}), "", "btn_h_read_off", ""},
      {"routes available on headphones: the route wins", {0, true, 0, 2, true, true}, only({V::Volume}), "",
       "btn_h_read_off", ""},
  };
  for (const Case& c : cases) {
    const auto d = NaviTitleView::displayFor(NaviTitleModeOutput, c.state);
    EXPECT_EQ(d.shown, c.shown) << c.what;
    EXPECT_EQ(d.dlnaImage, QString::fromLatin1(c.dlna)) << c.what;
    EXPECT_EQ(d.volumeImage, QString::fromLatin1(c.volume)) << c.what;
    EXPECT_EQ(d.earphoneImage, QString::fromLatin1(c.earphone)) << c.what;
  }
}

TEST(NaviTitleView, IndicatorsShareTheWidthInEqualSlots) {
  std::array<double, NaviTitleView::IndicatorCount> widths;
  widths.fill(36);
  // One indicator is centred.
  auto x = NaviTitleView::leadings(200, only({NaviTitleView::Earphone}), widths);
  EXPECT_DOUBLE_EQ(x[NaviTitleView::Earphone], (200 - 36) / 2.0);
  // Two: slot 100 each, in list order.
  x = NaviTitleView::leadings(200, only({NaviTitleView::Volume, NaviTitleView::DLNA}), widths);
  // Each slot is 200 / 2 = 100 wide and centres its indicator: (100 - 36) / 2 = 32 for the first,
  // 100 + 32 = 132 for the second.
  EXPECT_DOUBLE_EQ(x[NaviTitleView::Volume], 32);
  EXPECT_DOUBLE_EQ(x[NaviTitleView::DLNA], 132);
  EXPECT_DOUBLE_EQ(x[NaviTitleView::Earphone], 0) << "hidden indicators sit at 0";
  // A shown service icon gives the icon width.
  widths[NaviTitleView::SpotifySetting] = 80;
  x = NaviTitleView::leadings(200, only({NaviTitleView::SpotifySetting}), widths);
  // The indicator's own width counts, not a fixed 36: (200 - 80) / 2 = 60.
  EXPECT_DOUBLE_EQ(x[NaviTitleView::SpotifySetting], 60);
  // Nothing shown (mode none, or nothing to indicate): every offset 0, no division by zero.
  for (double width : {200.0, 0.0}) {
    x = NaviTitleView::leadings(width, only({}), widths);
    for (double v : x) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_EQ(v, 0);
    }
  }
}

namespace {

// Notes each request instead of opening any window, so a test can tell which of the three a click
// led to and how often.
struct RecordingHooks : shell::ApplicationHooks {
  std::vector<std::string> alerts;
  int choosers = 0;
  std::vector<QWidget*> routeChoosers;
  void showAlert(const std::string& message) override { alerts.push_back(message); }
  void showSelectDLNADevice(QWidget*) override { ++choosers; }
  void showSelectOutputRoute(QWidget* anchor) override { routeChoosers.push_back(anchor); }
};

}  // namespace

TEST(NaviTitleView, RendererButtonWarnsWhileAirPlayIsTheOutput) {
  // Declared before the view, so the scripted services stay installed until the view has been
  // destroyed.
  shelltest::ServicesScope scope;
  RecordingHooks hooks;
  shell::ApplicationHooks::install(&hooks);
  scope.services.output = {1, false, 0, 3};
  NaviTitleView view;
  view.resize(200, 36);
  view.setMode(NaviTitleModeOutput);
  auto* button = static_cast<QToolButton*>(view.indicator(NaviTitleView::DLNA));
  // isHidden is asked, not isVisible: the view itself is never shown, so isVisible would be false
  // for every child.
  ASSERT_FALSE(button->isHidden());
  button->click();
  ASSERT_EQ(hooks.alerts.size(), 1u);
  EXPECT_NE(hooks.alerts[0].find("Desk"), std::string::npos) << "the model name fills the warning";
  EXPECT_EQ(hooks.choosers, 0);
  // AirPlay (3) gives way to USB audio (4) with no notification posted, so the click itself has to
  // ask for the current output. The alert count staying at 1 shows that the warning is not
  // repeated.
  scope.services.output = {1, false, 0, 4};
  button->click();
  EXPECT_EQ(hooks.choosers, 1);
  EXPECT_EQ(hooks.alerts.size(), 1u);
  shell::ApplicationHooks::install(nullptr);
}

// The route button opens the chooser of this computer's outputs, anchored at the button.
TEST(NaviTitleView, RouteButtonOpensTheOutputChooser) {
  shelltest::ServicesScope scope;
  RecordingHooks hooks;
  shell::ApplicationHooks::install(&hooks);
  scope.services.output = {0, true, 0, 5};  // Bluetooth: the route button shows
  NaviTitleView view;
  view.resize(200, 36);
  view.setMode(NaviTitleModeOutput);
  auto* button = static_cast<QToolButton*>(view.indicator(NaviTitleView::Volume));
  ASSERT_FALSE(button->isHidden());
  button->click();
  ASSERT_EQ(hooks.routeChoosers.size(), 1u);
  EXPECT_EQ(hooks.routeChoosers[0], button);
  EXPECT_EQ(hooks.choosers, 0);
  shell::ApplicationHooks::install(nullptr);
}

TEST(NaviTitleView, FollowsThePlayControllersNotifications) {
  shelltest::ServicesScope scope;
  NaviTitleView view;
  view.resize(200, 36);
  EXPECT_EQ(view.display().shownCount(), 0);
  scope.services.output = {1, true, 1, 1};
  // Changing the scripted state tells the view nothing; the post makes it read the services again.
  // No drain follows, so the update must be finished when post returns.
  platform::NotificationCenter::defaultCenter().post("MusicPlayManagerDidChangePlayingNotification");
  EXPECT_TRUE(view.display().shown[NaviTitleView::DLNA]);
  EXPECT_EQ(view.indicator(NaviTitleView::DLNA)->property("orvalo_image").toString(), "btn_h_speaker_on");
  EXPECT_EQ(view.indicator(NaviTitleView::DLNA)->x(), (200 - 36) / 2);
}

// The settings and service icons only name the screen: a click on them must not land on something
// that looks pressable and does nothing, and they never take the keyboard focus.
TEST(NaviTitleView, SettingAndServiceIconsAreNotControls) {
  shelltest::ServicesScope scope;
  NaviTitleView view;
  view.resize(200, 36);
  for (auto [mode, which] : {std::pair{NaviTitleModeSetting, NaviTitleView::Setting},
                             std::pair{NaviTitleModeMora, NaviTitleView::MoraSetting},
                             std::pair{NaviTitleModeSpotify, NaviTitleView::SpotifySetting}}) {
    view.setMode(mode);
    QWidget* icon = view.indicator(which);
    // Needed for the childAt check below, which skips hidden children and would then pass for the
    // wrong reason.
    ASSERT_FALSE(icon->isHidden()) << mode;
    EXPECT_EQ(qobject_cast<QAbstractButton*>(icon), nullptr) << mode;
    EXPECT_EQ(icon->focusPolicy(), Qt::NoFocus) << mode;
    // childAt also skips children that are transparent for mouse events, so null here means a
    // click at the icon's centre reaches the view.
    EXPECT_EQ(view.childAt(icon->geometry().center()), nullptr) << "clicks pass through, mode " << mode;
  }
  EXPECT_FALSE(view.indicator(NaviTitleView::Setting)->accessibleName().isEmpty());
}

// Each store and service screen shows its own mark in the bar's middle, a picture named by the
// service for assistive tools, not a word standing in for a missing image.
TEST(NaviTitleView, StoreAndServiceScreensShowTheirMarks) {
  shelltest::ServicesScope scope;
  NaviTitleView view;
  view.resize(200, 36);
  const struct {
    int64_t mode;
    NaviTitleView::Indicator which;
    const char* name;
  } cases[] = {{NaviTitleModeMora, NaviTitleView::MoraSetting, "mora"},
               {NaviTitleModeEOrvalo, NaviTitleView::EOrvaloSetting, "e-orvalo"},
               {NaviTitleModeOtotoy, NaviTitleView::OtotoySetting, "OTOTOY"},
               {NaviTitleModeSpotify, NaviTitleView::SpotifySetting, "Spotify"},
               {NaviTitleModeAppleMusic, NaviTitleView::AppleMusicSetting, "Apple Music"}};
  for (const auto& c : cases) {
    view.setMode(c.mode);
    auto* mark = qobject_cast<QLabel*>(view.indicator(c.which));
    ASSERT_NE(mark, nullptr) << c.name;
    ASSERT_FALSE(mark->isHidden()) << c.name;
    EXPECT_TRUE(mark->text().isEmpty()) << c.name << " shows a word: " << mark->text().toStdString();
    const QPixmap picture = mark->pixmap();
    ASSERT_FALSE(picture.isNull()) << c.name;
    EXPECT_EQ(mark->accessibleName(), QString::fromUtf8(c.name));
    // Drawn in the bar: the mark's middle is not the bar's own background.
    const QImage drawn = view.grab().toImage();
    // Clipped to the image, so the pixel loop never reads outside it.
    const QRect box = mark->geometry() & drawn.rect();
    int painted = 0;
    // The top left corner serves as the background colour, so a mark must not reach it.
    const QColor background = drawn.pixelColor(0, 0);
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) painted += drawn.pixelColor(x, y) != background;
    // More than a quarter of the box must differ from the background: over 200 pixels for a box of
    // 40 by 20. An empty box fails too, as 0 is not greater than 0.
    EXPECT_GT(painted, box.width() * box.height() / 4) << c.name;
    // The variable's value is used as a prefix, not as a folder: "shots/" gives shots/mora.png,
    // while "shots" gives shotsmora.png.
    if (qEnvironmentVariableIsSet("ORVALO_TITLE_MARKS_SHOT")) drawn.save(qEnvironmentVariable("ORVALO_TITLE_MARKS_SHOT") + QString::fromUtf8(c.name) + ".png");
  }
}
