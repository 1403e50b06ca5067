// The remote player and the remote manager's playback side over a scripted app link: which
// commands a queue becomes, how the app's state is reported, when the poll runs, and the roads
// that end playback when the app cannot be reached.
#include <gtest/gtest.h>

#include "fakes/ManualClock.h"
#include "library/model/SpotifySongListModel.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "streaming/services/remote/OvSpotifyAudioPlayer.h"
#include "support/Waits.h"

namespace {

// Runs the main queue until a pass performs nothing, so callbacks posted by other callbacks run
// too. The limit of 50 passes keeps a task that keeps reposting itself from hanging the test.
void drain() {
  for (int i = 0; i < 50 && platform::RunLoop::main().performDueTasks() > 0; ++i) {
  }
}

// The app as a script: commands are logged, connection and state are what the test sets.
struct ScriptedAppRemote : SpotifyAppRemote {
  // Kept in call order. Tests mostly compare the whole list, so a command too many fails them as
  // surely as a missing one.
  std::vector<std::string> commands;
  SpotifyAppRemoteDelegate* delegate = nullptr;
  bool connected = false;
  bool canOpen = true;
  bool installed = true;
  std::optional<SpotifyPlayerState> state;
  std::optional<std::string> token;

  // The success answer goes through the main queue and never comes from inside the call, so code
  // waiting for it moves on only once the queue is run, as by drain().
  void log(std::string c, const Completion& done) {
    commands.push_back(std::move(c));
    if (done) platform::MainQueue::async([done] { done(std::nullopt); });
  }
  void setDelegate(SpotifyAppRemoteDelegate* d) override { delegate = d; }
  bool isConnected() const override { return connected; }
  void setAccessToken(const std::string& t) override { token = t; }
  std::optional<std::string> accessToken() const override { return token; }
  // The quotes make an empty URI visible in the log: opening the app without a track reads "open
  // ''".
  bool authorizeAndPlayURI(const std::string& uri) override {
    commands.push_back("open '" + uri + "'");
    return canOpen;
  }
  void connect() override {}
  void disconnect() override {}
  bool isAppInstalled() override { return installed; }
  void playContentItem(const std::string& context, int64_t index, const std::string& track, Completion done) override {
    log("play " + context + " " + std::to_string(index) + " " + track, done);
  }
  void resume(Completion done) override { log("resume", done); }
  void pause(Completion done) override { log("pause", done); }
  void seekToPosition(int64_t ms, Completion done) override { log("seek " + std::to_string(ms), done); }
  void skipToNext(Completion done) override { log("next", done); }
  void skipToPrevious(Completion done) override { log("previous", done); }
  void setShuffle(bool on, Completion done) override { log(on ? "shuffle on" : "shuffle off", done); }
  void setRepeatMode(uint32_t mode, Completion done) override { log("repeat " + std::to_string(mode), done); }
  void getPlayerState(StateHandler handler) override {
    commands.push_back("state?");
    // The state is copied when asked for. A test that changes it before the queue runs does not
    // change an answer already on its way.
    auto answer = state;
    platform::MainQueue::async([handler, answer] { handler(answer, std::nullopt); });
  }
  void subscribeToPlayerState(Completion done) override { log("subscribe", done); }

  // The app reports a state change.
  void report(SpotifyPlayerState s) {
    // Stored before the delegate hears of it, so a poll that follows is answered with the same
    // state that was just reported.
    state = s;
    delegate->playerStateDidChange(s);
  }
};

struct Events : OvSpotifyAppEventDelegate {
  int notInstalled = 0;
  void detectedLoginFailedWithUnexpectedError() override {}
  void detectedNonPremiumAccount() override {}
  void detectedSpotifyAppNotInstalled() override { ++notInstalled; }
};

// The account side is stubbed here, while the playback side under test comes from the base class.
// The flag hasToken decides both whether the user counts as signed in and whether a token request
// succeeds.
struct TokenRemote : OvSpotifyRemoteManager {
  Events events;
  bool hasToken = true;
  bool isLoggedIn() const override { return hasToken; }
  std::optional<std::string> getCountryCode() const override { return std::nullopt; }
  void login(LoginHandler) override {}
  void logout(std::function<void()>) override {}
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}
  OvSpotifyAppEventDelegate* eventDelegate() const override { return const_cast<Events*>(&events); }
  void getRefreshedToken(TokenHandler handler) override {
    // Read at the time of the request and answered later from the queue, so a test must drain
    // before the token or its error arrives.
    const bool given = hasToken;
    platform::MainQueue::async([handler, given] {
      if (given) handler(std::string("tok"), std::nullopt);
      else handler(std::nullopt, platform::Error{"test", 1, "signed out", {}});
    });
  }
};

struct Recorder : MusicStreamingPlayerDelegate {
  std::vector<std::string> events;
  void spotifyAudioPlayerDidFinishPlaying() override { events.push_back("finish"); }
  void spotifyAudioPlayerDidChangePlaying(bool playing) override { events.push_back(playing ? "playing" : "stopped"); }
  // Positions are logged in whole milliseconds, so 1.5 s becomes "position 1500" and the strings
  // compare exactly.
  void spotifyAudioPlayerDidChangeSeekPosition(double seconds) override {
    events.push_back("position " + std::to_string(int(seconds * 1000)));
  }
  void spotifyAudioPlayerWillChangeMusicURL(const platform::Url& url) override { events.push_back("will " + url.string()); }
  void spotifyAudioPlayerDidChangedMusicURL(const platform::Url& url) override { events.push_back("did " + url.string()); }
};

// Everything a test needs, wired together. The player is declared last and so destroyed first,
// while the clock and the recorder it was given by plain pointer still exist.
struct Rig {
  ManualClock clock;
  std::shared_ptr<TokenRemote> remote = std::make_shared<TokenRemote>();
  std::shared_ptr<ScriptedAppRemote> app = std::make_shared<ScriptedAppRemote>();
  Recorder recorder;
  std::unique_ptr<OvSpotifyAudioPlayer> player;
  Rig() {
    // The link goes to the manager before the player is built on that manager. From here on
    // app->delegate is set, which report() and connect() call without a check.
    remote->setAppRemote(app);
    player = std::make_unique<OvSpotifyAudioPlayer>(remote, &clock);
    player->setDelegate(&recorder);
  }
  // Turns short ids into track URIs of one fixed playlist. An index of kNotFound gives a queue
  // without a current item.
  void queue(std::vector<std::string> ids, int64_t index) {
    std::vector<platform::Url> urls;
    for (const auto& id : ids) urls.push_back(platform::Url::parse("spotify:track:" + id));
    player->setPlayQueue("spotify:playlist:p", urls, index);
  }
  void connect() {
    // Set before the notice, so isConnected() already agrees with it when the delegate is called.
    // The drain then delivers the answers to whatever was sent on connecting.
    app->connected = true;
    app->delegate->appRemoteDidEstablishConnection();
    drain();
  }
};

SpotifyPlayerState playing(const std::string& id, int64_t positionMs = 0) {
  SpotifyPlayerState s;
  s.trackUri = "spotify:track:" + id;
  s.trackName = "Song " + id;
  // Not a whole number of seconds on purpose: the player must report 200.5, while the song model's
  // text drops the fraction and reads "200".
  s.durationMs = 200500;
  s.isPaused = false;
  s.playbackPositionMs = positionMs;
  s.imageIdentifier = "spotify:image:ab12";
  return s;
}

TEST(SpotifyRemotePlayer, TheFirstPlayOpensTheAppThenPlaysTheQueueItemWithTheWantedOptions) {
  Rig rig;
  rig.queue({"a", "b", "c"}, 1);
  rig.player->setQueueShuffle(true);
  rig.player->setQueueRepeatMode(2);
  // Drops whatever setting the queue and its options logged, so the list below begins with play()
  // itself.
  rig.app->commands.clear();
  ASSERT_TRUE(rig.player->play());
  drain();
  // Without a connection play() can do no more than open the app, and that waits for the token,
  // hence the drain first. The queue item is held back until the link is up.
  EXPECT_EQ(rig.app->commands, std::vector<std::string>{"open ''"});
  EXPECT_EQ(rig.app->token, "tok");
  rig.app->state = SpotifyPlayerState{};  // the app has nothing loaded yet: options differ
  rig.connect();
  // The order matters: shuffle and repeat follow the state's answer, since they are sent where it
  // differs from what is wanted, and both come before the play so that the item starts under them.
  EXPECT_EQ(rig.app->commands,
            (std::vector<std::string>{"open ''", "subscribe", "state?", "shuffle on", "repeat 2", "play spotify:playlist:p 1 spotify:track:b"}));
}

TEST(SpotifyRemotePlayer, PlayAfterPauseResumesTheSameTrack) {
  Rig rig;
  rig.queue({"a", "b"}, 0);
  rig.connect();
  rig.app->report(playing("a"));
  rig.player->pause();
  // The app confirms the pause on the track of the current queue item. That match is what lets
  // play() resume at 5 s instead of starting the item again.
  auto paused = playing("a", 5000);
  paused.isPaused = true;
  rig.app->report(paused);
  rig.app->commands.clear();
  rig.player->play();
  EXPECT_EQ(rig.app->commands, std::vector<std::string>{"resume"});
  // Another queue item is played from the context.
  rig.queue({"a", "b"}, 1);
  // The app still holds "a" but the queue now points at "b", so resuming would play the wrong
  // track.
  rig.player->play();
  EXPECT_EQ(rig.app->commands.back(), "play spotify:playlist:p 1 spotify:track:b");
}

TEST(SpotifyRemotePlayer, StateReportsTrackPlayStateAndPositionAndPollWhilePlaying) {
  Rig rig;
  rig.queue({"a", "b", "a"}, 0);  // the same track twice
  rig.connect();
  rig.app->report(playing("a", 1500));
  // The track change is announced before the play state, and the position comes last, so a
  // listener knows which track a position belongs to.
  EXPECT_EQ(rig.recorder.events, (std::vector<std::string>{"will spotify:track:a", "did spotify:track:a", "playing",
                                                           "position 1500"}));
  // The app reports a URI and no queue place. With "a" at 0 and 2 the lookup settles on 2, even
  // though the queue was set to start at 0.
  EXPECT_EQ(rig.player->playingIndex(), 2) << "the later of two equal entries";
  EXPECT_DOUBLE_EQ(rig.player->duration(), 200.5);
  EXPECT_TRUE(rig.player->isPolling());
  auto item = rig.player->playingMediaItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title(), "Song a");
  EXPECT_EQ(item->assetURL().string(), "spotify:track:a");
  auto* model = dynamic_cast<SpotifySongListModel*>(item.get());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->spotifySongDuration, "200");
  EXPECT_EQ(model->spotifySongImage, std::string(OvSpotifyAudioPlayer::kImageBaseUrl) + "ab12");

  // Each 0.2 s the state is asked again, and only while playing.
  rig.app->commands.clear();
  // Stops one millisecond short of the interval to show that the poll is not early; the next
  // millisecond reaches 200 and sends exactly one request.
  rig.clock.advance(std::chrono::milliseconds(199));
  EXPECT_TRUE(rig.app->commands.empty());
  rig.clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.app->commands, std::vector<std::string>{"state?"});
  rig.clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(rig.app->commands.size(), 2u);

  rig.recorder.events.clear();
  auto paused = playing("a", 3000);
  paused.isPaused = true;
  rig.app->report(paused);
  // The same track in a new state gives no "will" or "did" events, just the stop and the position.
  EXPECT_EQ(rig.recorder.events, (std::vector<std::string>{"stopped", "position 3000"}));
  EXPECT_FALSE(rig.player->isPolling());
  rig.app->commands.clear();
  // Long enough for five polls, had the timer kept running after the pause.
  rig.clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(rig.app->commands.empty());
}

TEST(SpotifyRemotePlayer, AnEmptyTrackIsNoChangeAndNotPlaying) {
  Rig rig;
  rig.queue({"a"}, 0);
  rig.connect();
  SpotifyPlayerState empty;
  // Not paused, yet without a track URI. The missing track outweighs the flag: no track event, no
  // "playing" and no poll, and just the position is passed on.
  empty.isPaused = false;
  rig.app->report(empty);
  EXPECT_EQ(rig.recorder.events, std::vector<std::string>{"position 0"});
  EXPECT_FALSE(rig.player->isPlaying());
  EXPECT_FALSE(rig.player->isPolling());
  EXPECT_EQ(rig.player->indexInCollection(), MusicStreamingPlayer::kNotFound);
}

TEST(SpotifyRemotePlayer, CommandsCarryTheirValues) {
  Rig rig;
  rig.connect();
  rig.app->commands.clear();
  rig.player->seekTo(12.5);
  // Modes 0 to 2 pass through unchanged; 3 and -1 lie outside that range and are sent as 0.
  for (int mode : {0, 1, 2, 3, -1}) rig.player->setQueueRepeatMode(mode);
  rig.player->goNextQueue();
  rig.player->goPrevQueue();
  rig.player->stop();
  EXPECT_EQ(rig.app->commands, (std::vector<std::string>{"seek 12500", "repeat 0", "repeat 1", "repeat 2", "repeat 0",
                                                        "repeat 0", "next", "previous", "pause"}));
  // The seek reports its target at once: nothing was drained and the app sent no state after it.
  EXPECT_EQ(rig.recorder.events.back(), "position 12500");
  EXPECT_EQ(rig.player->inputSamplingRate(), 44100u);
  EXPECT_EQ(rig.player->inputBitCount(), 16u);
  EXPECT_EQ(rig.player->inputChannels(), 2u);
}

TEST(SpotifyRemotePlayer, RoadsThatEndPlayback) {
  struct Case {
    const char* name;
    bool resume;     // play without a queue index
    bool canOpen;
    bool installed;
    bool hasToken;
    int notInstalled;
    bool finished;
  };
  // Two things are told apart: playback ends whenever the app cannot be opened, but the notice
  // that it is not installed comes just when it is really missing. Without a token the app is
  // never asked to open, so neither happens.
  const Case cases[] = {
      {"app cannot be opened", false, false, false, true, 1, true},
      {"resume: app installed but not opened", true, false, true, true, 0, true},
      {"resume: app missing", true, false, false, true, 1, true},
      {"no token: nothing happens", false, true, true, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.app->canOpen = c.canOpen;
    rig.app->installed = c.installed;
    rig.remote->hasToken = c.hasToken;
    rig.queue({"a"}, c.resume ? MusicStreamingPlayer::kNotFound : 0);
    rig.player->play();
    drain();
    EXPECT_EQ(rig.remote->events.notInstalled, c.notInstalled);
    // The finish has to be the last event. The check for an empty list comes first because back()
    // may not be called on one, and the row without a token can leave it empty.
    EXPECT_EQ(!rig.recorder.events.empty() && rig.recorder.events.back() == "finish", c.finished);
  }
  // A failed connection attempt ends playback; a disconnect with the app gone says so as well.
  Rig rig;
  // No play() came before this: the failed attempt alone is enough to report the finish, and the
  // same player can still connect afterwards.
  rig.app->delegate->appRemoteDidFailConnectionAttempt();
  EXPECT_EQ(rig.recorder.events.back(), "finish");
  rig.connect();
  rig.app->report(playing("a"));
  rig.recorder.events.clear();
  // Both flags change before the disconnect notice, because what the player then asks the link
  // must already show the app as gone.
  rig.app->installed = false;
  rig.app->connected = false;
  rig.app->delegate->appRemoteDidDisconnect();
  // The finish is reported ahead of the stop. The disconnect also ends the poll and drops the
  // playing item, as checked below.
  EXPECT_EQ(rig.recorder.events, (std::vector<std::string>{"finish", "stopped"}));
  EXPECT_EQ(rig.remote->events.notInstalled, 1);
  EXPECT_FALSE(rig.player->isPolling());
  EXPECT_FALSE(rig.player->playingMediaItem());
}

}  // namespace
