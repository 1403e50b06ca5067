// Now-playing while a network renderer plays: the renderer's volume slider in place of the
// engine's, filled from the renderer's answer and sending one volume per release; the seek bar
// only shows the position; the output badge names the maker's network DAC.
#include <gtest/gtest.h>

#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/DLNAVolumeSlider.h"
#include "screens/nowplaying/VolumeView.h"

using namespace nowplayingtest;

namespace {

// Accepts every command and records just the volume traffic, so the test can tell a level sent to
// the renderer from a request for its level.
struct FakeRenderer : DetachedRendererPlayer {
  std::vector<uint64_t> volumesSent;
  int volumeRequests = 0;
  bool setDataSource(std::shared_ptr<BaseMediaItem> item) override {
    DetachedRendererPlayer::setDataSource(item);
    return true;
  }
  bool play() override { return true; }
  // Completes before returning, with a null argument, so a caller waiting on the stop is not left
  // hanging; an empty completion is skipped.
  bool stop(StopCompletion completion) override {
    if (completion) completion(nullptr);
    return true;
  }
  bool setVolume(uint64_t volume) override {
    volumesSent.push_back(volume);
    return true;
  }
  // Counts the request, then returns true through the comma operator; the result is not a level,
  // which the test delivers separately.
  bool volume() override { return ++volumeRequests, true; }
  uint64_t maxVolume() override { return 100; }
  bool canSeek() override { return true; }
  bool canChangeVolume() override { return true; }
  double duration() override { return 240; }
};

}  // namespace

TEST(NowPlayingRenderer, RendererVolumeAndDisplayOnlySeekBar) {
  FakeEnvironment environment;
  // The key must match the UDN set below, since the environment looks renderers up by it.
  environment.renderers["uuid:na-1"] = {true, "NA-1", "brevant NA-1"};
  auto renderer = std::make_unique<FakeRenderer>();
  // Taken before the move below empties `renderer`; this pointer does not own the fake.
  FakeRenderer* fake = renderer.get();
  controltest::Controller controller(1, std::make_shared<controltest::NullPresets>(), std::move(renderer));
  MusicPlayManager::ItemList album{albumSong("One"), albumSong("Two")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  controller.engine->announceSource();
  controltest::drainMainQueue();
  MusicViewController view(*controller.manager);
  view.resize(375, 667);
  view.show();
  // The view is already shown, so this checks the switch to a renderer on an open screen.
  controller->setUdn(std::string("uuid:na-1"));
  controltest::drainMainQueue();
  ASSERT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);

  DLNAVolumeSlider* slider = view.dlnaVolumeSlider();
  EXPECT_TRUE(slider->isVisible());
  EXPECT_FALSE(view.volumeView()->isVisible());
  EXPECT_EQ(slider->maximum(), 100);
  EXPECT_GE(fake->volumeRequests, 1) << "the renderer is asked for its volume";
  controller.manager->dlnaAudioPlayerDidReceiveVolume(40);
  EXPECT_EQ(slider->value(), 40);
  EXPECT_TRUE(fake->volumesSent.empty()) << "showing the answer sends nothing";
  // A drag sends one volume, on release.
  slider->setSliderDown(true);
  slider->setSliderPosition(55);
  slider->setSliderPosition(70);
  EXPECT_TRUE(fake->volumesSent.empty());
  slider->setSliderDown(false);
  // Comparing the whole list catches both a stray 55 from the drag and a repeated 70.
  EXPECT_EQ(fake->volumesSent, (std::vector<uint64_t>{70}));

  // The fake's canSeek() returns true, so the bar ignores the mouse even for a renderer that
  // reports it can seek.
  EXPECT_TRUE(view.seekView()->slider()->testAttribute(Qt::WA_TransparentForMouseEvents))
      << "on a renderer the seek bar only shows the position";
  EXPECT_EQ(view.outputBadgeText(), "NA-1");
  EXPECT_TRUE(view.outputIsKnown());
  // Leaves the renderer and runs the queued work while the view and controller still exist.
  controller->setUdn(std::nullopt);
  controltest::drainMainQueue();
}
