/*
 * Runs the player against in-memory sources, a fake audio route and a delegate that records what
 * it hears. Reports may start on the engine's threads but reach the delegate through the main
 * queue, so a test has to drain that queue or run the main loop before it reads the events.
 * Several tests call the player's static callbacks directly, in place of the engine. The last part
 * renders offline into a transmitter that blocks when full, to check that the rendering waits for
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/FakeConverter.h"
#include "engine/FlacTestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"
#include "engine/player/OvAudioPlayer.h"
#include "streaming/urls/OvAppleMusicUtil.h"
#include "fakes/FakeAudioRoute.h"
#include "engine/output/OvLHDC.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;

struct RecordingDelegate : OvAudioPlayerDelegate {
  std::vector<std::string> events;
  bool offMain = false;
  int songsFinished = 0, allFinished = 0, queueErrors = 0;
  platform::Error lastError;
  // The list has no lock and relies on every report arriving on the main thread. A single report
  // from elsewhere sets offMain, which nothing resets.
  void note(std::string e) {
    if (!platform::MainQueue::isMainThread()) offMain = true;
    events.push_back(std::move(e));
  }
  void audioPlayerDidFinishPlaying(OvAudioPlayer&) override { ++allFinished, note("finished"); }
  void audioPlayerDidFinishPlayingASong(OvAudioPlayer&) override { ++songsFinished, note("song"); }
  void audioPlayerDidChangePlaying(OvAudioPlayer&, bool p) override { note(p ? "playing" : "stopped"); }
  void audioPlayerWillChangeMusicURL(OvAudioPlayer&, const platform::Url& u) override { note("will " + u.lastPathComponent()); }
  void audioPlayerDidChangedMusicURL(OvAudioPlayer&, const platform::Url& u) override { note("did " + u.lastPathComponent()); }
  void audioPlayerDidUpdateOutputSamplingrate(OvAudioPlayer&, uint32_t r) override { note("rate " + std::to_string(r)); }
  void audioPlayerDidUpdateAnalyzeDSDData(OvAudioPlayer&, const platform::Array&) override { note("dsd"); }
  void audioPlayerDidUpdateAnalyzeData(OvAudioPlayer&, const std::vector<float>&, const std::vector<float>&) override {
    note("spectrum");
  }
  void audioPlayerQueuePlayingErrorDidOccur(OvAudioPlayer&, const platform::Error& e) override {
    // Counted but not added to the events, so the tests read queueErrors and lastError for these.
    ++queueErrors;
    lastError = e;
  }
  std::vector<platform::Error> decodeErrors;
  void audioPlayerDecodeErrorDidOccur(OvAudioPlayer&, const platform::Error& e) override {
    decodeErrors.push_back(e);
    note("decode error");
  }
};

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    player.setDelegate(&delegate);
    // File URLs are looked up in the library by their full text, so each source must be added
    // under the same string the player is given.
    player.engine()->setLocalConverterFactory(library.factory());
    // With analysis off the engine sends no spectra of its own, so a test that passes one in by
    // hand can count exactly one.
    player.setAnalyze(false);
    for (const char* name : {"a.flac", "b.flac"}) {
      auto s = std::make_shared<FakeSource>();
      // 30 seconds of stereo at 44100 Hz. The seek test relies on this length for its upper limit.
      s->channels.assign(2, std::vector<float>(44100 * 30, 0.1f));
      library.add(url(name).string(), s);
    }
  }
  // The delegate is declared after the player and is destroyed first, so the source is closed here
  // while both still exist.
  void TearDown() override { player.closeDataSource(); }
  static platform::Url url(const std::string& name) { return platform::Url::parse("file:///m/" + name); }
  // Delivers the reports queued so far: the player moves each to the main queue, which runs them
  // in order.
  void settle() { ASSERT_TRUE(testsupport::drainMainQueue()); }

  FakeLibrary library;
  // Must stay above the player, whose initializer takes its route.
  FakeAudioRoute noDevice;  // never the machine's own sound card
  // The list of rates has 96000 first, yet a 44100 source is expected to play at 44100: the
  // matching rate is chosen, not the first.
  OvAudioPlayer player{[] { return std::vector<uint32_t>{96000, 44100}; }, noDevice.route()};
  RecordingDelegate delegate;
};

TEST_F(Player, DelegateHearsEveryReportOnTheMainQueueInOrder) {
  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  ASSERT_TRUE(player.play());
  settle();
  // Guards the begin() + 4 below, which would run past the end of a shorter list. More events may
  // follow the first four.
  ASSERT_GE(delegate.events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(delegate.events.begin(), delegate.events.begin() + 4),
            (std::vector<std::string>{"will a.flac", "rate 44100", "did a.flac", "playing"}));
  EXPECT_FALSE(delegate.offMain);
  EXPECT_EQ(player.outputSamplingRate(), 44100u);
  // The same rate again is not reported again.
  delegate.events.clear();
  // b has the same rate as a, so the output does not change between them.
  ASSERT_TRUE(player.setDataSource(url("b.flac")));
  settle();
  EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "rate 44100"), 0);
}

// A next source over http was never opened ahead: at the end of the song the player switches to
// it by the asynchronous open, tells that a song finished before that open completes, and
// takes no further end as its own until the open has answered.
TEST_F(Player, AnHttpNextSourceSwitchesByTheAsynchronousOpen) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
  const flactest::EncodedFlac flac =
      flactest::encodeFlac({"next", 16, 2, 44100, 44100, ""}, testsupport::makeTempDir("httpnext"));
  FakeHttpServer server;
  server.serveFile("b.flac", flac.path);
  FakeHttpServer::Faults held;
  held.stallAt = 0;  // the open waits for the gate
  // The fault has to be in place before the player can ask for the file, or the open could
  // complete too early.
  server.setFaults(held);
  const platform::Url next = platform::Url::parse(server.url("b.flac"));

  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(player.setNextDataSource(&next));
  settle();
  delegate.events.clear();
  // Stands in for the engine's end callback: the player arrives as a plain pointer, and the
  // handling itself runs when the main queue is drained.
  OvAudioPlayer::finishPlaying(&player);
  settle();
  EXPECT_EQ(delegate.songsFinished, 1);
  EXPECT_EQ(delegate.allFinished, 0);
  EXPECT_TRUE(player.isAsyncLoading());
  EXPECT_TRUE(player.finishing()) << "the end is handled again while the open still runs";
  // Makes sure the request has really reached the server, so that the second end report falls
  // inside the open.
  ASSERT_TRUE(server.waitUntilStalled(testsupport::kHangLimit));
  // Another end report meanwhile is the same end.
  OvAudioPlayer::finishPlaying(&player);
  settle();
  EXPECT_EQ(delegate.songsFinished, 1);

  server.openGate();
  // The answer to the open is handled on the main loop, so the loop has to run here. Blocking this
  // thread would keep finishing() true.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !player.finishing(); }, testsupport::kHangLimit));
  EXPECT_FALSE(player.isAsyncLoading());
  EXPECT_EQ(player.dataSource(), next);
  EXPECT_TRUE(player.networkPlaying());
  EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "will b.flac"), 1);
}

TEST_F(Player, ManyEndReportsGiveOneEndHandling) {
  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  ASSERT_TRUE(player.play());
  const platform::Url b = url("b.flac");
  // With a next source set, one end means a switch to b. A second end taken as real would find
  // nothing after b and stop the playback.
  ASSERT_TRUE(player.setNextDataSource(&b));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads send 50 reports each. The main thread sits in join() meanwhile, so all 200
      // are made before the queue is drained, and they must count as one end.
      for (int i = 0; i < 50; ++i) OvAudioPlayer::finishPlaying(&player);
    });
  }
  for (auto& t : threads) t.join();
  settle();
  EXPECT_EQ(delegate.songsFinished, 1);
  EXPECT_EQ(player.dataSource().lastPathComponent(), "b.flac");
  EXPECT_TRUE(player.isPlaying());
  EXPECT_FALSE(player.finishing());
  // The last source: stopped at 0 and the end of playback reported.
  OvAudioPlayer::finishPlaying(&player);
  settle();
  // The last song counts as a finished song too, so the second end raises both counters.
  EXPECT_EQ(delegate.songsFinished, 2);
  EXPECT_EQ(delegate.allFinished, 1);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.currentPosition(), 0.0);
}

TEST_F(Player, ASourceEndingInADecodeErrorReachesTheDelegateAsAnErrorThenPlaysTheNext) {
  auto broken = std::make_shared<FakeSource>();
  // 2205 samples at 44100 Hz are 0.05 s, so the source soon reaches its failing end.
  broken->channels.assign(2, std::vector<float>(2205, 0.1f));
  broken->failsAtEnd = true;
  library.add(url("broken.flac").string(), broken);
  ASSERT_TRUE(player.setDataSource(url("broken.flac")));
  const platform::Url b = url("b.flac");
  // Set before play, because the short source may be over almost at once.
  ASSERT_TRUE(player.setNextDataSource(&b));
  ASSERT_TRUE(player.play());
  // This end comes from the engine itself and not from a direct call, so the loop runs until the
  // switch to b has been told.
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return std::count(delegate.events.begin(), delegate.events.end(), "did b.flac") > 0; }, testsupport::kHangLimit));
  ASSERT_EQ(delegate.decodeErrors.size(), 1u);
  const platform::Error& e = delegate.decodeErrors.front();
  EXPECT_EQ(e.domain, OvAudioPlayerErrorDomain);
  EXPECT_LT(e.code, 0);
  EXPECT_EQ(e.description, "cannot decode file:///m/broken.flac");
  EXPECT_FALSE(delegate.offMain);
  // The error comes first; the source's end is then handled as an end.
  const auto error = std::find(delegate.events.begin(), delegate.events.end(), "decode error");
  const auto song = std::find(delegate.events.begin(), delegate.events.end(), "song");
  // Compares positions in the event list: the error must stand before the end of the song.
  EXPECT_LT(error, song);
  EXPECT_TRUE(player.isPlaying());
}

TEST(PlayerLifetime, DestroyedWhileTheEngineTicksStopsTheEngineBeforeItsCallbacksClear) {
  // Run under ThreadSanitizer this shows whether the destructor clears the callbacks while the
  // engine's background thread reads them.
  FakeLibrary library;
  auto source = std::make_shared<FakeSource>();
  source->channels.assign(2, std::vector<float>(44100 * 30, 0.1f));
  library.add("file:///m/a.flac", source);
  FakeAudioRoute noDevice;
  RecordingDelegate delegate;
  // The two modes report through different callbacks, spectra or DSD data, and the destructor has
  // to be right for both.
  for (const bool analyze : {true, false}) {
    auto player = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{44100}; }, noDevice.route());
    player->setDelegate(&delegate);
    player->engine()->setLocalConverterFactory(library.factory());
    player->setAnalyze(analyze);
    ASSERT_TRUE(player->setDataSource(platform::Url::parse("file:///m/a.flac")));
    ASSERT_TRUE(player->play());
    delegate.events.clear();
    const char* report = analyze ? "spectrum" : "dsd";
    // Waiting for a first report proves that the engine is calling back before the player is
    // destroyed.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return std::count(delegate.events.begin(), delegate.events.end(), report) > 0; }, testsupport::kHangLimit));
    // Destroyed while playing, with no stop or close before it, so the destructor alone must end
    // the engine's calls.
    player.reset();
    // Whatever the engine queued before it stopped is dropped, never delivered to a dead player.
    delegate.events.clear();
    // Runs what was still queued when the player went away. The delegate outlives the player, so a
    // late delivery would show up in its list.
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(delegate.events.empty());
  }
}

TEST_F(Player, StreamingServiceUrlsNeverReachTheEngine) {
  const platform::Url apple = platform::Url::parse("applemusic://track/abc");
  // The call is refused, yet the player now counts as playing a queue and holds no valid data
  // source. Closing is what takes it back out of that state.
  EXPECT_FALSE(player.setDataSource(apple));
  EXPECT_TRUE(player.queuePlaying());
  EXPECT_FALSE(player.dataSource().isValid());
  player.closeDataSource();
  EXPECT_FALSE(player.queuePlaying());
  // The largest value stands for no queue, so an index must be checked against it before use.
  EXPECT_EQ(player.queueIndex(), UINT64_MAX);
  EXPECT_FALSE(player.goNextQueue());
  // A mixed queue is refused and nothing stops.
  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  ASSERT_TRUE(player.play());
  // The refusal has to come before anything is stopped, since a.flac is expected to play on.
  EXPECT_FALSE(player.setDataSourceQueue({apple, url("a.flac")}, 0));
  EXPECT_TRUE(player.isPlaying());
  EXPECT_FALSE(player.queuePlaying());
  // This desktop has no system player for the service: the queue is taken, its preparation
  // fails, and the streaming-queue error follows.
  const platform::Url track = OvAppleMusicUtil::URLWithPlayParameters({{"id", std::string("1")}, {"kind", "song"}});
  // True means that the queue was accepted, not that it can play; the failure comes later through
  // the delegate.
  EXPECT_TRUE(player.setDataSourceQueue({track}, 0));
  EXPECT_FALSE(player.isPlaying());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate.queueErrors > 0; }, testsupport::kHangLimit));
  EXPECT_EQ(delegate.queueErrors, 1);
  EXPECT_EQ(delegate.lastError.domain, "OvAudioPlayerErrorDomain");
  EXPECT_EQ(delegate.lastError.code, 0) << "the player's queue error carries no code of its own";
  // A queue whose URLs carry no play parameters fails at once.
  EXPECT_TRUE(player.setDataSourceQueue({apple}, 0));
  // The main loop does not run between the call and this check, so the error must be reported
  // within the call.
  EXPECT_EQ(delegate.queueErrors, 2);
}

TEST_F(Player, SeekSecondsBecomeClampedMilliseconds) {
  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  struct Case {
    double seconds;
    double expected;
  };
  // Negative and NaN seconds go to 0, and anything past the end goes to the length of 30 s. NaN
  // compares false with every number, so an ordinary range check alone does not catch it. 1e12 s
  // would be 1e15 ms, far beyond 32 bits, so the limit has to apply before the value is narrowed.
  for (Case c : {Case{12.5, 12.5}, Case{-3.0, 0.0}, Case{std::nan(""), 0.0}, Case{1e12, 30.0},
                 Case{std::numeric_limits<double>::infinity(), 30.0}}) {
    EXPECT_TRUE(player.seekTo(c.seconds));
    EXPECT_DOUBLE_EQ(player.currentPosition(), c.expected) << c.seconds;
  }
}

TEST_F(Player, InterruptionsPauseAndResumeOnlyWhatTheyPaused) {
  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  ASSERT_TRUE(player.play());
  // Type 1 begins an interruption and 0 ends it. The first one goes through the notification
  // center, which also proves that the player is subscribed; the later ones call the handler
  // directly.
  platform::NotificationCenter::defaultCenter().post(OvAudioSessionInterruptionNotification, nullptr,
                                                     {{OvAudioSessionInterruptionTypeKey, platform::Value(int64_t(1))}});
  EXPECT_FALSE(player.isPlaying());
  EXPECT_TRUE(player.interruptPausing());
  player.sessionDidInterrupt(0);
  EXPECT_TRUE(player.isPlaying());
  EXPECT_FALSE(player.interruptPausing());
  // Began while paused: nothing to resume.
  player.pause();
  // The player was already paused, so the interruption has paused nothing and its end must not
  // start playback the user had stopped.
  player.sessionDidInterrupt(1);
  EXPECT_FALSE(player.interruptPausing());
  player.sessionDidInterrupt(0);
  EXPECT_FALSE(player.isPlaying());
  // Resume switched off.
  player.play();
  player.setResumeInterrupted(false);
  // With resuming off the interruption still pauses, but its end leaves the player paused.
  player.sessionDidInterrupt(1);
  player.sessionDidInterrupt(0);
  EXPECT_FALSE(player.isPlaying());
}

TEST_F(Player, SpectraAreDroppedOnceStopped) {
  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  const float bins[2] = {1, 2};
  // A source is set but not playing, so this spectrum must be dropped. The same call after play()
  // is delivered.
  OvAudioPlayer::updateAnalyzeData(&player, bins, 2, bins, 2);
  OvAudioPlayer::updateAnalyzeDSDData(&player, nullptr, 0, 0);
  settle();
  EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "spectrum"), 0);
  ASSERT_TRUE(player.play());
  OvAudioPlayer::updateAnalyzeData(&player, bins, 2, bins, 2);
  settle();
  EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "spectrum"), 1);
}

TEST_F(Player, EqualizerSettingsBecomeTheEngineRecord) {
  auto settings = std::make_shared<OvEqualizerSettings>();
  settings->setGain(-3.0f);
  settings->setBalance(0.25f);
  // The gain of 20 lies above the band's limit and is expected as 12 in the engine's record.
  auto band = std::make_shared<OvBandParameter>(1000.0f, 20.0f, 1.0f);
  auto off = std::make_shared<OvBandParameter>(4000.0f, 3.0f, 2.0f);
  // A disabled band stays in the list and is marked as bypassed, so the bands after it keep their
  // index.
  off->setEnabled(false);
  settings->setBandData({band, off});
  player.setEqualizerSettings(settings);
  EXPECT_EQ(player.equalizerSettings(), settings);
  const OvEqualizer& eq = player.engine()->mixer().equalizer();
  ASSERT_EQ(eq.bandCount(), 2u);
  EXPECT_EQ(eq.gain(), -3.0f);
  EXPECT_EQ(eq.balance(), 0.25f);
  EXPECT_EQ(eq.bands()[0].bypass, 0u);
  EXPECT_EQ(eq.bands()[0].gain, 12.0f);  // clamped by the band parameter
  EXPECT_EQ(eq.bands()[1].bypass, 1u);
  EXPECT_EQ(eq.bands()[1].frequency, 4000.0f);
}

}  // namespace

namespace {

// A transmitter that takes 24-bit blocks and blocks the caller while its buffer is full.
struct TestTransmitter : OvLHDC {
  // Guards the words, the waiting count and the takesEverything flag. The atomics below are read
  // by the test without it.
  std::mutex mutex;
  std::condition_variable room;
  std::vector<int32_t> words;
  std::atomic<int> starts{0}, stops{0}, blocks{0};
  std::atomic<bool> badBlock{false};
  // A block is 1024 frames of 2 channels, or 2048 words, so exactly eight blocks fit.
  size_t capacityWords = 8 * 2048;
  int waitingForRoom = 0;
  bool takesEverything = false;
  bool opened() override { return true; }
  bool startWithSamplingrate(uint32_t rateHz, uint32_t channels) override {
    ++starts;
    return rateHz == kSamplingRateHz && channels == 2;
  }
  void stop() override { ++stops; }
  void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t count) override {
    if (frames != 1024 || count != 2) badBlock = true;
    std::unique_lock lock(mutex);
    // After eight blocks 16384 words are held. A ninth would make 18432, so it waits.
    auto fits = [&] { return takesEverything || words.size() + frames * count <= capacityWords; };
    if (!fits()) {
      ++waitingForRoom;
      // One condition variable serves both directions: this wakes the test that waits for a held
      // block, and drain() wakes the writer.
      room.notify_all();
      // The wait releases the mutex, without which drain() could never make room. The time limit
      // keeps a failed test from hanging for good.
      room.wait_for(lock, testsupport::kHangLimit, fits);
      --waitingForRoom;
    }
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < count; ++c) words.push_back(toInt24(channels[c][i]));
    }
    // Counted only once all its words are stored, so a block that is still waiting is not
    // included.
    ++blocks;
  }
  // Waits until a block waits for room; false on a hang.
  bool waitUntilHoldingBack() {
    std::unique_lock lock(mutex);
    return room.wait_for(lock, testsupport::kHangLimit, [&] { return waitingForRoom > 0; });
  }
  void drain() {
    std::lock_guard lock(mutex);
    words.clear();
    room.notify_all();
  }
  // From now on every block fits, so that nothing holds up a stop.
  void takeEverything() {
    std::lock_guard lock(mutex);
    takesEverything = true;
    room.notify_all();
  }
};

// Forwards the player's offline blocks to the installed transmitter, as the play controller does.
struct TransmitterBridge : OvAudioPlayerOfflineRenderDelegate {
  void audioPlayerPreparedOfflineDataFrames(OvAudioPlayer&, uint32_t frames, OvAudioBufferList* list) override {
    // The blocks are planar, one buffer for each channel, so the list must hold at least two
    // buffers.
    const float* channels[2] = {static_cast<const float*>(list->mBuffers[0].mData),
                                static_cast<const float*>(list->mBuffers[1].mData)};
    OvLHDC::sharedManager().writeNonInterleavedFloatBuffer(channels, frames, list->mNumberBuffers);
  }
  void audioPlayerDidStart(OvAudioPlayer&) override {
    OvLHDC::sharedManager().startWithSamplingrate(OvLHDC::kSamplingRateHz, 2);
  }
  void audioPlayerDidStop(OvAudioPlayer&) override { OvLHDC::sharedManager().stop(); }
};

TEST_F(Player, OfflineRenderFeedsABlockingTransmitterAt96k) {
  TestTransmitter transmitter;
  // Only a pointer to this local object is installed, so it is taken out again at the end of the
  // test, before the object goes away.
  OvLHDC::setSharedManager(&transmitter);
  TransmitterBridge bridge;
  player.setOfflineRenderDelegate(&bridge);
  player.setOfflineRenderEnabled(true);
  // The source is 44100, so the 96000 expected below can only come from this override.
  player.setOverrideFormatWithSamplingRate(OvLHDC::kSamplingRateHz);
  player.engine()->setOfflineRenderPacing(false);  // the transmitter paces by blocking
  ASSERT_TRUE(player.setDataSource(url("a.flac")));
  ASSERT_TRUE(player.play());
  EXPECT_EQ(player.engine()->outputSampleRate(), 96000u);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return transmitter.blocks >= 8; }, testsupport::kHangLimit));
  // The ninth block waits for room: the pump is held back by the full buffer.
  ASSERT_TRUE(transmitter.waitUntilHoldingBack());
  // Still eight although a ninth has been handed over, because that one is waiting inside the
  // write.
  EXPECT_EQ(transmitter.blocks, 8);
  transmitter.drain();
  // Emptying the buffer releases the waiting block. Reaching twelve shows that the pump carries on
  // past it.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return transmitter.blocks >= 12; }, testsupport::kHangLimit));
  // Must come before stop(): a full buffer could otherwise hold the pump inside a write while the
  // stop waits for it.
  transmitter.takeEverything();
  player.stop();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return transmitter.stops > 0; }, testsupport::kHangLimit));
  EXPECT_EQ(transmitter.starts, 1);
  EXPECT_EQ(transmitter.stops, 1);
  EXPECT_FALSE(transmitter.badBlock);
  // Input above full scale is limited to 0.9999 before scaling, so 1.5 gives 8387769 and stays
  // inside 24 bits.
  EXPECT_EQ(OvLHDC::toInt24(1.5f), int32_t(std::lround(0.9999 * 8388608.0)));
  OvLHDC::setSharedManager(nullptr);
  // Without an installed transmitter the shared manager can still be called, and it reports that
  // nothing is open.
  EXPECT_FALSE(OvLHDC::sharedManager().opened());
}

}  // namespace
