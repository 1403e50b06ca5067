// The format row and the meters' badge where the output's name is long, as the desktop's sound
// server names it: every badge and rate inside the window with the room its text needs (a long
// name shortened with an ellipsis, the whole of it as the tooltip), and the "PCM" badge above
// the gauge, in the narrow and wide now-playing screen and in the docked panel.
#include <gtest/gtest.h>

#include <QLabel>
#include <string>
#include <vector>

#include "platform/LocalizedString.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/FormatRowFaults.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "shell/container/IPadListContainerViewController.h"

using namespace nowplayingtest;

namespace {

struct Output {
  const char* name;
  const char* deviceName;
};
const Output kOutputs[] = {
    {"English", "Desktop Sound (PulseAudio)"},
    {"Japanese", "\u30c7\u30b9\u30af\u30c8\u30c3\u30d7\u97f3\u58f0 (PulseAudio)"},
};

class NowPlayingBadges : public NowPlayingFixture {
 protected:
  // DSD64 played as PCM at 176.4 kHz through the desktop's sound server named `deviceName`.
  void playDsdThrough(const char* deviceName) {
    environment.device = {deviceName, "default", OvDeviceTypeOther, false, true};
    controller.engine->playDsd64(0);
    album.clear();
    playAlbum(1);
  }
  void TearDown() override {
    shell::setPad(false);
    NowPlayingFixture::TearDown();
  }
};

}  // namespace

TEST_F(NowPlayingBadges, NowPlayingFitsALongOutputNameAndShowsThePCMBadgeAboveTheGauge) {
  struct Size {
    int width, height;
  };
  for (const Output& output : kOutputs)
    for (const Size size : {Size{1920, 1080}, Size{1280, 720}, Size{700, 800}, Size{440, 800}}) {
      SCOPED_TRACE(std::string(output.name) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
      shell::setPad(shell::padLayoutFits(size.width, size.height));
      playDsdThrough(output.deviceName);
      MusicViewController& view = open();
      view.resize(size.width, size.height);
      view.show();
      ui::settle();
      EXPECT_EQ(view.outputSamplingText(), "176.4kHz");
      EXPECT_EQ(nowplayingcheck::formatRowFaults(view, QString::fromUtf8(output.deviceName)), "");
      ASSERT_TRUE(view.visualizerView()->isVisibleTo(&view));
      EXPECT_TRUE(view.visualizerView()->showsPCMBadge());
      EXPECT_EQ(nowplayingcheck::pcmBadgeFaults(*view.visualizerView()), "");
      screen.reset();
    }
}

TEST_F(NowPlayingBadges, ThePanelFitsALongOutputNameAndShowsThePCMBadgeAboveTheGauge) {
  shell::setPad(true);
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.name);
    playDsdThrough(output.deviceName);
    PlayerPanelView panel(*controller.manager, nullptr, &scheduler);
    panel.resize(shell::IPadListContainerViewController::kPlayerPanelWidth, 760);
    panel.show();
    panel.panelWillAppear();
    ui::settle();
    EXPECT_EQ(panel.outputSamplingText(), "176.4kHz");
    EXPECT_EQ(nowplayingcheck::formatRowFaults(panel, QString::fromUtf8(output.deviceName)), "");
    ASSERT_TRUE(panel.visualizerView()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.visualizerView()->showsPCMBadge());
    EXPECT_EQ(nowplayingcheck::pcmBadgeFaults(*panel.visualizerView()), "");
    panel.panelDidDisappear();
  }
}

// Before anything plays the panel shows the unknown format and the output's name: both were cut
// at both ends.
TEST_F(NowPlayingBadges, BeforeAnySongThePanelShowsTheUnknownFormatWholeBesideTheLongName) {
  shell::setPad(true);
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.name);
    platform::setPreferredLanguage(std::string(output.name) == "Japanese" ? "ja" : "en");
    environment.device = {output.deviceName, "default", OvDeviceTypeOther, false, true};
    PlayerPanelView panel(*controller.manager, nullptr, &scheduler);
    panel.resize(shell::IPadListContainerViewController::kPlayerPanelWidth, 760);
    panel.show();
    panel.panelWillAppear();
    ui::settle();
    auto* format = panel.findChild<QLabel*>(QStringLiteral("oFormatLbl"));
    EXPECT_EQ(format->text().toStdString(), platform::localizedString("IDS_UNKNOWN_FORMAT"));
    EXPECT_EQ(nowplayingcheck::formatRowFaults(panel, QString::fromUtf8(output.deviceName)), "");
    panel.panelDidDisappear();
  }
  platform::setPreferredLanguage("");
}

// A short name keeps its badge whole, with no tooltip; a shortened one tells the whole name.
TEST(BadgeLabel, ShortensWithAnEllipsisOnlyWhenItMustAndThenTellsTheWholeText) {
  nowplaying::BadgeLabel badge(nullptr, "oOutputLbl", 11);
  badge.setBadgeText(QStringLiteral("Desktop Sound (PulseAudio)"));
  badge.resize(badge.sizeHint());
  badge.show();
  EXPECT_EQ(badge.shownText(), badge.text());
  EXPECT_TRUE(badge.toolTip().isEmpty());
  badge.resize(badge.sizeHint().width() / 2, badge.sizeHint().height());
  EXPECT_TRUE(badge.shownText().endsWith(QChar(0x2026))) << badge.shownText().toStdString();
  EXPECT_LE(badge.fontMetrics().horizontalAdvance(badge.shownText()), badge.contentsRect().width());
  EXPECT_EQ(badge.toolTip(), badge.text());
  EXPECT_LT(badge.minimumSizeHint().width(), badge.width());
  badge.resize(badge.sizeHint());
  EXPECT_TRUE(badge.toolTip().isEmpty());
}
