// The earphone event manager: the per-model button settings as stored, what each press of each
// earphone type changes and announces, and how long the music stays lowered under a prompt (on a
// clock the test moves).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "earphones/events/EarphoneEventManager.h"
#include "earphones/events/EarphoneEventTestSupport.h"
#include "earphones/library/OvEarphoneData.h"
#include "fakes/ManualClock.h"
#include "library/prefs/PreferenceManager.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using namespace earphonetest;
using namespace std::chrono_literals;
using Path = EarphoneEventManager::IndexPath;

// Every prompt as a short tone of its own, in the test's own folder (removed after each test).
std::filesystem::path makeVoiceFolder() {
  {
    // These 25 names are the only prompts the tests can load. "voice_missing", used further down,
    // is left out so that it stands for a prompt without a file.
    auto dir = testsupport::makeTempDir("earphone-voices");
    std::vector<std::string> names{"voice_e_on", "voice_e_off", "voice_s_on", "voice_s_off", "voice_e", "voice_s"};
    // Prompt files count from 1 while preset rows count from 0, so row 4 is spoken by voice_e_p5
    // and row 9 would need voice_e_p10.
    for (int i = 1; i <= 10; ++i) names.push_back("voice_e_p" + std::to_string(i));
    for (int i = 1; i <= 4; ++i) names.push_back("voice_e_c" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) names.push_back("voice_s_p" + std::to_string(i));
    double hz = 300;
    // The pitch rises before each file is written, so the first tone is 350 Hz and the 25th is
    // 1550 Hz, and no two files hold the same sound.
    for (const auto& name : names) writeToneWave(dir / (name + ".wav"), hz += 50, 0.05);
    return dir;
  }
}

class EarphoneEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    library = std::make_shared<NamedEarphoneLibrary>();
    // A model is connected before any test body runs, because presses act on the settings of the
    // connected model. Tests for another model overwrite this field before they press.
    library->connected = kEarphoneModelVXT47;
    manager = std::make_unique<EarphoneEventManager>(
        EarphoneEventManager::Options{library, &sound, &center, &clock, &preferences, makeVoiceFolder()});
  }

  // The prompt names of the last chain handed over.
  std::vector<std::shared_ptr<const OvShortSound>> voices(std::initializer_list<const char*> names) {
    // Chains are compared by the addresses of their sounds, not by their samples. A match
    // therefore relies on the manager returning the same object each time it is asked for a name.
    std::vector<std::shared_ptr<const OvShortSound>> out;
    for (const char* n : names) out.push_back(manager->voice(n));
    return out;
  }
  // An empty result means either that no chain was handed over or that the last one was empty.
  // Tests that must tell these apart look at sound.chains itself.
  OvShortSoundMixer::Chain lastChain() const { return sound.chains.empty() ? OvShortSoundMixer::Chain{} : sound.chains.back(); }

  RecordingSoundControl sound;
  ManualClock clock;
  platform::NotificationCenter center;
  PreferenceManager preferences;
  std::shared_ptr<NamedEarphoneLibrary> library;
  std::unique_ptr<EarphoneEventManager> manager;
};

TEST_F(EarphoneEvents, SettingsOfAFreshModelAreTheDefaults) {
  for (const auto& model : manager->supportedDevices()) {
    EXPECT_EQ(manager->eventTypeWithDeviceName(model), EarphoneEventTypeEqualizer) << model;
    // Index 3 is the last of the four slots, so the first "next" press wraps round to slot 0.
    EXPECT_EQ(manager->currentEqualizerIndexWithDeviceName(model), 3) << model;
    EXPECT_EQ(manager->currentSurroundIndexWithDeviceName(model), 3) << model;
    EXPECT_EQ(manager->equalizerSettingsWithDeviceName(model), (std::vector<Path>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(manager->surroundSettingsWithDeviceName(model), (std::vector<int64_t>{0, 1, 2, 3}));
  }
  // Subscribing set the three protocols and made the manager the library's player side.
  EXPECT_EQ(library->protocols.size(), 3u);
  // operator[] on a map adds a missing key, so the size is checked before this lookup and not
  // after it.
  EXPECT_EQ(library->protocols["jp.co.brevant.vxt7"], "OldType");
  EXPECT_EQ(library->delegate(), manager.get());
}

TEST_F(EarphoneEvents, SettersRefuseWhatIsOutOfRangeAndStoreNothing) {
  const std::string model = kEarphoneModelVXC58;
  struct Case {
    const char* what;
    // The setter is wrapped in a function so that it runs inside the loop, one case at a time, and
    // not while the table is being built.
    std::function<bool()> set;
    bool stored;
  };
  // The one accepted case has to stay last. Every refused case also checks that the VX-C58
  // preference is still null, which could not hold once a write had gone through.
  const Case cases[] = {
      {"equalizer index 4", [&] { return manager->setCurrentEqualizerIndex(4, model); }, false},
      {"equalizer index -1", [&] { return manager->setCurrentEqualizerIndex(-1, model); }, false},
      {"surround index 4", [&] { return manager->setCurrentSurroundIndex(4, model); }, false},
      {"three surround slots", [&] { return manager->setSurroundSettings({0, 1, 2}, model); }, false},
      {"five equalizer slots", [&] { return manager->setEqualizerSettings({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, model); }, false},
      {"no model", [&] { return manager->setEventType(1, std::nullopt); }, false},
      {"a name that is no model", [&] { return manager->setCurrentEqualizerIndex(1, std::string("VX-X00")); }, false},
      {"equalizer index 3", [&] { return manager->setCurrentEqualizerIndex(3, model); }, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.set(), c.stored) << c.what;
    EXPECT_EQ(preferences.prefObjectForKey(EarphoneEventManager::kPrefKeyEEMDeviceNameVX_C58).isNull(), !c.stored) << c.what;
  }
  // The first write stored the defaults with the one change; the other models stay unwritten.
  EXPECT_EQ(manager->surroundSettingsWithDeviceName(model), (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_TRUE(preferences.prefObjectForKey(EarphoneEventManager::kPrefKeyEEMDeviceName).isNull());
  // Slots hold any choice in any order: 4 is refused as a slot index above, but here it is a valid
  // value inside a slot.
  ASSERT_TRUE(manager->setSurroundSettings({4, 2, 0, 1}, model));
  ASSERT_TRUE(manager->setEqualizerSettings({{1, 0}, {0, 9}, {1, 2}, {0, 0}}, model));
  EXPECT_EQ(manager->surroundSettingsWithDeviceName(model), (std::vector<int64_t>{4, 2, 0, 1}));
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(model), (std::vector<Path>{{1, 0}, {0, 9}, {1, 2}, {0, 0}}));
  EXPECT_EQ(manager->surroundSettingsWithDeviceName(kEarphoneModelVXK84), (std::vector<int64_t>{0, 1, 2, 3}));
}

TEST_F(EarphoneEvents, DeletingAUserSettingRenumbersEveryModel) {
  ASSERT_TRUE(manager->setEqualizerSettings({{0, 0}, {1, 1}, {1, 2}, {1, 0}}, kEarphoneModelVXT47));
  ASSERT_TRUE(manager->setEqualizerSettings({{1, 1}, {0, 1}, {0, 0}, {1, 3}}, kEarphoneModelVXK84));
  // The first number of a path tells presets (0) from user settings (1), and the second is the row
  // within that group. Only deleting a user row shifts the rows after it.
  manager->deleteEqualizerAtIndexPath({0, 1});  // a preset: nothing moves
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(kEarphoneModelVXT47), (std::vector<Path>{{0, 0}, {1, 1}, {1, 2}, {1, 0}}));

  // In the VX-T47 list, {1, 1} sits in slot 1. Preset row 0 is already held by slot 0, so slot 1
  // becomes {0, 1}; {1, 2} moves down to {1, 1}, and {1, 0} lies before the deleted row and stays.
  manager->deleteEqualizerAtIndexPath({1, 1});
  // The deleted slot becomes the lowest preset row no preset slot holds; later rows move down.
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(kEarphoneModelVXT47), (std::vector<Path>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
  // Here preset rows 0 and 1 are both taken, so the deleted slot 0 gets {0, 2}, and {1, 3} moves
  // down to {1, 2}.
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(kEarphoneModelVXK84), (std::vector<Path>{{0, 2}, {0, 1}, {0, 0}, {1, 2}}));
  // A model never written is written with its defaults, unchanged.
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(kEarphoneModelVXC58), (std::vector<Path>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  // Renumbering changes what the slots hold, not which slot is selected.
  EXPECT_EQ(manager->currentEqualizerIndexWithDeviceName(kEarphoneModelVXT47), 3);
}

TEST_F(EarphoneEvents, FirstNextPressSelectsSlotZeroAndSpeaksIt) {
  // Slot 0 holds preset row 4 so that slot number and row differ: the press must apply {0, 4} and
  // speak voice_e_p5, where a mix-up of the two would give voice_e_p1.
  ASSERT_TRUE(manager->setEqualizerSettings({{0, 4}, {0, 1}, {0, 2}, {0, 3}}, kEarphoneModelVXT47));
  manager->handleOldTypeEvent(EarphoneButtonEventSingleClick);
  EXPECT_EQ(manager->currentEqualizerIndexWithDeviceName(kEarphoneModelVXT47), 0);
  EXPECT_EQ(sound.eqType, (std::pair<int64_t, int64_t>{0, 4}));
  ASSERT_EQ(sound.chains.size(), 1u);
  EXPECT_EQ(lastChain(), voices({"voice_e_p5"}));
  manager->handleOldTypeEvent(EarphoneButtonEventSingleClick);
  EXPECT_EQ(sound.eqType, (std::pair<int64_t, int64_t>{0, 1}));
  EXPECT_EQ(lastChain(), voices({"voice_e_p2"}));
}

TEST_F(EarphoneEvents, UserSettingsAreAnnouncedByTheirOrdinalAmongTheSlots) {
  ASSERT_TRUE(manager->setEqualizerSettings({{0, 0}, {1, 5}, {0, 3}, {1, 2}}, kEarphoneModelVXT47));
  // Among the slots, {1, 5} is the first user setting and {1, 2} the second, so they are spoken as
  // c1 and c2. The order of the slots decides this, not the row numbers 5 and 2.
  EXPECT_EQ(manager->equalizerVoiceName({1, 5}), "voice_e_c1");
  EXPECT_EQ(manager->equalizerVoiceName({1, 2}), "voice_e_c2");
  EXPECT_EQ(manager->equalizerVoiceName({1, 7}), std::nullopt);  // in no slot
  // A preset is named from its row alone, so {0, 4} has a prompt although no slot holds it.
  EXPECT_EQ(manager->equalizerVoiceName({0, 4}), "voice_e_p5");
  EXPECT_EQ(manager->equalizerVoiceName({2, 0}), std::nullopt);
  EXPECT_EQ(manager->surroundVoiceName(2), "voice_s_p3");
}

// Each press on each type, from a given state: what changes and what is said.
TEST_F(EarphoneEvents, PressesByTypeAndState) {
  struct Case {
    const char* what;
    const char* model;
    bool newTypeEvent;
    int64_t value;
    int64_t storedType;
    bool eqOn, surroundOn;
    // Expected afterwards.
    int64_t type;
    bool eqOnAfter, surroundOnAfter;
    std::vector<const char*> said;
  };
  // The two earphone types differ in more than button layout. On the old type a double click
  // changes the function without switching it on and says only its name, while the long click that
  // does this on the new type also switches it on. A single click with the function off is ignored
  // on the old type but switches it on for the new one.
  const Case cases[] = {
      {"old long click switches the equaliser off", kEarphoneModelVXT47, false, 3, 0, true, false, 0, false, false, {"voice_e_off"}},
      {"old long click switches it on with its preset", kEarphoneModelVXT47, false, 3, 0, false, false, 0, true, false, {"voice_e_on", "voice_e_p1"}},
      {"old single click with the function off does nothing", kEarphoneModelVXT47, false, 1, 0, false, false, 0, false, false, {}},
      {"old double click to surround while it is off", kEarphoneModelVXT47, false, 2, 0, true, false, 1, true, false, {"voice_s"}},
      {"old double click to surround while it is on", kEarphoneModelVXT47, false, 2, 0, true, true, 1, true, true, {"voice_s", "voice_s_p1"}},
      {"old double click back to the equaliser", kEarphoneModelVXT47, false, 2, 1, false, true, 0, false, true, {"voice_e"}},
      {"new single click with the function off switches it on", kEarphoneModelVXC58, true, 1, 1, false, false, 1, false, true, {"voice_s_on", "voice_s_p1"}},
      {"new double click with the function off does nothing", kEarphoneModelVXK84, true, 2, 0, false, false, 0, false, false, {}},
      {"new double click switches the function off", kEarphoneModelVXK84, true, 2, 0, true, false, 0, false, false, {"voice_e_off"}},
      {"new long click to surround switches it on", kEarphoneModelVXC58, true, 3, 0, true, false, 1, true, true, {"voice_s_on", "voice_s_p1"}},
      {"a stored type other than 0 or 1 does nothing", kEarphoneModelVXT47, false, 3, 2, true, false, 2, true, false, {}},
      {"an unknown event value does nothing", kEarphoneModelVXT47, false, 4, 0, true, false, 0, true, false, {}},
  };
  // All cases share one manager, so each sets the model, stored type and both switches itself. The
  // preset and surround index stay at 0 throughout, which is why every spoken choice is p1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    library->connected = c.model;
    ASSERT_TRUE(manager->setEventType(c.storedType, std::string(c.model)));
    sound.eqOn = c.eqOn;
    sound.surround = c.surroundOn;
    // Without this, a case that should say nothing would be compared with the chain of the case
    // before it.
    sound.chains.clear();
    if (c.newTypeEvent) manager->handleNewTypeEvent(c.value);
    else manager->handleOldTypeEvent(c.value);
    EXPECT_EQ(manager->eventTypeWithDeviceName(std::string(c.model)), c.type);
    EXPECT_EQ(sound.eqOn, c.eqOnAfter);
    EXPECT_EQ(sound.surround, c.surroundOnAfter);
    OvShortSoundMixer::Chain said;
    for (const char* n : c.said) said.push_back(manager->voice(n));
    EXPECT_EQ(lastChain(), said);
  }
}

TEST_F(EarphoneEvents, NoModelOrNoMusicChangesNothing) {
  library->connected = "Some other accessory";
  manager->handleOldTypeEvent(EarphoneButtonEventLongClick);
  EXPECT_TRUE(sound.eqOn);
  EXPECT_TRUE(sound.chains.empty());

  // Packets while nothing plays are dropped where they arrive: nothing is queued.
  library->connected = kEarphoneModelVXT47;
  sound.playing = false;
  platform::UserObjects objects;
  // An old-type packet travels as an object in the notification, while the new-type event below
  // puts a plain integer in the user info.
  objects[OvEarphoneLibraryDataReceivedDataKey] = OvEarphoneData::initWithValue(EarphoneButtonEventLongClick);
  center.post(OvOldEarphoneLibraryDataReceivedNotification, this, {}, objects);
  // Draining first makes the next check meaningful: a press queued by mistake would have run by
  // now and switched the equaliser off.
  ASSERT_TRUE(testsupport::drainMainQueue());
  EXPECT_TRUE(sound.eqOn);

  // While music plays the same packet acts on the main queue; a new-type event carries a number.
  sound.playing = true;
  center.post(OvOldEarphoneLibraryDataReceivedNotification, this, {}, objects);
  EXPECT_TRUE(sound.eqOn);  // not yet: queued
  ASSERT_TRUE(testsupport::drainMainQueue());
  EXPECT_FALSE(sound.eqOn);
  library->connected = kEarphoneModelVXC58;
  // Value 1 is a single click. The old-type press above left the equaliser off, so on this model
  // the click switches it on again.
  center.post(OvNewEarphoneLibraryDataReceivedNotification, this, {{OvEarphoneLibraryDataReceivedDataKey, int64_t(1)}});
  ASSERT_TRUE(testsupport::drainMainQueue());
  EXPECT_TRUE(sound.eqOn);
}

TEST_F(EarphoneEvents, MusicIsLoweredWhileAPromptSpeaks) {
  // One prompt: 0.4 for 2.0 s.
  manager->playVoiceName("voice_e_off");
  EXPECT_EQ(sound.volume(), 0.4);
  clock.advance(1999ms);
  EXPECT_EQ(sound.volume(), 0.4);
  clock.advance(1ms);
  EXPECT_EQ(sound.volume(), 1.0);
  EXPECT_FALSE(manager->isVolumeRestorePending());

  // Two prompts with surround on: 0.8 for 3.0 s; a new press meanwhile starts the time again.
  sound.surround = true;
  manager->playVoiceName("voice_s_on", "voice_s_p2");
  EXPECT_EQ(sound.volume(), 0.8);
  EXPECT_EQ(lastChain(), voices({"voice_s_on", "voice_s_p2"}));
  clock.advance(2500ms);
  // The second prompt starts at 2.5 s and lasts 2.0 s, so the restore moves from 3.0 s to 4.5 s.
  // The next step stops at 4.499 s, where the volume must still be lowered.
  manager->playVoiceName("voice_s_off");
  clock.advance(1999ms);  // past the first prompt's 3.0 s
  EXPECT_EQ(sound.volume(), 0.8);
  clock.advance(1ms);
  EXPECT_EQ(sound.volume(), 1.0);
  // One restore belongs to the first half of the test and one to this half. A third would mean
  // that the replaced 3.0 s timer had still fired.
  EXPECT_EQ(std::count(sound.volumes.begin(), sound.volumes.end(), 1.0), 2);
}

TEST_F(EarphoneEvents, APromptThatCannotBeReadStillLowersAndRestores) {
  manager->playVoiceName("voice_missing", "voice_e_p1");
  EXPECT_EQ(sound.volume(), 0.4);
  EXPECT_TRUE(lastChain().empty());  // nothing follows a first prompt that does not play
  // With the roles swapped, the readable first prompt is still played alone.
  manager->playVoiceName("voice_e_on", "voice_missing");
  EXPECT_EQ(lastChain(), voices({"voice_e_on"}));
  // Three seconds is the longest lowering, so it covers this call whether it is timed as one
  // prompt or two.
  clock.advance(3000ms);
  EXPECT_EQ(sound.volume(), 1.0);
}

TEST_F(EarphoneEvents, SessionFollowsConnection) {
  center.post(OvEarphoneLibraryDidConnectNotification, this);
  EXPECT_TRUE(library->opened);
  center.post(OvEarphoneLibraryDidDisconnectNotification, this);
  EXPECT_FALSE(library->opened);
}

}  // namespace
