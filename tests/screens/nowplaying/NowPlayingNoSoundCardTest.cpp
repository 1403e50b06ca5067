// Music playing to no sound card is said where the output shows, on the now-playing screen and
// in the wide layout's player panel: from the engine's report until a device is found.
#include <gtest/gtest.h>

#include <QLabel>

#include "NowPlayingTestSupport.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "platform/NotificationCenter.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/container/IPadListContainerViewController.h"
#include "ui/stores/Strings.h"

namespace {

using nowplayingtest::NowPlayingFixture;

class NowPlayingNoSoundCard : public NowPlayingFixture {
 protected:
  // The panel is built on the fixture's manager and scheduler, so it must go before the base class
  // tears its part down. Left to the destructor, it would go only after that.
  void TearDown() override {
    panel.reset();
    NowPlayingFixture::TearDown();
  }

 public:
  // The openers are public because the test takes their addresses as &NowPlayingNoSoundCard::...,
  // and a test body, being in a derived class, may not name a protected member that way. The
  // caller must not delete the returned widget.
  QWidget* openNowPlaying() {
    MusicViewController& shown = open();
    shown.show();
    return &shown;
  }
  QWidget* openPanel() {
    // No container hosts the panel here, so the test sizes it, shows it and calls panelWillAppear
    // itself. The real panel width matters, since the notice's wrapped height is checked against
    // it later.
    panel = std::make_unique<PlayerPanelView>(*controller.manager, nullptr, &scheduler);
    panel->resize(shell::IPadListContainerViewController::kPlayerPanelWidth, 760);
    panel->show();
    panel->panelWillAppear();
    return panel.get();
  }

 protected:
  std::unique_ptr<PlayerPanelView> panel;
};

TEST_F(NowPlayingNoSoundCard, SaidWhereTheOutputShowsUntilADeviceIsFound) {
  struct Case {
    const char* name;
    // A pointer to the opener, so both places go through the same steps in one loop.
    QWidget* (NowPlayingNoSoundCard::*open)();
  };
  const Case cases[] = {
      {"now playing", &NowPlayingNoSoundCard::openNowPlaying},
      {"player panel", &NowPlayingNoSoundCard::openPanel},
  };
  playAlbum(2);
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with a sound card, so that the notice can be seen to be absent first.
    environment.noSoundCard = false;
    QWidget* view = (this->*c.open)();
    ui::settle();
    auto* notice = view->findChild<QLabel*>(QStringLiteral("oNoSoundCardLbl"));
    ASSERT_TRUE(notice) << "nothing there to say it";
    EXPECT_FALSE(notice->isVisibleTo(view)) << "said with a sound card";

    // The engine opened its output on the null device.
    environment.noSoundCard = true;
    // The post carries no data, so the environment has to be changed before it for a handler that
    // looks there to find the new state.
    center.post(OvAudioPlayerEnginePlaysWithoutSoundCardNotification);
    ui::settle();
    EXPECT_TRUE(notice->isVisibleTo(view));
    EXPECT_EQ(notice->text(), ui::Strings::ids("IDS_LBL_MUSICPLAY_NO_SOUND_CARD"));
    // If the string lookup handed back the key itself, the comparison above would still hold, with
    // the key on both sides; this line catches that.
    EXPECT_FALSE(notice->text().startsWith(QStringLiteral("IDS_")));
    EXPECT_GT(notice->width(), 0);
    // heightForWidth gives the height the wrapped text needs at the label's actual width, so a
    // label one line high holding a two-line sentence fails.
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "the sentence is cut";
    const auto* spectrum = view->findChild<QWidget*>(QStringLiteral("oVisualizerView"));
    const auto* level = view->findChild<QWidget*>(QStringLiteral("oDSDVisualizerView"));
    ASSERT_TRUE(spectrum && level);
    EXPECT_FALSE(spectrum->isVisibleTo(view)) << "the meters move to sound nobody hears";

    // The engine goes on analysing what it plays to the null device: neither meter comes back
    // over the note with its reports.
    const platform::Data bands(64 * sizeof(float));
    // Kept as a lambda because the same report is sent twice: without a card it must not bring the
    // spectrum back, and with one a meter must show.
    auto reportSpectrum = [&] {
      center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
                  {{MusicPlayManagerAnalyzeDataUserInfoKey, bands},
                   {MusicPlayManagerAnalyzeOutputDataUserInfoKey, bands},
                   {MusicPlayManagerPlayingSamplingrateInfoKey, int64_t(44100)},
                   {MusicPlayManagerPlayingOutputSamplingrateInfoKey, int64_t(44100)}});
      ui::settle();
    };
    reportSpectrum();
    EXPECT_FALSE(spectrum->isVisibleTo(view)) << "the spectrum is drawn over the note";
    // The other kind of report, with DSD data in place of the two band blocks, aimed at the other
    // meter. An empty array will do, as only visibility is checked.
    center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
                {{MusicPlayManagerAnalyzeDSDDataUserInfoKey, platform::Array{}},
                 {MusicPlayManagerPlayingDoPUserInfoKey, false},
                 {MusicPlayManagerPlayingDSDUserInfoKey, true},
                 {MusicPlayManagerPlayingSamplingrateInfoKey, int64_t(2822400)},
                 {MusicPlayManagerPlayingOutputSamplingrateInfoKey, int64_t(2822400)}});
    ui::settle();
    EXPECT_FALSE(level->isVisibleTo(view)) << "the level meter is drawn over the note";
    EXPECT_TRUE(notice->isVisibleTo(view));

    // A sound card plugged in.
    environment.noSoundCard = false;
    center.post(OvAudioDeviceManagerDeviceChangeNotification);
    ui::settle();
    EXPECT_FALSE(notice->isVisibleTo(view)) << "still said once a device was found";
    reportSpectrum();
    // Either meter will do: the check is that one has returned, not which.
    EXPECT_TRUE(spectrum->isVisibleTo(view) || level->isVisibleTo(view)) << "the meters stay away with a device";
    // Each case fills only one of these two, and resetting the empty one does nothing. The
    // notification center is shared, so a view left open would still be around for the next case's
    // posts.
    screen.reset();
    panel.reset();
    ui::settle();
  }
}

}  // namespace
