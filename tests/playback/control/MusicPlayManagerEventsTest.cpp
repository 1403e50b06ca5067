// The controller's notifications (name, payload, synchronous or queued), the support test,
// the preferences and the last-played record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "library/prefs/PreferenceManager.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

using namespace controltest;

namespace {

// Drives a real controller over the scripted engine and checks what leaves it: notifications,
// values pushed to the engine, stored preferences and the last-played record. A test plays a list,
// triggers engine reports or controller calls, then drains the main queue before it looks at
// queued results. Recorder collects notifications as Posted entries, and its inCall flag separates
// those sent during a call from those delivered later. Preferences and the record live outside the
// controller, so some tests destroy it or create a second one to see what was really stored.
struct Posted {
  std::string name;
  platform::Dictionary userInfo;
  bool duringCall = false;
};

// Records every notification of the controller, and whether it arrived while a call ran.
struct Recorder {
  explicit Recorder(MusicPlayManager* manager, std::vector<std::string> names) {
    for (const auto& name : names) {
      // The callback captures `this`, so a Recorder must stay where it was built: a copy or a move
      // would leave the observers writing to the old object. Passing the manager limits the
      // reports to those of this controller.
      tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, manager, [this](const platform::Notification& n) { posted.push_back({n.name, n.userInfo, inCall}); }));
    }
  }
  std::vector<Posted> posted;
  // The test raises this around the call it examines. A notification that arrives while the main
  // queue is drained afterwards sees false.
  bool inCall = false;
  // Declared last, so it is destroyed first, while the vector that the callbacks write to still
  // exists.
  std::vector<platform::ObserverToken> tokens;
};

std::string errorDomain(const platform::Dictionary& userInfo) {
  auto it = userInfo.find(MusicPlayManagerErrorUserInfoKey);
  // A notification without an error entry gives an empty text, so a comparison with an expected
  // domain fails instead of dereferencing a missing entry.
  if (it == userInfo.end()) return "";
  return musicPlayManagerErrorFromValue(it->second)->domain;
}

}  // namespace

TEST(MusicPlayManagerEvents, EveryReportBecomesItsNotificationWithItsPayload) {
  Controller controller;
  auto items = std::vector<std::shared_ptr<BaseMediaItem>>{song("a.flac"), song("b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  drainMainQueue();
  auto* engine = controller.engine;
  // Input and output rates differ on purpose, so a payload that swaps them cannot pass. They are
  // set after the play and hold for every case in the table.
  engine->rateHz = 96000;
  engine->outputRateHz = 192000;
  struct Case {
    const char* name;
    std::function<void()> action;
    platform::Dictionary expected;  // the exact user info
    bool queued;
  };
  const std::vector<float> input{0.5f}, output{0.25f, 0.75f};
  // The payload carries the raw bytes of the floats, four for each, so the two output samples
  // become 8 bytes. Comparing bytes makes the check exact.
  auto floatData = [](const std::vector<float>& v) {
    platform::Data d(v.size() * 4);
    std::memcpy(d.data(), v.data(), d.size());
    return d;
  };
  // The cases share one controller and run from top to bottom, so a setting changed by one is
  // still there for the next. The DoP case puts the output mode and format back for that reason:
  // the empty DSD report after it expects the 192000 output rate again. Clearing the playlist
  // comes last, as no later case needs a list.
  const Case cases[] = {
      {MusicPlayManagerWillChangeMusicNotification, [&] { engine->announceSource(); }, {}, false},
      {MusicPlayManagerDidChangeMusicNotification, [&] { engine->delegate->audioPlayerDidChangedMusicURL(engine->source); }, {}, false},
      {MusicPlayManagerDidChangePlayingNotification, [&] { engine->delegate->audioPlayerDidChangePlaying(true); }, {}, false},
      {MusicPlayManagerDidChangeSeekPositionNotification, [&] { engine->delegate->audioPlayerDidChangeSeekPosition(3); }, {}, false},
      {MusicPlayManagerDidFinishPlayingASongNotification, [&] { engine->delegate->audioPlayerDidFinishPlayingASong(); }, {}, false},
      {MusicPlayManagerDidFinishPlayingNotification, [&] { engine->delegate->audioPlayerDidFinishPlaying(); }, {}, false},
      {MusicPlayManagerDidUpdateOutputSamplingrateNotification,
       [&] { engine->delegate->audioPlayerDidUpdateOutputSamplingrate(176400); },
       {{MusicPlayManagerPlayingSamplingrateInfoKey, 176400}}, false},
      {MusicPlayManagerDidUpdateOutputModeNotification, [&] { engine->delegate->audioPlayerDidUpdateOutputMode(1); },
       {{MusicPlayManagerOutputModeUserInfoKey, 1}}, false},
      {MusicPlayManagerDidUpdateAnalyzeDataNotification,
       [&] { engine->delegate->audioPlayerDidUpdateAnalyzeData(input, output); },
       {{MusicPlayManagerPlayingSamplingrateInfoKey, 96000},
        {MusicPlayManagerPlayingOutputSamplingrateInfoKey, 192000},
        {MusicPlayManagerAnalyzeDataUserInfoKey, floatData(input)},
        {MusicPlayManagerAnalyzeOutputDataUserInfoKey, floatData(output)}}, false},
      {MusicPlayManagerDidUpdateAnalyzeDataNotification,
       [&] {
         // With these two fields set the expected output rate is 96000, the input rate, although
         // the engine's output rate is still 192000.
         engine->outputMode = 1;  // DoP: the output rate is the DSD rate
         engine->formatType = 6;
         engine->delegate->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{1, 2});
         engine->outputMode = 0;
         engine->formatType = 0;
       },
       {{MusicPlayManagerPlayingDoPUserInfoKey, true},
        {MusicPlayManagerPlayingDSDUserInfoKey, true},
        {MusicPlayManagerPlayingSamplingrateInfoKey, 96000},
        {MusicPlayManagerPlayingOutputSamplingrateInfoKey, 96000},
        {MusicPlayManagerAnalyzeDSDDataUserInfoKey, platform::Array{1, 2}}}, false},
      // The engine's reports hold nothing: the report is there all the same, or the rate meter
      // takes it for a spectrum's and hides.
      {MusicPlayManagerDidUpdateAnalyzeDataNotification,
       [&] { engine->delegate->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{}); },
       {{MusicPlayManagerPlayingDoPUserInfoKey, false},
        {MusicPlayManagerPlayingDSDUserInfoKey, false},
        {MusicPlayManagerPlayingSamplingrateInfoKey, 96000},
        {MusicPlayManagerPlayingOutputSamplingrateInfoKey, 192000},
        {MusicPlayManagerAnalyzeDSDDataUserInfoKey, platform::Array{}}}, false},
      {MusicPlayManagerDidOccurErrorNotification,
       [&] { engine->delegate->audioPlayerQueuePlayingErrorDidOccur({"EngineDomain", 5, "lost", {}}); },
       {{MusicPlayManagerErrorUserInfoKey,
         musicPlayManagerErrorValue({MusicPlayManagerFailedStreamPlayErrorDomain, 0, {}, {}})}}, false},
      {MusicPlayManagerDidOccurErrorNotification,
       [&] { engine->delegate->audioPlayerDecodeErrorDidOccur({"OvAudioPlayerErrorDomain", -4, "cannot decode", {}}); },
       {{MusicPlayManagerErrorUserInfoKey,
         musicPlayManagerErrorValue({"OvAudioPlayerErrorDomain", -4, "cannot decode", {}})}}, false},
      {MusicPlayManagerDidChangeLoadingNotification, [&] { controller->setLoading(true); }, {}, false},
      {MusicPlayManagerDidChangePlayOutputModeNotification,
       [&] { controller->lhdcDiPrepared(OvLHDC::sharedManager()); }, {}, false},
      {MusicPlayManagerDidChangeShuffleModeNotification, [&] { controller->setPlayMode(MusicPlayModeShuffle); },
       {{MusicPlayManagerShuffleModeKey, 1}}, true},
      {MusicPlayManagerDidChangeRepeatModeNotification, [&] { controller->setRepeatMode(MusicRepeatModeAll); },
       {{MusicPlayManagerRepeatModeKey, 2}}, true},
      {MusicPlayManagerDidChangeEqualizerNotification, [&] { controller->setEqualizerOn(true); },
       {{MusicPlayManagerEqualizerOnKey, true}, {MusicPlayManagerEqualizerTypeKey, platform::Array{0, 0}}}, false},
      {MusicPlayManagerDidChangeSurroundNotification, [&] { controller->setSurroundIndex(3); },
       {{MusicPlayManagerSurroundOnKey, false}, {MusicPlayManagerSurroundTypeKey, 3}}, false},
      {MusicPlayManagerDidReceiveVolumeNotification, [&] { controller->dlnaAudioPlayerDidReceiveVolume(42); },
       {{MusicPlayManagerVolumeUserInfoKey, 42}}, false},
      {MusicPlayManagerDidChangeProccessingNotification, [&] { controller->dlnaAudioPlayerDidChangeProccessing(true); },
       {}, false},
      {MusicPlayManagerDidFinishPlayingNotification, [&] { controller->clearPlaylist(); }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case listens to that one name, so other notifications from the
    // same action do not count.
    Recorder recorder(controller.manager.get(), {c.name});
    recorder.inCall = true;
    c.action();
    recorder.inCall = false;
    // Delivers queued notifications after inCall has gone down. A synchronous one is already
    // recorded by now with duringCall true.
    drainMainQueue();
    ASSERT_FALSE(recorder.posted.empty());
    // An action may post the same name more than once, so only the last one is compared.
    const Posted& last = recorder.posted.back();
    EXPECT_EQ(last.userInfo, c.expected);
    // Checks the timing in both directions: a queued report that comes synchronously fails just as
    // a synchronous one that is put off.
    EXPECT_EQ(last.duringCall, !c.queued);
  }
}

TEST(MusicPlayManagerEvents, SupportTestTable) {
  Controller controller;
  struct Case {
    const char* url;
    int format;
    uint32_t rate;
    uint32_t bits;
    bool renderer;
    bool supported;
  };
  // Rows sit on both sides of each limit. From a server, PCM passes at 192000 Hz and 24 bits but
  // fails at 352800 Hz or at 32 bits, and DSD passes at 5644800 but not at 11289600. A local file
  // passes at 384000 Hz and 32 bits on the device. With a renderer, 384000 Hz fails, 192000 Hz at
  // 24 bits passes, and the DSD row that the device accepts is refused.
  const Case cases[] = {
      {"http://server/a.flac", 5, 192000, 24, false, true},   {"http://server/a.flac", 5, 352800, 24, false, false},
      {"http://server/a.flac", 5, 96000, 32, false, false},   {"http://server/a.dsf", 6, 5644800, 1, false, true},
      {"http://server/a.dsf", 6, 5644800, 1, true, false},    {"http://server/a.dsf", 6, 11289600, 1, false, false},
      {"file:///music/a.flac", 1, 384000, 32, false, true},   {"file:///music/a.flac", 1, 384000, 24, true, false},
      {"file:///music/a.flac", 1, 192000, 24, true, true},
  };
  for (const auto& c : cases) {
    // Everything the test depends on is passed in, so the fake engine keeps its default rate and
    // format throughout.
    EXPECT_EQ(controller->isSupportAudio(platform::Url::parse(c.url), c.format, c.rate, c.bits, c.renderer), c.supported)
        << c.url << " " << c.rate << " " << c.bits << " renderer " << c.renderer;
  }
}

TEST(MusicPlayManagerEvents, AnUnsupportedNetworkSourceIsStoppedWithTheErrorAndMP3CountsAs16Bits) {
  Controller controller;
  Recorder recorder(controller.manager.get(), {MusicPlayManagerDidOccurErrorNotification});
  MusicPlayManager::ItemList items{urlItem("http://server/hi.flac")};
  // Starting a server item succeeds even though its format will be refused, because the open is
  // asynchronous and the format is judged only once it completes.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  // The format has to be in place before completeAsync, because the controller reads it while
  // handling the completion. 352800 Hz is above the 192000 Hz that the table above accepts for a
  // server source.
  controller.engine->rateHz = 352800;
  controller.engine->bits = 24;
  controller.engine->completeAsync(true);
  ASSERT_EQ(recorder.posted.size(), 1u);
  EXPECT_EQ(errorDomain(recorder.posted[0].userInfo), MusicPlayManagerNonSupportFormatErrorDomain);
  // Besides the error, the payload carries the output mode and the location of the music data as
  // plain integers.
  EXPECT_EQ(recorder.posted[0].userInfo[MusicPlayManagerPlayOutputModeInfoKey], platform::Value(0));
  EXPECT_EQ(recorder.posted[0].userInfo[MusicPlayManagerMusicDataLocationInfoKey], platform::Value(1));
  EXPECT_FALSE(controller.engine->playing);

  // The engine claims 32 bits, but for this format the controller answers 16 whatever the engine
  // says.
  controller.engine->formatType = 4;  // MP3
  controller.engine->bits = 32;
  EXPECT_EQ(controller->selectedMediaItemBitCount(), 16u);
}

TEST(MusicPlayManagerEvents, LosingTheRendererReturnsToTheDeviceWithoutPlaying) {
  Controller controller;
  Recorder recorder(controller.manager.get(),
                    {MusicPlayManagerDidOccurErrorNotification, MusicPlayManagerDidChangePlayOutputModeNotification});
  auto items = MusicPlayManager::ItemList{song("a.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  // The controller's renderer lookup answers from this set, so inserting the name makes the
  // renderer present and clearing the set makes it vanish.
  controller.presentRenderers.insert("uuid:r1");
  controller->setUdn(std::string("uuid:r1"));
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);
  // Choosing a renderer leaves the device engine silent, although the song was started on it.
  EXPECT_FALSE(controller.engine->playing);
  controller->setUdn(std::string("uuid:r1"));  // the same renderer again: nothing
  // Still the single output-mode report from the first setUdn. That fixes the positions used
  // below: the loss of the renderer starts at index 1.
  EXPECT_EQ(recorder.posted.size(), 1u);
  // Cleared so that the list compared at the end holds only what the return to the device asks of
  // the engine.
  controller.engine->calls.clear();
  controller.presentRenderers.clear();
  // Emptying the set tells the controller nothing by itself; this call makes it look for its
  // renderer again.
  controller->avTransportDeviceDidChange();
  EXPECT_EQ(controller->playOutputMode(), MusicPlayOutputModeDevice);
  EXPECT_EQ(controller->udn(), std::nullopt);
  ASSERT_GE(recorder.posted.size(), 3u);
  // The error comes first and the change of output mode follows it, which is why at least three
  // reports are required before indexing.
  EXPECT_EQ(errorDomain(recorder.posted[1].userInfo), MusicPlayManagerLostDLNADACErrorDomain);
  // An exact comparison: the song is opened and positioned again, and the absence of "play" shows
  // that the device does not start on its own.
  EXPECT_EQ(controller.engine->calls, (std::vector<std::string>{"open " + documentsURL("a.flac"), "seek 0"}));
}

TEST(MusicPlayManagerEvents, PreferenceDefaultsAndWhatEachSetterPushesToTheEngine) {
  Controller controller;
  EXPECT_EQ(controller->prefPlayMode(), 0);
  EXPECT_EQ(controller->prefRepeatMode(), 0);
  EXPECT_FALSE(controller->equalizerOn() || controller->surroundOn() || controller->upSamplingOn() ||
               controller->integralMultipleOn() || controller->DSDModeDoP() || controller->fadeEffectOn() ||
               controller->resumeMusicCallOn());
  EXPECT_EQ(controller->DSDQualityMode(), 0u);
  EXPECT_EQ(controller->maxSamplingRateOutputDAC(), 384000u);
  // No setter has been called yet, so this value can only have been pushed while the controller
  // was created.
  EXPECT_EQ(controller.engine->maxRateHz, 384000u);
  EXPECT_EQ(controller->equalizerType(), std::make_pair(int64_t(0), int64_t(0)));
  EXPECT_EQ(controller->surroundIndex(), 0u);

  struct Case {
    bool upSampling, integral;
    OvUpSamplingMode mode;
  };
  // Integral multiples matter only while up-sampling is on: off with integral on still gives the
  // source rate, on alone gives the highest rate, and both together give a power of two. The last
  // row also leaves the values that the restarted controller has to find.
  for (const Case& c : {Case{false, true, OvUpSamplingModeSourceRate}, Case{true, false, OvUpSamplingModeHighest},
                        Case{true, true, OvUpSamplingModePowerOfTwo}}) {
    // The mode is derived from both settings, so it is checked only after both have been set.
    controller->setIntegralMultipleOn(c.integral);
    controller->setUpSamplingOn(c.upSampling);
    EXPECT_EQ(controller.engine->upSampling, c.mode);
  }
  controller->setDSDModeDoP(true);
  EXPECT_EQ(controller.engine->dsdMode, OvDSDModeDoP);
  controller->setDSDQualityMode(1);
  EXPECT_EQ(controller.engine->dsdQuality, OvDSDQualityModeHigh);
  controller->setFadeEffectOn(true);
  EXPECT_TRUE(controller.engine->fadeFlag);
  controller->setMaxSamplingRateOutputDAC(192000);
  EXPECT_EQ(controller.engine->maxRateHz, 192000u);
  controller->setResumeMusicCallOn(false);
  EXPECT_FALSE(controller.engine->resume);

  // Stored and written out: a new controller reads them back and pushes them at creation.
  platform::UserDefaults::standard().synchronize();
  Controller restarted;
  // These are the values set last above: both up-sampling switches on, DoP, a limit of 192000 and
  // fading. None of them is the fake engine's initial value, so each must have been pushed.
  EXPECT_EQ(restarted.engine->upSampling, OvUpSamplingModePowerOfTwo);
  EXPECT_EQ(restarted.engine->dsdMode, OvDSDModeDoP);
  EXPECT_EQ(restarted.engine->maxRateHz, 192000u);
  EXPECT_TRUE(restarted.engine->fadeFlag);

  controller->setMoraSessionInfo(std::string("session"));
  // Passing no value removes the stored entry, and the getter then gives no value instead of an
  // empty text.
  controller->setMoraSessionInfo(std::nullopt);
  EXPECT_EQ(controller->moraSessionInfo(), std::nullopt);
}

TEST(MusicPlayManagerEvents, RepeatOneWithTheEnginesOwnQueueLeavesTheLoopingFlagsAlone) {
  Controller controller;
  // Makes queuePlaying() true without handing over a queue.
  controller.engine->ownQueue = true;
  ASSERT_TRUE(controller->setRepeatMode(MusicRepeatModeOne));
  // The fake starts with -1 here, so 1 proves that the mode was sent to the engine's queue.
  // Repeating is then the queue's task, and the looping flag has to stay off.
  EXPECT_EQ(controller.engine->queueRepeatMode, 1);
  EXPECT_FALSE(controller.engine->loopingFlag);
}

TEST(MusicPlayManagerEvents, AStoredPresetThatNoLongerExistsFallsBackToTheFirst) {
  struct Presets : MusicPresetSource {
    std::shared_ptr<OvEqualizerSettings> first = std::make_shared<OvEqualizerSettings>();
    std::shared_ptr<OvSurroundSettings> firstSurround = std::make_shared<OvSurroundSettings>();
    // Only section 0, row 0 exists. Any other pair gives null, which is what a stored choice of a
    // removed preset looks like to the controller.
    std::shared_ptr<OvEqualizerSettings> equalizerSettings(int64_t section, int64_t row) override {
      return section == 0 && row == 0 ? first : nullptr;
    }
    std::shared_ptr<OvSurroundSettings> surroundPreset(uint64_t index) override {
      return index == 0 ? firstSurround : nullptr;
    }
  };
  auto presets = std::make_shared<Presets>();
  Controller controller(1, presets);
  // The lookup of {1, 7} gives null, so the controller has to ask again for the first preset. The
  // pointers are compared, so settings with equal values but from another object would not pass.
  controller->setEqualizerType({1, 7});
  EXPECT_EQ(controller.engine->equalizer, presets->first);
  EXPECT_EQ(controller->curEqualizerSettings(), presets->first);
  // Surround follows the same rule: index 99 gives null and the preset at index 0 is used.
  controller->setSurroundIndex(99);
  EXPECT_EQ(controller.engine->surround, presets->firstSurround);
}

TEST(MusicPlayManagerEvents, StorePasswordsStayOutOfThePreferencesFile) {
  // Set before the controller is created, so the choice of store is in place before any password
  // is saved.
  setenv("ORVALO_SECRET_STORE", "file", 1);
  Controller controller;
  controller->setMoraSigninPassword(std::string("hunter2"));
  // Writes the preferences to disk first; otherwise the file read below could be older than the
  // password just set.
  platform::UserDefaults::standard().synchronize();
  // Reading the password back shows that it was really stored, so its absence from the file is not
  // just the result of a save that did nothing.
  EXPECT_EQ(controller->moraSigninPassword(), std::string("hunter2"));
  const std::string file = testsupport::readFile(platform::UserDefaults::standard().filePath());
  EXPECT_EQ(file.find("hunter2"), std::string::npos);
  controller->setMoraSigninPassword(std::nullopt);
  EXPECT_EQ(controller->moraSigninPassword(), std::nullopt);
}

TEST(MusicPlayManagerEvents, TheLastPlayedListSurvivesARestart) {
  auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac"), song("c.flac")};
  {
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[1]));
    // The list is saved asynchronously, so the main loop has to run until it can be read back. The
    // 30 seconds are only an upper limit; the wait ends as soon as the list is there.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [] { return MusicPlayManager::lastPlayedMediaList().has_value(); }, std::chrono::seconds(30)));
    // The list can become readable before all queued work of the save has run, so the rest is run
    // while the controller still exists.
    drainMainQueue();
  }
  // The controller is gone, so these static readers can use only what was stored.
  const auto list = MusicPlayManager::lastPlayedMediaList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*list)[i]->assetURL(), items[i]->assetURL());
  const auto item = MusicPlayManager::lastPlayedMediaItem();
  ASSERT_TRUE(item);
  // The item is kept apart from the list. It is the second song, the one playback started from,
  // and not the head of the list.
  EXPECT_EQ(item->assetURL(), items[1]->assetURL());
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey(MusicPlayManager::kSelectedDeviceInfoKey), 1);
}

TEST(MusicPlayManagerEvents, TwoQuickSavesKeepTheSecondList) {
  auto first = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  auto second = MusicPlayManager::ItemList{song("x.flac"), song("y.flac"), song("z.flac")};
  Controller controller;
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, first, first[0]));
  // Started without running the main loop in between, so the second save is requested before the
  // first has had its results delivered here.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, second, second[2]));
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [] { return MusicPlayManager::lastPlayedMediaList().has_value(); }, std::chrono::seconds(30)));
  drainMainQueue();
  const auto list = MusicPlayManager::lastPlayedMediaList();
  ASSERT_TRUE(list);
  // The lists differ in length, so the size alone tells which one remained: 3 for the second, 2
  // for the first.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->front()->assetURL(), second[0]->assetURL());
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem()->assetURL(), second[2]->assetURL());
}

TEST(MusicPlayManagerEvents, AnItemOfAnUnrecordedSourceOnlyNotesItsSource) {
  auto items = MusicPlayManager::ItemList{song("a.flac")};
  Controller controller;
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  // Waits for the first list to be stored, so that there is a record which the next play could
  // wrongly replace.
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [] { return MusicPlayManager::lastPlayedMediaList().has_value(); }, std::chrono::seconds(30)));
  auto storage = MusicPlayManager::ItemList{urlItem("storage:///music/b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, storage, storage[0]));
  drainMainQueue();
  // The source number changes to -1 for this item, while the record still holds the earlier list.
  // The two are therefore updated independently.
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey(MusicPlayManager::kSelectedDeviceInfoKey), -1);
  ASSERT_TRUE(MusicPlayManager::lastPlayedMediaList());
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaList()->front()->assetURL(), items[0]->assetURL());
}

TEST(MusicPlayManagerEvents, ACorruptOrTruncatedRecordReadsAsNoLastPlayed) {
  auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  {
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [] { return MusicPlayManager::lastPlayedMediaList().has_value(); }, std::chrono::seconds(30)));
    drainMainQueue();
  }
  auto& defaults = platform::UserDefaults::standard();
  const platform::Data archive = defaults.dataForKey(MusicPlayManager::kStartItemKey);
  // Makes sure that there is a real archive to damage; half of an empty one would only repeat the
  // empty case.
  ASSERT_GT(archive.size(), 16u);
  const platform::Data cases[] = {
      platform::Data(archive.begin(), archive.begin() + long(archive.size() / 2)),  // truncated
      platform::Data(archive.size(), 0xA5),                                       // garbage
      platform::Data{},
  };
  for (const auto& bytes : cases) {
    // Written straight into the preferences, past the controller, so the reader meets exactly
    // these bytes.
    defaults.setObject(platform::Value(bytes), MusicPlayManager::kStartItemKey);
    EXPECT_FALSE(MusicPlayManager::lastPlayedMediaList().has_value());
  }
  // A value of the wrong type under the key has to read as no list too.
  defaults.setObject(platform::Value("not data"), MusicPlayManager::kStartItemKey);
  EXPECT_FALSE(MusicPlayManager::lastPlayedMediaList().has_value());
  // An archive whose root is a list of something else.
  defaults.setObject(platform::Value(*platform::KeyedArchive::archive(platform::Array{1, 2})),
                     MusicPlayManager::kStartItemKey);
  EXPECT_FALSE(MusicPlayManager::lastPlayedMediaList().has_value());

  const std::filesystem::path file = MusicPlayManager::saveMediaFile();
  // From here on the damage is to the item's own file, which is read separately from the list. The
  // content starts like a binary property list and breaks off after two more bytes.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "bplist00\x01\x02";
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem(), nullptr);
  std::filesystem::remove(file);
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem(), nullptr);

  // In the file's place a folder, a FIFO nobody writes to, and a file of 8 GB: no last played,
  // at once, instead of waiting for a writer or reading gigabytes into memory.
  std::filesystem::create_directory(file);
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem(), nullptr);
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem(), nullptr);
  std::filesystem::remove(file);
  std::ofstream(file, std::ios::binary) << "bplist00";
  // The cast comes before the shift because 8 << 30 is 8589934592, too large for a 32-bit int.
  // Growing the file this way writes no data, so on file systems with sparse files it takes hardly
  // any disk space.
  std::filesystem::resize_file(file, uint64_t(8) << 30);
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem(), nullptr);
  std::filesystem::remove(file);
}

TEST(MusicPlayManagerEvents, RecordingTheCurrentItemWritesItsFileAndTellsTheHomeScreenAfterTheCall) {
  Controller controller;
  Recorder recorder(controller.manager.get(), {UpdateHomeLastPlayedSongCellNotification});
  auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [] { return MusicPlayManager::lastPlayedMediaList().has_value(); }, std::chrono::seconds(30)));
  drainMainQueue();
  // The list save tells the home screen twice: when the old record is gone and when the new one is stored.
  EXPECT_EQ(recorder.posted.size(), 2u);
  // Drops the two reports of the list save, so the count below covers only the song changes.
  recorder.posted.clear();

  controller.engine->announceSource();  // the engine switches to a.flac ...
  // Works only because the controller has already handed b.flac over as the following item; the
  // fake engine throws otherwise.
  controller.engine->finishSongAndAdvance();  // ... and on to b.flac
  // Raised only around saveUpdatedSong, so a report sent synchronously from that call would be
  // caught by the duringCall check below.
  recorder.inCall = true;
  controller->saveUpdatedSong(urlItem("http://server/c.flac"));  // a media-server item is not recorded
  recorder.inCall = false;
  drainMainQueue();
  ASSERT_EQ(recorder.posted.size(), 2u);
  for (const auto& posted : recorder.posted) EXPECT_FALSE(posted.duringCall);
  // The record stays at b.flac, the song the engine moved on to, although the server item was
  // passed in last.
  EXPECT_EQ(MusicPlayManager::lastPlayedMediaItem()->assetURL(), items[1]->assetURL());
}

// The will-change step's line in the system log, copied to standard error while the test runs.
TEST(MusicPlayManagerEvents, TheWillChangeStepWritesItsDiagnosticLine) {
  Controller controller;
  auto items = MusicPlayManager::ItemList{song("a.flac"), song("b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  // Runs what the play has queued before the capture starts, so that its output stays out of the
  // log file.
  drainMainQueue();

  const std::filesystem::path logFile = std::filesystem::path(testing::TempDir()) / "will-change-log.txt";
  // Buffered text is written to the real standard error before the descriptor changes; later it
  // would end up in the capture file.
  std::fflush(stderr);
  const int savedStderr = dup(STDERR_FILENO);
  FILE* capture = std::fopen(logFile.c_str(), "w");
  ASSERT_NE(capture, nullptr);
  // Redirected at the level of the descriptor, because the system log writes its copy there and
  // does not go through the `stderr` stream.
  dup2(fileno(capture), STDERR_FILENO);
  // LOG_PERROR makes each syslog message go to standard error as well, so the line can be read
  // without access to the system log.
  openlog("orvalo-test", LOG_PERROR, LOG_USER);
  controller.engine->announceSource();
  closelog();
  // Standard error is restored before any check on the result, so a failure message reaches the
  // terminal and not the file.
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  std::fclose(capture);

  std::ifstream in(logFile);
  // The extra parentheses around the first iterator keep this a variable; without them the line
  // would declare a function.
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searched as a part of the text, since syslog puts its own prefix in front of the message.
  // Index 0 and the URL both belong to a.flac, the item that was announced.
  EXPECT_NE(logged.find("\u2b50\ufe0f willChangeMusicURL _playingIndex=0, assetURL=" + items[0]->assetURL().string()),
            std::string::npos)
      << logged;
}
