// Spotify items of the play queue played by the service's desktop app over MPRIS: a fake app on
// the private session bus plays a five-track album while the play controller pauses, resumes,
// seeks, skips and changes shuffle and repeat; the app's state reaches the controller through
// the 0.2 s poll (on a clock the test moves) and the change signals; the app quitting, or never
// running, ends playback with the not-installed message.
#include <gtest/gtest.h>

#include "SpotifyDesktopAppRig.h"
#include "streaming/desktopapp/MprisTrackUri.h"

using namespace desktopapptest;

namespace {

TEST(SpotifyDesktopApp, AnAlbumPlaysThroughWithTheTransportShuffleAndRepeat) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  auto app = fakes::FakeMprisApp::start(kBusName);
  ASSERT_TRUE(app);
  app->addContext(kAlbum, fiveTracks());
  DesktopAppRig rig;

  ASSERT_TRUE(rig.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, rig.items, rig.items[0]));
  ASSERT_TRUE(runUntil([&] { return rig.manager->isPlaying() && rig.title() == "Track 1"; }));
  EXPECT_TRUE(app->waitForCall(std::string("OpenUri ") + kAlbum));
  EXPECT_EQ(rig.manager->selectedMediaItemSamplingrate(), 44100u);
  EXPECT_EQ(rig.manager->selectedMediaItemBitCount(), 16u);
  EXPECT_EQ(rig.manager->outputSamplingRate(), 44100u);
  EXPECT_TRUE(rig.player->isPolling());

  // The position moves in the app; the next poll brings it.
  app->setPosition(30000);
  rig.poll();
  ASSERT_TRUE(runUntil([&] { return rig.manager->selectedMediaItemCurrentPosition() == 30.0; }));
  EXPECT_DOUBLE_EQ(rig.manager->selectedMediaItemDuration(), 181.0);

  // Pause stops the poll; play resumes the same track rather than opening the album again.
  ASSERT_TRUE(rig.manager->pause());
  ASSERT_TRUE(runUntil([&] { return !rig.manager->isPlaying(); }));
  EXPECT_FALSE(rig.player->isPolling());
  app->clearCalls();
  ASSERT_TRUE(rig.manager->play());
  ASSERT_TRUE(runUntil([&] { return rig.manager->isPlaying(); }));
  EXPECT_EQ(app->calls(), std::vector<std::string>{"Play"});
  EXPECT_EQ(app->currentTrackId(), "t1");

  rig.manager->seekTo(12.5);
  EXPECT_TRUE(app->waitForCall("SetPosition " + fakes::FakeMprisApp::trackObjectPath("t1") + " 12500000"));
  rig.poll();
  ASSERT_TRUE(runUntil([&] { return rig.manager->selectedMediaItemCurrentPosition() == 12.5; }));

  ASSERT_TRUE(rig.manager->goForward());
  ASSERT_TRUE(runUntil([&] { return rig.title() == "Track 2"; }));
  EXPECT_EQ(rig.manager->playingIndex(), 1);

  ASSERT_TRUE(rig.manager->setRepeatMode(MusicRepeatModeOne));
  ASSERT_TRUE(runUntil([&] { return app->loopStatus() == "Track"; }));
  ASSERT_TRUE(rig.manager->setRepeatMode(MusicRepeatModeAll));
  ASSERT_TRUE(runUntil([&] { return app->loopStatus() == "Playlist"; }));
  ASSERT_TRUE(rig.manager->setPlayMode(MusicPlayModeShuffle));
  ASSERT_TRUE(runUntil([&] { return app->shuffle(); }));
  ASSERT_TRUE(runUntil([&] { return rig.player->queueShuffle() && rig.player->queueRepeatMode() == 2; }));
  ASSERT_TRUE(rig.manager->setPlayMode(MusicPlayModeNormal));
  ASSERT_TRUE(rig.manager->setRepeatMode(MusicRepeatModeNone));
  ASSERT_TRUE(runUntil([&] { return !app->shuffle() && app->loopStatus() == "None"; }));

  // The app plays on through the album; each track change reaches the controller.
  for (int n = 3; n <= 5; ++n) {
    app->endTrack();
    ASSERT_TRUE(runUntil([&] { return rig.title() == "Track " + std::to_string(n); })) << n;
    EXPECT_EQ(rig.manager->playingIndex(), n - 1);
  }
  app->endTrack();
  ASSERT_TRUE(runUntil([&] { return !rig.manager->isPlaying(); }));
  EXPECT_FALSE(rig.player->isPolling());
  EXPECT_EQ(rig.remote->events.notInstalled, 0);
}

TEST(SpotifyDesktopApp, TheAppQuittingMidTrackEndsTheItemWithTheMessage) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  auto app = fakes::FakeMprisApp::start(kBusName);
  ASSERT_TRUE(app);
  app->addContext(kAlbum, fiveTracks());
  DesktopAppRig rig;
  ASSERT_TRUE(rig.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, rig.items, rig.items[2]));
  ASSERT_TRUE(runUntil([&] { return rig.manager->isPlaying() && rig.title() == "Track 3"; }));
  EXPECT_EQ(rig.manager->playingIndex(), 2);

  app->quit();
  ASSERT_TRUE(runUntil([&] { return rig.finished == 1 && !rig.manager->isPlaying(); }));
  EXPECT_EQ(rig.remote->events.notInstalled, 1);
  EXPECT_FALSE(rig.player->isPolling());
  EXPECT_EQ(rig.player->currentPosition(), 0);
}

TEST(SpotifyDesktopApp, WithoutTheAppOnTheBusPlayEndsWithTheMessage) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  DesktopAppRig rig;
  ASSERT_TRUE(rig.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, rig.items, rig.items[0]));
  ASSERT_TRUE(runUntil([&] { return rig.finished == 1; }));
  EXPECT_EQ(rig.remote->events.notInstalled, 1);
  EXPECT_FALSE(rig.manager->isPlaying());
}

TEST(SpotifyDesktopApp, TheTrackUriComesFromTheAddressOrTheTrackId) {
  struct Case {
    const char* url;
    const char* trackId;
    const char* uri;
  };
  const Case cases[] = {
      {"spotify:track:abc", "/x/track/zzz", "spotify:track:abc"},
      {"https://open.example/track/abc?si=1#t", "", "spotify:track:abc"},
      {"", "/com/example/track/xyz", "spotify:track:xyz"},
      {"", "/org/mpris/MediaPlayer2/TrackList/NoTrack", ""},
      {"https://host/", "/", ""},
      {"https://host/a:b/c", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MprisTrackUri::fromMetadata(c.url, c.trackId), c.uri) << c.url << " " << c.trackId;
}

}  // namespace
