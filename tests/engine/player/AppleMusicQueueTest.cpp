// The streaming service's queue against a fake system player: the last request wins, the
// bounded 0.5 s retries, the start-time rule, the transport and mode mapping, and the engine
// callbacks (track changes, play state, the 0.2 s tick, the end of a track, error -2).
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/player/applemusic/OvAppleMusicAudioPlayer.h"
#include "fakes/ManualClock.h"
#include "platform/RunLoop.h"
#include "streaming/urls/OvAppleMusicUtil.h"
#include "support/Waits.h"

namespace {

// The system player as the test scripts it: preparations wait for the test's answer.
struct FakeAppleSystemPlayer : OvAppleMusicSystemPlayer {
  int state = Stopped;
  int repeat = RepeatDefault;
  int shuffle = ShuffleDefault;
  double time = 0;
  bool prepared = false;
  bool nowPlaying = false;
  std::optional<double> nowDuration;
  int64_t nowIndex = kNoIndex;
  // Each queue handed over is kept, so the size tells how often the player under test reached the
  // system player.
  std::vector<OvAppleMusicStoreQueueDescriptor> queues;
  // Completions wait here in order of arrival. Until a test calls answer(), the preparation counts
  // as still running.
  std::vector<PrepareCompletion> pending;
  std::vector<std::string> transport;
  std::vector<double> timesSet;
  std::vector<OvAppleMusicSystemPlayerObserver*> observers;

  int playbackState() override { return state; }
  int repeatMode() override { return repeat; }
  void setRepeatMode(int mode) override { repeat = mode; }
  int shuffleMode() override { return shuffle; }
  void setShuffleMode(int mode) override { shuffle = mode; }
  double currentPlaybackTime() override { return time; }
  // Moves the fake's position as well as recording it, so a later read of currentPlaybackTime()
  // sees the seek.
  void setCurrentPlaybackTime(double seconds) override {
    time = seconds;
    timesSet.push_back(seconds);
  }
  bool hasNowPlayingItem() override { return nowPlaying; }
  std::optional<double> nowPlayingItemDuration() override { return nowDuration; }
  int64_t indexOfNowPlayingItem() override { return nowIndex; }
  void setQueue(const OvAppleMusicStoreQueueDescriptor& d) override { queues.push_back(d); }
  bool isPreparedToPlay() override { return prepared; }
  void prepareToPlay(PrepareCompletion completion) override { pending.push_back(std::move(completion)); }
  void play() override { transport.push_back("play"); }
  void pause() override { transport.push_back("pause"); }
  void stop() override { transport.push_back("stop"); }
  void skipToNextItem() override { transport.push_back("next"); }
  void skipToPreviousItem() override { transport.push_back("previous"); }
  void addObserver(OvAppleMusicSystemPlayerObserver* o) override { observers.push_back(o); }
  void removeObserver(OvAppleMusicSystemPlayerObserver* o) override { std::erase(observers, o); }

  // Answers the oldest preparation, then runs what it queued for the main thread.
  void answer(std::optional<platform::Error> error = std::nullopt) {
    ASSERT_FALSE(pending.empty());
    // The completion is taken out of the list before it runs, because it may start another
    // preparation, which pushes onto the same vector.
    auto completion = std::move(pending.front());
    pending.erase(pending.begin());
    completion(error);
    testsupport::drainMainQueue();
  }
  void setState(int s) {
    // The state is stored before anyone is told, since observers read it back from the player they
    // are handed.
    state = s;
    // Walks a copy, so that an observer which removes itself during the call does not invalidate
    // the loop.
    for (auto* o : std::vector(observers)) o->systemPlayerPlaybackStateDidChange(*this);
  }
  void nowPlayingAt(int64_t index, double duration) {
    // All three values are in place before the observers hear of the change, so they never see a
    // new index with an old duration.
    nowPlaying = true;
    nowIndex = index;
    nowDuration = duration;
    for (auto* o : std::vector(observers)) o->systemPlayerNowPlayingItemDidChange(*this);
  }
  // Gives the ids joined by commas and then the start item, as in "a,b @b". "none" means no queue
  // was ever set, while an empty text means that an empty queue was set to clear the player.
  std::string lastQueue() const {
    if (queues.empty()) return "none";
    std::string text;
    for (const auto& id : queues.back().storeIDs) text += (text.empty() ? "" : ",") + id;
    return text + (queues.back().startItemID ? " @" + *queues.back().startItemID : "");
  }
};

platform::Url appleTrack(const std::string& id) {
  return OvAppleMusicUtil::URLWithPlayParameters({{"catalogId", id}, {"kind", std::string("song")}});
}

std::vector<platform::Url> appleTracks(std::initializer_list<const char*> ids) {
  std::vector<platform::Url> urls;
  for (const char* id : ids) urls.push_back(appleTrack(id));
  return urls;
}

// The engine's callback record, as text.
struct AppleCallbackLog {
  std::vector<std::string> events;
  OvAudioPlayerCallbacks record() {
    OvAudioPlayerCallbacks c;
    // The callbacks are lambdas without captures, so the log travels as the params pointer. The
    // log must therefore stay at its address for as long as callbacks can fire.
    c.params = this;
    c.willChangePlayMusic = [](void* p, const platform::Url& u) { log(p, "will " + id(u)); };
    c.didChangePlayMusic = [](void* p, const platform::Url& u) { log(p, "did " + id(u)); };
    c.changePlayState = [](void* p, int playing) { log(p, "state " + std::to_string(playing)); };
    c.finishPlaying = [](void* p) { log(p, "finish"); };
    c.seekPosition = [](void* p, uint32_t ms) { log(p, "position " + std::to_string(ms)); };
    c.analyzeDSDData = [](void* p, const char* data, uint32_t length, uint32_t blocks) {
      // Written as first byte, length and block count, so "levels 0/1/1" is one zero byte in one
      // block.
      log(p, "levels " + std::to_string(int(data[0])) + "/" + std::to_string(length) + "/" + std::to_string(blocks));
    };
    c.errorOccer = [](void* p, int code) { log(p, "error " + std::to_string(code)); };
    return c;
  }
  static void log(void* p, std::string e) { static_cast<AppleCallbackLog*>(p)->events.push_back(std::move(e)); }
  static std::string id(const platform::Url& url) {
    auto parameters = OvAppleMusicUtil::playParametersWithURL(url);
    // A URL without play parameters is logged as "?" instead of failing, so the event still shows
    // up in the comparison.
    return parameters ? OvAppleMusicUtil::storeIdWithPlayParameters(*parameters).toString() : "?";
  }
};

// The player is declared last and so is destroyed first, while the clock, the system player and
// the log it points to still exist. The clock is moved by hand, which makes the retry and tick
// times exact.
struct AppleQueueRig {
  ManualClock clock;
  std::shared_ptr<FakeAppleSystemPlayer> system = std::make_shared<FakeAppleSystemPlayer>();
  AppleCallbackLog calls;
  std::unique_ptr<OvAppleMusicAudioPlayer> player;
  AppleQueueRig() {
    player = std::make_unique<OvAppleMusicAudioPlayer>(OvAppleMusicAudioPlayer::Options{system, &clock, 48000});
    auto record = calls.record();
    player->setCallbacks(&record);
  }
  OvAppleMusicQueueManager2& manager() { return *player->queueManager(); }
};

TEST(AppleMusicQueue, TheLastOfTheRequestsMadeWhilePreparingIsSetAfterIt) {
  AppleQueueRig rig;
  // Building the player already writes its default modes to the system player, before any queue is
  // set.
  EXPECT_EQ(rig.system->repeat, OvAppleMusicSystemPlayer::RepeatAll);
  EXPECT_EQ(rig.system->shuffle, OvAppleMusicSystemPlayer::ShuffleOff);
  ASSERT_TRUE(rig.player->setPlayQueue(appleTracks({"a", "b"}), 1, nullptr));
  EXPECT_EQ(rig.system->lastQueue(), "a,b @b");
  EXPECT_TRUE(rig.manager().isBusy());
  // Index and data source describe the requested queue at once, without waiting for the
  // preparation to be answered.
  EXPECT_EQ(rig.player->queueIndex(), 1u);
  EXPECT_EQ(rig.player->dataSource(), appleTrack("b"));
  // Each request replaces the one waiting before it, so only e is left when the preparation of a,b
  // completes.
  for (const char* id : {"c", "d", "e"}) rig.player->setPlayQueue(appleTracks({id}), 0, nullptr);
  EXPECT_EQ(rig.system->queues.size(), 1u) << "nothing more reaches the system player while it prepares";

  rig.system->answer();
  EXPECT_EQ(rig.system->lastQueue(), "e @e");
  EXPECT_EQ(rig.system->queues.size(), 2u) << "c and d are dropped";
  rig.system->answer();
  EXPECT_FALSE(rig.manager().isBusy());
  // The first queue is still reported to its end although e was waiting. The dropped requests c
  // and d leave no event at all.
  EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"will b", "did b", "will e", "did e"}));
}

TEST(AppleMusicQueue, RetryableFailuresAreRetriedEveryHalfSecondUpToFiveAttempts) {
  AppleQueueRig rig;
  rig.player->setPlayQueue(appleTracks({"a", "b"}), 0, nullptr);
  const platform::Error busy{"MPErrorDomain", OvAppleMusicSystemPlayer::kRetryablePrepareErrorCode, "busy", {}};
  // Answers every attempt but the last with the retryable error. The final one is answered after
  // the loop, where no retry may follow.
  for (int attempt = 1; attempt < OvAppleMusicQueueManager2::kMaxAttempts; ++attempt) {
    rig.system->answer(busy);
    // Stopping at 499 ms and then adding 1 ms pins the delay to exactly 500 ms.
    rig.clock.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(rig.system->pending.empty()) << "no retry before 0.5 s";
    rig.clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(rig.system->pending.size(), 1u) << attempt;
    // A retry sets the queue again as well as preparing it: after the first failure there are two
    // queues, after the second three.
    EXPECT_EQ(rig.system->queues.size(), size_t(attempt + 1));
  }
  // This failure uses up the last attempt. The error is told once here, not once for each of the
  // failures before it.
  rig.system->answer(busy);
  rig.clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(rig.system->pending.empty());
  EXPECT_FALSE(rig.manager().isBusy());
  // Clearing is itself a setQueue with an empty descriptor, which is why the text is empty and not
  // "none".
  EXPECT_EQ(rig.system->lastQueue(), "") << "the queue is cleared";
  EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"will a", "error -2"}));
  EXPECT_EQ(rig.clock.pending(), 0u) << "the retries end";
}

TEST(AppleMusicQueue, AnotherFailureClearsTheQueueAtOnceAndAQueueWithoutIdsFails) {
  AppleQueueRig rig;
  rig.player->setPlayQueue(appleTracks({"a"}), 0, nullptr);
  // Any code other than the retryable one ends the request on the first answer, with no timer left
  // on the clock.
  rig.system->answer(platform::Error{"MPErrorDomain", 5, "refused", {}});
  EXPECT_TRUE(rig.system->queues.back().storeIDs.empty());
  EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"will a", "error -2"}));
  EXPECT_EQ(rig.clock.pending(), 0u);

  // A library item without its purchased id: no description, the same failure.
  rig.calls.events.clear();
  const auto library = OvAppleMusicUtil::URLWithPlayParameters({{"id", std::string("i.1")}, {"isLibrary", true}});
  // One track without a usable id fails the whole list, even though the start track x has one. The
  // change is still announced before the error.
  rig.player->setPlayQueue({appleTrack("x"), library}, 0, nullptr);
  EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"will x", "error -2"}));
  EXPECT_FALSE(rig.manager().isBusy());
}

TEST(AppleMusicQueue, StoreIdsComeFromCatalogThenPurchasedThenId) {
  const auto descriptor = OvAppleMusicQueueManager2::createMusicPlayerQueueDescriptors(
      {OvAppleMusicUtil::URLWithPlayParameters({{"catalogId", std::string("c1")}, {"id", std::string("x")}}),
       OvAppleMusicUtil::URLWithPlayParameters({{"purchasedId", std::string("p2")}, {"isLibrary", true}, {"id", std::string("x")}}),
       OvAppleMusicUtil::URLWithPlayParameters({{"purchasedId", std::string("p3")}, {"id", std::string("i3")}})},
      2, 0);
  ASSERT_TRUE(descriptor);
  // The first entry takes its catalog id over its plain id. The second is a library item, so the
  // purchased id wins. The third has a purchased id but is not marked as a library item, so its
  // plain id i3 is used.
  EXPECT_EQ(descriptor->storeIDs, (std::vector<std::string>{"c1", "p2", "i3"}));
  // The start index 2 is turned into the store id at that place in the list.
  EXPECT_EQ(descriptor->startItemID, "i3");
  // A URL that yields no store id gives no descriptor, which is what callers must test for before
  // using the result.
  EXPECT_FALSE(OvAppleMusicQueueManager2::createMusicPlayerQueueDescriptors({platform::Url::parse("applemusic:///!")}, 0, 0));
}

TEST(AppleMusicQueue, TheSameQueueTwiceDoesNothingAndTheCurrentTrackKeepsItsPlace) {
  AppleQueueRig rig;
  const auto list = appleTracks({"a", "b", "c"});
  rig.player->setPlayQueue(list, 1, nullptr);
  rig.system->answer();
  // Tells the player that b is now playing, which the duration and the start-time rule below
  // depend on.
  rig.system->nowPlayingAt(1, 200);
  EXPECT_EQ(rig.player->duration(), 200);
  EXPECT_EQ(rig.player->nextDataSource(), appleTrack("c"));
  // Same tracks and same index: the request is dropped, so pressing the playing list again does
  // not restart it.
  rig.player->setPlayQueue(list, 1, nullptr);
  EXPECT_EQ(rig.system->queues.size(), 1u);

  // A new list starting at the track that plays goes on from where it is.
  rig.system->time = 42;
  // b is both the playing track and the start of the new list, so its position of 42 s is carried
  // over instead of falling back to 0.
  rig.player->setPlayQueue(appleTracks({"b", "c"}), 0, nullptr);
  rig.system->answer();
  EXPECT_EQ(rig.system->timesSet.back(), 42);
  // Another start track begins at 0.
  rig.system->nowPlayingAt(0, 180);
  // The playing track is b, at index 0 of the second list. The new start is x, so the carried
  // position must not apply.
  rig.player->setPlayQueue(appleTracks({"x", "c"}), 0, nullptr);
  rig.system->answer();
  EXPECT_EQ(rig.system->timesSet.back(), 0);
}

TEST(AppleMusicQueue, PlayWhilePreparingStartsWhenReadyAndPauseCancelsIt) {
  for (bool pauseFirst : {false, true}) {
    SCOPED_TRACE(pauseFirst ? "paused before ready" : "played before ready");
    AppleQueueRig rig;
    rig.player->setPlayQueue(appleTracks({"a"}), 0, nullptr);
    rig.player->play();
    // Play is only remembered while the queue prepares; the system player has nothing ready to
    // start yet.
    EXPECT_TRUE(rig.system->transport.empty());
    if (pauseFirst) rig.player->pause();
    // Whatever the early pause sent is left out of the comparison. Only what follows the
    // preparation counts, and after a pause that must be nothing.
    rig.system->transport.clear();
    rig.system->answer();
    EXPECT_EQ(rig.system->transport, pauseFirst ? std::vector<std::string>{} : std::vector<std::string>{"play"});
  }
}

// After a failed queue the system player holds nothing: play is a new try of that queue, which
// is told again when it fails again and starts when it is prepared this time.
TEST(AppleMusicQueue, PlayAfterAFailedQueueTriesThatQueueAgain) {
  const platform::Error refused{"MPErrorDomain", 5, "refused", {}};
  for (bool preparedThisTime : {false, true}) {
    SCOPED_TRACE(preparedThisTime ? "prepared on the second try" : "refused again");
    AppleQueueRig rig;
    rig.player->setPlayQueue(appleTracks({"a", "b"}), 1, nullptr);
    rig.system->answer(refused);
    ASSERT_EQ(rig.calls.events, (std::vector<std::string>{"will b", "error -2"}));
    rig.player->play();
    rig.player->play();  // a second press while it prepares only asks it to start
    EXPECT_EQ(rig.system->lastQueue(), "a,b @b");
    // Two presses of play give one new preparation, so a single answer settles both.
    EXPECT_EQ(rig.system->pending.size(), 1u);
    EXPECT_TRUE(rig.system->transport.empty());
    if (preparedThisTime) {
      rig.system->answer();
      // The second try goes through the whole sequence again, beginning with a second "will b".
      EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"will b", "error -2", "will b", "did b"}));
      EXPECT_EQ(rig.system->transport, std::vector<std::string>{"play"});
      // Prepared, the queue is the system player's again: play is its own play.
      rig.player->play();
      EXPECT_EQ(rig.system->transport, (std::vector<std::string>{"play", "play"}));
      EXPECT_TRUE(rig.system->pending.empty());
    } else {
      rig.system->answer(refused);
      EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"will b", "error -2", "will b", "error -2"}));
      // The remembered play must not reach the system player when the preparation it waited for
      // fails.
      EXPECT_TRUE(rig.system->transport.empty());
    }
  }
  // A new queue after the failure is the one that counts: play then plays the system player.
  AppleQueueRig rig;
  rig.player->setPlayQueue(appleTracks({"a"}), 0, nullptr);
  rig.system->answer(refused);
  rig.player->setPlayQueue(appleTracks({"c"}), 0, nullptr);
  rig.system->answer();
  // The earlier failure no longer matters once c is prepared: play goes straight through instead
  // of preparing the failed queue again.
  rig.player->play();
  EXPECT_EQ(rig.system->transport, std::vector<std::string>{"play"});
  EXPECT_EQ(rig.system->lastQueue(), "c @c");
}

TEST(AppleMusicQueue, ModesMapOntoTheSystemPlayersValues) {
  AppleQueueRig rig;
  // Left is the engine's mode, right the system player's. A mode outside the known ones, such as
  // 7, falls back to no repeat.
  const std::pair<int, int> repeat[] = {{2, OvAppleMusicSystemPlayer::RepeatAll},
                                        {1, OvAppleMusicSystemPlayer::RepeatOne},
                                        {0, OvAppleMusicSystemPlayer::RepeatNone},
                                        {7, OvAppleMusicSystemPlayer::RepeatNone}};
  for (auto [mode, expected] : repeat) {
    rig.player->setQueueRepeatMode(mode);
    EXPECT_EQ(rig.system->repeat, expected) << mode;
  }
  // The last mode set in the loop was 7, and it reads back as 0, so the unknown number is not
  // kept.
  EXPECT_EQ(rig.player->queueRepeatMode(), 0);
  rig.player->setLooping(true);
  EXPECT_TRUE(rig.player->looping());
  rig.player->setLooping(false);
  // Switching looping off ends in no repeat, not in whatever mode was set before looping.
  EXPECT_EQ(rig.system->repeat, OvAppleMusicSystemPlayer::RepeatNone);
  rig.player->setQueueShuffle(true);
  EXPECT_TRUE(rig.player->queueShuffle());
  EXPECT_EQ(rig.system->shuffle, OvAppleMusicSystemPlayer::ShuffleSongs);
  // This player works on whole queues, so a single data source and a rewind are both refused.
  EXPECT_FALSE(rig.player->setDataSource(appleTrack("a"), nullptr));
  EXPECT_FALSE(rig.player->startRewind());
  // The input rate is 44100 even with no track set, while the output rate is the 48000 the rig
  // passed in its options.
  EXPECT_EQ(rig.player->inputSamplingRate(), 44100u);
  EXPECT_EQ(rig.player->outputSamplingRate(), 48000u);
}

TEST(AppleMusicQueue, PlayStateTicksAndTheEndOfATrackReachTheCallbacks) {
  AppleQueueRig rig;
  rig.player->setPlayQueue(appleTracks({"a", "b"}), 0, nullptr);
  rig.system->answer();
  // Drops the will and did events of the preparation, so that only the play state and the tick are
  // compared.
  rig.calls.events.clear();
  rig.system->setState(OvAppleMusicSystemPlayer::Playing);
  rig.system->time = 1.5;
  // One tick period after the start the position is read once: 1.5 s becomes 1500 ms, followed by
  // one levels report.
  rig.clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"state 1", "position 1500", "levels 0/1/1"}));

  // Seeking reports at once; the system player then wraps to 0 and pauses: the track ended.
  rig.calls.events.clear();
  rig.player->seekTo(3.25);
  EXPECT_EQ(rig.calls.events, std::vector<std::string>{"position 3250"});
  // The end is recognised by the position: it was last known at 3.25 s, and the player now pauses
  // at 0.
  rig.system->time = 0;
  rig.system->setState(OvAppleMusicSystemPlayer::Paused);
  EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"position 3250", "state 0", "finish"}));
  EXPECT_FALSE(rig.player->isTicking());
  rig.calls.events.clear();
  rig.clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(rig.calls.events.empty()) << "no tick while paused";

  // A pause mid-track is no end; the system player's own track change is reported.
  rig.system->setState(OvAppleMusicSystemPlayer::Playing);
  // Pausing at 10 s instead of 0 is what separates a user's pause from the end of the track.
  rig.system->time = 10;
  rig.clock.advance(std::chrono::milliseconds(200));
  rig.system->setState(OvAppleMusicSystemPlayer::Paused);
  EXPECT_EQ(std::count(rig.calls.events.begin(), rig.calls.events.end(), "finish"), 0);
  rig.calls.events.clear();
  // The system player moved on by itself, so the engine's index has to follow and the change is
  // told without any setPlayQueue.
  rig.system->nowPlayingAt(1, 100);
  EXPECT_EQ(rig.calls.events, (std::vector<std::string>{"will b", "did b"}));
  EXPECT_EQ(rig.player->queueIndex(), 1u);
}

}  // namespace
