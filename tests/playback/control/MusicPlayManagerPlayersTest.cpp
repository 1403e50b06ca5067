// Which player answers: the switch between the device and a network renderer, the streaming
// player's queue, the engine's own Apple Music queue, the wireless transmitter.
#include <gtest/gtest.h>

#include "engine/graph/OvShortSound.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "engine/output/OvLHDCLink.h"
#include "fakes/FakeAudioBackend.h"
#include "library/model/SpotifySongListModel.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/ShortSoundOutput.h"
#include "platform/UserDefaults.h"
#include "streaming/urls/OvAppleMusicUtil.h"

using namespace controltest;

namespace {

// Stands in for a network renderer. It logs the calls it gets, and it keeps the stop's completion
// instead of calling it, so the test decides when the renderer answers.
struct FakeRenderer : DetachedRendererPlayer {
  std::vector<std::string> calls;
  bool playing = false;
  bool deviceFound = true;
  double position = 0;
  StopCompletion pendingStop;
  bool setDataSource(std::shared_ptr<BaseMediaItem> item) override {
    // The base class is called as well, so its own handling of the item still takes place.
    DetachedRendererPlayer::setDataSource(item);
    calls.push_back("set " + (item ? item->assetURL().lastPathComponent() : std::string("none")));
    return true;
  }
  // Only logged, with "none" for the return to the device; the base class is not told.
  void setUdn(const std::optional<std::string>& udn) override { calls.push_back("udn " + udn.value_or("none")); }
  bool play() override {
    calls.push_back("play");
    playing = true;
    return true;
  }
  // The stop is logged and playing ends in either case. With no device found it returns false and
  // drops the completion, so the controller must go on without waiting. Otherwise the completion
  // is held until the test calls it.
  bool stop(StopCompletion completion) override {
    calls.push_back("stop");
    playing = false;
    if (!deviceFound) return false;
    pendingStop = std::move(completion);
    return true;
  }
  bool isPlaying() override { return playing; }
  double currentPosition() override { return position; }
};

// The one-line methods use the comma operator to log first and then give the result, so the log
// shows the order in which the controller called them.
struct FakeStreamingPlayer : MusicStreamingPlayer {
  std::vector<std::string> calls;
  bool playing = false;
  // The fake does not move this itself: next and previous are only logged, and a test sets the
  // index by hand.
  int64_t index = kNotFound;
  // The delegate is not kept, so this player reports nothing by itself; a test calls the
  // controller's delegate method directly.
  void setDelegate(MusicStreamingPlayerDelegate*) override {}
  bool play() override { return calls.push_back("play"), playing = true; }
  // The assignment yields false and the negation makes it the true that reports success.
  bool pause() override { return calls.push_back("pause"), !(playing = false); }
  bool stop() override { return calls.push_back("stop"), true; }
  bool seekTo(double) override { return calls.push_back("seek"), true; }
  bool isPlaying() override { return playing; }
  double currentPosition() override { return 0; }
  double duration() override { return 0; }
  uint32_t inputSamplingRate() override { return 44100; }
  uint32_t inputBitCount() override { return 16; }
  uint32_t outputSamplingRate() override { return 44100; }
  int currentOutputMode() override { return 0; }
  platform::Url dataSource() override { return platform::Url::parse("spotify:track:1"); }
  std::shared_ptr<BaseMediaItem> playingMediaItem() override { return nullptr; }
  int64_t indexInCollection() override { return index; }
  // Parent, number of addresses and start position go into one entry, for example "queue
  // playlist:7 3 at 1".
  bool setPlayQueue(const std::string& parent, const std::vector<platform::Url>& urls, int64_t at) override {
    calls.push_back("queue " + parent + " " + std::to_string(urls.size()) + " at " + std::to_string(at));
    return true;
  }
  void setQueueShuffle(bool shuffle) override { calls.push_back(shuffle ? "shuffle" : "in order"); }
  void setQueueRepeatMode(int mode) override { calls.push_back("repeat " + std::to_string(mode)); }
  bool goNextQueue() override { return calls.push_back("next"), true; }
  bool goPrevQueue() override { return calls.push_back("previous"), true; }
};

// The tracks share one parent id, which is what the controller hands over as the source of the
// queue.
std::shared_ptr<BaseMediaItem> streamingTrack(const std::string& id) {
  auto item = std::make_shared<SpotifySongListModel>();
  item->setAssetURL(platform::Url::parse("spotify:track:" + id));
  item->spotifyParentDataSourceId = std::string("playlist:7");
  return item;
}

}  // namespace

TEST(MusicPlayManagerPlayers, ALocalFileResumesOnTheDeviceAtTheRenderersPosition) {
  auto owned = std::make_unique<FakeRenderer>();
  // The pointer is taken before ownership moves into the controller, and it is valid only as long
  // as the controller lives.
  FakeRenderer* renderer = owned.get();
  Controller controller(1, std::make_shared<NullPresets>(), std::move(owned));
  auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[1]));
  // Differs from the 42 set on the renderer later, so the seek at the end shows whose position was
  // used.
  controller.engine->position = 30;

  controller->setUdn(std::string("uuid:r1"));
  EXPECT_EQ(renderer->calls, (std::vector<std::string>{"udn uuid:r1", "set b.flac", "play"}));
  EXPECT_FALSE(controller.engine->playing);
  EXPECT_TRUE(controller->isPlaying());  // the renderer answers now

  // Back to the device: the renderer answers its stop later; the engine goes on from its position.
  renderer->position = 42;
  controller.engine->calls.clear();
  // An empty value means back to the device. The engine is left alone until the renderer has
  // answered the stop, and the controller counts as loading meanwhile, so the two do not play at
  // once.
  controller->setUdn(std::nullopt);
  EXPECT_TRUE(controller->isLoading());
  EXPECT_TRUE(controller.engine->calls.empty());
  ASSERT_TRUE(renderer->pendingStop);
  renderer->pendingStop(nullptr);
  EXPECT_FALSE(controller->isLoading());
  // The file is opened anew, then moved to 42, then played. The seek stands before play so that
  // playback does not begin at the song's start.
  EXPECT_EQ(controller.engine->calls,
            (std::vector<std::string>{"open " + documentsURL("b.flac"), "seek 42", "play"}));
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeDevice);
}

// The sound server's default output becoming a network sink (the desktop's wireless route), as
// the sound system reports it to the audio session, and the output device manager announces it:
// playback leaves the network renderer and goes on on the device. A route that is not wireless,
// or the wireless route ending, leaves the renderer alone.
TEST(MusicPlayManagerPlayers, AWirelessRouteBecomingActiveLeavesTheRenderer) {
  auto ownedBackend = std::make_unique<FakeAudioBackend>();
  // The session takes ownership of the backend; this pointer stays usable while the session lives.
  FakeAudioBackend* backend = ownedBackend.get();
  // Kept changeable, unlike the speaker, because the test later flips its network sink flag and
  // hands the port list over again.
  auto soundServer = FakeAudioBackend::port("alsa:default", "PipeWire", platform::AudioPortType::SoundServer);
  const auto speaker = FakeAudioBackend::port("alsa:PCH:0", "ALC257 Analog", platform::AudioPortType::BuiltInSpeaker);
  backend->setPorts({soundServer, speaker});
  platform::AudioSession session(std::move(ownedBackend));
  // A new output is waited on for its accessory; here it has none, and nothing needs to wait.
  struct NoWait : OvAudioDeviceManager::Clock {
    // Returning at once keeps the test from spending real time on the wait.
    void sleepFor(std::chrono::milliseconds) override {}
  };
  OvAudioDeviceManager devices(session, std::make_shared<NoWait>());

  auto owned = std::make_unique<FakeRenderer>();
  FakeRenderer* renderer = owned.get();
  Controller controller(1, std::make_shared<NullPresets>(), std::move(owned));
  auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  controller->setUdn(std::string("uuid:r1"));
  ASSERT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);
  renderer->position = 12;
  renderer->calls.clear();
  controller.engine->calls.clear();

  // The flag is set on the test's own copy of the port, so the list has to be handed to the
  // backend again. The change only reaches the session once emitChange is called.
  auto setNetworkSink = [&](bool network) {
    soundServer.networkSink = network;
    backend->setPorts({soundServer, speaker});
    backend->emitChange();
  };
  // A new output that does not take the route, then the route ending: nothing to leave.
  backend->plug(FakeAudioBackend::port("alsa:PCH:3", "HDMI 0", platform::AudioPortType::Hdmi));
  backend->emitChange();
  drainMainQueue();
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);
  EXPECT_TRUE(renderer->calls.empty());

  setNetworkSink(true);
  // The device manager already knows the new type while the controller is still on the renderer;
  // the controller switches only when the main queue is drained.
  EXPECT_EQ(devices.deviceType(), OvDeviceTypeAirPlay);
  // Announced on the main queue.
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);
  drainMainQueue();
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeDevice);
  // The stop goes out before the renderer's udn is taken away. Playback on the device still waits
  // for the answer to that stop.
  EXPECT_EQ(renderer->calls, (std::vector<std::string>{"stop", "udn none"}));
  ASSERT_TRUE(renderer->pendingStop);
  renderer->pendingStop(nullptr);
  EXPECT_EQ(controller.engine->calls,
            (std::vector<std::string>{"open " + documentsURL("a.flac"), "seek 12", "play"}));

  // Back on a renderer while the route stays wireless, then the route ends: the renderer stays.
  controller->setUdn(std::string("uuid:r1"));
  renderer->calls.clear();
  setNetworkSink(false);
  drainMainQueue();
  // The drained queue has delivered the change, and the type really is another one, so the
  // untouched renderer is not just a missed announcement.
  EXPECT_EQ(devices.deviceType(), OvDeviceTypeOther);
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);
  EXPECT_TRUE(renderer->calls.empty());
}

// Unlike a local file, an http source is not moved to the renderer's position: the 42 set below
// appears in no engine call. Since the stop is refused, everything up to the new open happens
// inside setUdn.
TEST(MusicPlayManagerPlayers, ANetworkSourceIsOpenedAgainFromItsStartOnTheDevice) {
  auto owned = std::make_unique<FakeRenderer>();
  FakeRenderer* renderer = owned.get();
  renderer->deviceFound = false;  // the stop is not sent: the device takes over at once
  Controller controller(1, std::make_shared<NullPresets>(), std::move(owned));
  auto items = MusicPlayManager::ItemList{urlItem("http://server/a.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  // Finishes the first open before the switch, so that the later openAsync is clearly the one made
  // for the return to the device.
  controller.engine->completeAsync(true);
  controller->setUdn(std::string("uuid:r1"));
  renderer->position = 42;
  controller.engine->calls.clear();
  controller->setUdn(std::nullopt);
  EXPECT_EQ(controller.engine->calls, (std::vector<std::string>{"openAsync http://server/a.flac"}));
  // Loading now lasts until the asynchronous open ends, and only then is play called.
  EXPECT_TRUE(controller->isLoading());
  controller.engine->completeAsync(true);
  EXPECT_EQ(controller.engine->calls.back(), "play");
  EXPECT_FALSE(controller->isLoading());
}

TEST(MusicPlayManagerPlayers, ARendererErrorOfAMissingServiceSearchesAgainAndReturnsToTheDevice) {
  auto owned = std::make_unique<FakeRenderer>();
  // The refused stop lets the return to the device finish within the error call, so the mode can
  // be checked right after it.
  owned->deviceFound = false;
  Controller controller(1, std::make_shared<NullPresets>(), std::move(owned));
  auto items = MusicPlayManager::ItemList{song("a.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  controller->setUdn(std::string("uuid:r1"));
  // Both errors have code 0 and differ in their domain alone, so the domain is what decides
  // between staying on the renderer and leaving it.
  const platform::Error other{"DLNAAudioPlayerFailedPlayErrorDomain", 0, {}, {}};
  controller->dlnaAudioPlayerDidOccurError(&other);
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);
  EXPECT_EQ(controller.researches, 0);
  const platform::Error missing{UPnPNotFoundServiceErrorDomain, 0, {}, {}};
  controller->dlnaAudioPlayerDidOccurError(&missing);
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeDevice);
  // One new search for the missing-service error and none for the other one before it.
  EXPECT_EQ(controller.researches, 1);
  EXPECT_FALSE(controller.engine->playing) << "the device does not start playing";
}

TEST(MusicPlayManagerPlayers, AStreamingQueueIsPlayedByTheStreamingPlayer) {
  FakeStreamingPlayer* streaming = nullptr;
  auto fake = std::make_unique<FakePlayEngine>();
  FakePlayEngine* engine = fake.get();
  MusicPlayManager::Environment environment;
  environment.engine = std::move(fake);
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<NullPresets>();
  // The manager owns the player it gets from here. The test keeps a plain pointer, which stays
  // null until the manager has asked for a player.
  environment.makeStreamingPlayer = [&] {
    auto player = std::make_unique<FakeStreamingPlayer>();
    streaming = player.get();
    return player;
  };
  MusicPlayManager manager(std::move(environment));
  auto items = MusicPlayManager::ItemList{streamingTrack("1"), streamingTrack("2"), streamingTrack("3")};
  ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, items, items[1]));
  ASSERT_NE(streaming, nullptr);
  // Starting at items[1] gives position 1 in a queue of three. The order is set before the queue
  // is handed over, and play comes last.
  EXPECT_EQ(streaming->calls, (std::vector<std::string>{"in order", "queue playlist:7 3 at 1", "play"}));
  // The engine is told that the streaming player took over and is given nothing to open.
  EXPECT_TRUE(engine->calls.size() == 1 && engine->calls[0] == "spotifyBecameActive");
  EXPECT_TRUE(manager.isPlaying());
  EXPECT_TRUE(manager.isStreamingPlay());
  ASSERT_TRUE(manager.goForward());
  EXPECT_EQ(streaming->calls.back(), "next");
  // The mode goes to the streaming player, and the engine's looping flag stays off since the
  // engine is not the one playing.
  ASSERT_TRUE(manager.setRepeatMode(MusicRepeatModeOne));
  EXPECT_EQ(streaming->calls.back(), "repeat 1");
  EXPECT_FALSE(engine->loopingFlag);
  // Must be set before the call below: the controller's playing index follows the player's own
  // place in the queue, here from another song to 2.
  streaming->index = 2;
  manager.spotifyAudioPlayerWillChangeMusicURL(items[2]->assetURL());
  EXPECT_EQ(manager.playingIndex(), 2);
  // A list of another source drops the streaming player.
  auto local = MusicPlayManager::ItemList{song("a.flac")};
  // The manager lets go of the streaming player here, so `streaming` must not be used after this
  // line.
  ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, local, local[0]));
  EXPECT_EQ(manager.spotifyAudioPlayer(), nullptr);
}

TEST(MusicPlayManagerPlayers, AnAppleMusicStartLeavesOutItemsWithoutAStoreIdAndSignOutPauses) {
  Controller controller;
  auto track = [](const char* id) {
    return urlItem(OvAppleMusicUtil::URLWithPlayParameters({{"catalogId", std::string(id)}}).string());
  };
  // Four items, of which the local file and the one without a catalog id cannot join the queue.
  // The start item moves from position 3 to 1 in the remaining two, and the engine is given "queue
  // 2 at 1".
  auto items = MusicPlayManager::ItemList{track("11"), song("local.flac"),
                                          urlItem(OvAppleMusicUtil::URLWithPlayParameters({{"kind", "song"}}).string()),
                                          track("12")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[3]));
  EXPECT_EQ(controller->playingMediaItems(), (MusicPlayManager::ItemList{items[0], items[3]}));
  EXPECT_EQ(controller->playingIndex(), 1);
  EXPECT_EQ(controller.engine->calls.front(), "queue 2 at 1");

  controller.engine->calls.clear();
  // With a token stored, the session notification changes nothing. The same notification after the
  // token is removed means signed out, and that pauses the engine.
  platform::UserDefaults::standard().setString("token", MusicPlayManager::kAppleMusicUserTokenKey);
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerAppleMusicSessionUpdatedNotification);
  EXPECT_TRUE(controller.engine->calls.empty());
  platform::UserDefaults::standard().removeObject(MusicPlayManager::kAppleMusicUserTokenKey);
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerAppleMusicSessionUpdatedNotification);
  EXPECT_EQ(controller.engine->calls, std::vector<std::string>{"pause"});
}

// The transmitter's link states as OvLHDC reports them to the controller.
TEST(MusicPlayManagerPlayers, TheWirelessTransmitterSwitchesOfflineRenderingAt96kHz) {
  Controller controller;
  // A shared object, not one made for this test. State changes given to it reach the controller
  // that was created above.
  OvLHDC& lhdc = OvLHDC::sharedManager();
  // An open session turns on offline rendering at 96 kHz with the controller as its delegate; the
  // disconnect below has to undo all three.
  lhdc.stateChanged(kSessionOpened);
  EXPECT_TRUE(controller.engine->offlineFlag);
  EXPECT_EQ(controller.engine->overrideRateHz, 96000u);
  EXPECT_EQ(controller.engine->offlineDelegate, controller.manager.get());

  // Gone while it plays: paused, and paused while the render still went to the transmitter,
  // so that nothing of it is heard from the computer's own output.
  controller.engine->playing = true;
  controller.engine->calls.clear();
  lhdc.stateChanged(kAccessoryDisconnected);
  EXPECT_FALSE(controller.engine->offlineFlag);
  EXPECT_EQ(controller.engine->overrideRateHz, 0u);
  EXPECT_EQ(controller.engine->offlineDelegate, nullptr);
  EXPECT_FALSE(controller.engine->playing);
  EXPECT_EQ(controller.engine->calls, std::vector<std::string>{"pause"});
  // The engine fake notes whether offline rendering was still on when pause was called. The flag
  // is already off by now, so this is what proves the order: pause first, then the switch.
  EXPECT_TRUE(controller.engine->offlineAtPause);

  // Gone while paused: nothing to pause.
  lhdc.stateChanged(kSessionOpened);
  controller.engine->calls.clear();
  lhdc.stateChanged(kAccessoryDisconnected);
  EXPECT_FALSE(controller.engine->offlineFlag);
  EXPECT_TRUE(controller.engine->calls.empty());
}

namespace {

// An output the test pulls by hand, as a device's thread would.
struct PulledOutput : IOvAudioOutput {
  // Points to the test's log instead of holding one, so the entries survive the output and several
  // outputs can write to the same list.
  std::vector<std::string>* calls;
  bool opens = true;
  OvStreamDescription format;
  explicit PulledOutput(std::vector<std::string>* log) : calls(log) {}
  // The format is kept for pull, which takes its channel count from it, so pull makes sense only
  // after open. A refused open is logged under another word.
  bool open(const OvStreamDescription& f) override {
    format = f;
    calls->push_back(opens ? "open" : "refused");
    return opens;
  }
  bool start() override { return calls->push_back("start"), true; }
  void stop() override { calls->push_back("stop"); }
  void close() override { calls->push_back("close"); }
  bool isGeneric() const override { return false; }
  // One period of `frames` frames in the output's format: the first channel's samples.
  std::vector<float> pull(uint32_t frames) {
    // Filled with 9, a value no prompt uses, so samples that the render leaves unwritten are not
    // mistaken for silence.
    std::vector<std::vector<float>> planes(format.mChannelsPerFrame, std::vector<float>(frames, 9.0f));
    // One buffer for each channel, each holding a single channel's samples, and pointing into
    // `planes`, which must therefore live until the render has returned.
    auto buffers = OvAllocateAudioBufferList(format.mChannelsPerFrame);
    for (uint32_t c = 0; c < format.mChannelsPerFrame; ++c) {
      buffers->mBuffers[c].mNumberChannels = 1;
      buffers->mBuffers[c].mData = planes[c].data();
      // Four bytes for each float sample: 16 frames make 64 bytes.
      buffers->mBuffers[c].mDataByteSize = frames * 4;
    }
    EXPECT_EQ(render(frames, buffers.get()), 0);
    // The other channels are rendered too, but only the first is handed back.
    return planes[0];
  }
};

}  // namespace

// The earphone's voice prompts while the music plays elsewhere (a network renderer, the streaming
// service's player) are heard on an output of their own, closed once they are over; while the
// device plays, the engine mixes them over the music and no second output opens.
TEST(MusicPlayManagerPlayers, PromptsWhileTheMusicPlaysElsewhereAreHeardOnTheirOwnOutput) {
  enum class Where { Renderer, Streaming, Device };
  for (const Where where : {Where::Renderer, Where::Streaming, Where::Device}) {
    SCOPED_TRACE(int(where));
    // Declared before the manager in each round, so the log still exists when the manager and its
    // output are destroyed.
    std::vector<std::string> calls;
    PulledOutput* output = nullptr;
    auto fake = std::make_unique<FakePlayEngine>();
    MusicPlayManager::Environment environment;
    environment.engine = std::move(fake);
    environment.renderer = std::make_unique<FakeRenderer>();
    environment.presets = std::make_shared<NullPresets>();
    environment.renderers.deviceOfUdn = [](const std::string&) { return true; };
    environment.renderers.research = [] {};
    environment.makeStreamingPlayer = [] { return std::make_unique<FakeStreamingPlayer>(); };
    // Keeps a pointer to the output made last. It stays null if the manager never asks for one.
    environment.makePromptOutput = [&] {
      auto made = std::make_unique<PulledOutput>(&calls);
      output = made.get();
      return made;
    };
    MusicPlayManager manager(std::move(environment));
    if (where == Where::Streaming) {
      auto items = MusicPlayManager::ItemList{streamingTrack("1"), streamingTrack("2")};
      ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
      ASSERT_TRUE(manager.isStreamingPlay());
    } else {
      auto items = MusicPlayManager::ItemList{song("a.flac")};
      ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
      // In the device case neither branch changes the player, so the engine keeps the music.
      if (where == Where::Renderer) {
        manager.setUdn(std::string("uuid:r1"));
        ASSERT_EQ(manager.playOutputMode(), MusicPlayOutputModeRenderer);
      }
    }

    // A tenth of a second at the prompt output's own rate, then a second one.
    const uint32_t tenth = uint32_t(ShortSoundOutput::kSampleRateHz / 10);
    auto prompt = std::make_shared<const OvShortSound>(uint32_t(ShortSoundOutput::kSampleRateHz), 1,
                                                       std::vector<float>(tenth, 0.25f));
    auto second = std::make_shared<const OvShortSound>(uint32_t(ShortSoundOutput::kSampleRateHz), 1,
                                                       std::vector<float>(tenth, -0.5f));
    const bool played = manager.playShortSounds({prompt, second});
    // What matters here is that the log is empty and the prompt output closed; the samples are the
    // engine's business, so the rest of the round is skipped.
    if (where == Where::Device) {
      EXPECT_TRUE(calls.empty()) << "a second output opened while the device plays the music";
      EXPECT_FALSE(manager.promptOutput().isOpen());
      continue;
    }
    ASSERT_TRUE(played);
    ASSERT_NE(output, nullptr);
    // Two prompts, but one open and one start: they are queued on the same output.
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "start"}));
    EXPECT_EQ(output->format.mSampleRate, ShortSoundOutput::kSampleRateHz);
    EXPECT_EQ(output->format.mChannelsPerFrame, ShortSoundOutput::kChannels);
    // Heard in order, both channels of the one-channel prompts, silence after them.
    EXPECT_EQ(output->pull(tenth), std::vector<float>(tenth, 0.25f));
    // The music is brought back up while the second prompt still plays: the output stays.
    manager.setMasterVolume(1.0);
    // Setting the volume closes the prompt output only when nothing is left to play. Closing it
    // here would cut off the second prompt.
    EXPECT_TRUE(manager.promptOutput().isOpen());
    EXPECT_EQ(output->pull(tenth), std::vector<float>(tenth, -0.5f));
    // Past the end of both prompts the render still fills the buffer, with zeros and not the 9 it
    // held before.
    EXPECT_EQ(output->pull(16), std::vector<float>(16, 0.0f));
    // The same call as before, but now both prompts are used up, so this time it stops and closes
    // the output.
    manager.setMasterVolume(1.0);
    EXPECT_FALSE(manager.promptOutput().isOpen());
    // Read from the test's own log, since the output itself may be gone once it is closed.
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "start", "stop", "close"}));
  }
}

// An output that will not open leaves the prompt unplayed and says so; the next prompt tries again.
TEST(MusicPlayManagerPlayers, APromptWhoseOutputWillNotOpenIsNotPlayed) {
  std::vector<std::string> calls;
  bool opens = false;
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<FakePlayEngine>();
  environment.renderer = std::make_unique<FakeRenderer>();
  environment.presets = std::make_shared<NullPresets>();
  environment.renderers.deviceOfUdn = [](const std::string&) { return true; };
  environment.renderers.research = [] {};
  environment.makePromptOutput = [&] {
    auto made = std::make_unique<PulledOutput>(&calls);
    // The flag is read when an output is made, so changing it later affects only the next one and
    // not an output that was already refused.
    made->opens = opens;
    return made;
  };
  MusicPlayManager manager(std::move(environment));
  auto items = MusicPlayManager::ItemList{song("a.flac")};
  ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  manager.setUdn(std::string("uuid:r1"));
  // 480 samples at 48000 a second are a hundredth of a second.
  auto prompt = std::make_shared<const OvShortSound>(48000, 1, std::vector<float>(480, 0.25f));
  EXPECT_FALSE(manager.playShortSounds({prompt}));
  EXPECT_FALSE(manager.promptOutput().isOpen());
  // The second attempt can succeed only with a newly made output, since the first one keeps its
  // own refusal.
  opens = true;
  EXPECT_TRUE(manager.playShortSounds({prompt}));
  // The refused output is not started, and nothing remains of the first attempt that would hinder
  // the second.
  EXPECT_EQ(calls, (std::vector<std::string>{"refused", "open", "start"}));
}
