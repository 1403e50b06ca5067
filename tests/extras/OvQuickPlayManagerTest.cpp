/*
 * Drives the quick-play choice against a MusicPlayManager and checks both what lands in the
 * preferences and which player settings a toggle flips. The chosen type is stored as a text key
 * and read back on each query, and the on state and the toggle act on whichever type is current,
 * so a test selects a type before it toggles. One piece of state lives in the OvQuickPlayManager
 * object instead: whether its own tap switched up-sampling on, which the last test follows.
 */
#include <gtest/gtest.h>

#include <string>

#include "extras/quick/OvQuickPlayManager.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/ControllerTestSupport.h"

namespace {

// The order of the members matters: quick is built from controller's manager, so controller has to
// come first, and it is destroyed last.
struct QuickPlay : ::testing::Test {
  controltest::Controller controller;
  OvQuickPlayManager quick{*controller.manager};
};

TEST_F(QuickPlay, StoredValuesReadByNameWithTheirDefaults) {
  EXPECT_FALSE(quick.quickPlayEnabled());
  EXPECT_EQ(quick.currentQuickPlayType(), OvQuickPlayTypeEQSW);
  EXPECT_EQ(quick.currentQuickPlayTypeName(), quick.quickPlayTypeName(0));
  EXPECT_FALSE(quick.quickPlayTypeName(0).empty());
  // Both ends are probed: a number outside the types gives an empty name, not an error.
  EXPECT_EQ(quick.quickPlayTypeName(11), "");
  EXPECT_EQ(quick.quickPlayTypeName(-1), "");

  PreferenceManager& preferences = PreferenceManager::sharedManager();
  // Only a number that reads as true switches quick play on.
  preferences.setPrefObject(platform::Value("YES"), OvQuickPlayManager::kQuickPlayUseKey);
  EXPECT_FALSE(quick.quickPlayEnabled());
  quick.setQuickPlayEnabled(true);
  EXPECT_TRUE(quick.quickPlayEnabled());

  quick.setCurrentQuickPlayType(OvQuickPlayTypeDoPSW);
  // The preference holds a name and not the number, so a stored choice keeps its meaning if the
  // enum is renumbered.
  EXPECT_EQ(preferences.prefObjectForKey(OvQuickPlayManager::kCurrentQuickPlayTypeKey).stringValue(), "OvQPTypeDoPSW");
  EXPECT_EQ(quick.currentQuickPlayType(), OvQuickPlayTypeDoPSW);
  preferences.setPrefObject(platform::Value("OvQPTypeSomethingElse"), OvQuickPlayManager::kCurrentQuickPlayTypeKey);
  EXPECT_EQ(quick.currentQuickPlayType(), 0);
  quick.setCurrentQuickPlayType(OvQuickPlayTypeShowNextMusicList);
  quick.setCurrentQuickPlayType(11);  // no name: the key goes
  EXPECT_TRUE(preferences.prefObjectForKey(OvQuickPlayManager::kCurrentQuickPlayTypeKey).isNull());
  EXPECT_EQ(quick.currentQuickPlayType(), 0);

  // The round trip needs a distinct key for each type; if two shared one, at least one of them
  // would read back as the other.
  for (int64_t type = 0; type < OvQuickPlayManager::kTypeCount; ++type) {
    const auto name = OvQuickPlayManager::OvQuickPlayTypeKeyForType(type);
    ASSERT_TRUE(name);
    quick.setCurrentQuickPlayType(type);
    EXPECT_EQ(quick.currentQuickPlayType(), type) << *name;
  }
  EXPECT_FALSE(OvQuickPlayManager::OvQuickPlayTypeKeyForType(11));
}

TEST_F(QuickPlay, TogglesFlipTheSettingOfTheirTypeOnly) {
  MusicPlayManager& player = *controller.manager;
  struct Case {
    OvQuickPlayType type;
    bool (MusicPlayManager::*setting)() const;
  };
  const Case cases[] = {
      {OvQuickPlayTypeEQSW, &MusicPlayManager::equalizerOn},
      {OvQuickPlayTypeSurroundSW, &MusicPlayManager::surroundOn},
      {OvQuickPlayTypeUpSamplingSW, &MusicPlayManager::upSamplingOn},
      {OvQuickPlayTypeDoPSW, &MusicPlayManager::DSDModeDoP},
  };
  for (const Case& c : cases) {
    // The starting value is read, not assumed, and the second toggle puts it back, so each case
    // leaves the player as it found it.
    quick.setCurrentQuickPlayType(c.type);
    const bool before = (player.*c.setting)();
    EXPECT_EQ(quick.isQuickPlayON(), before) << c.type;
    quick.toggleQuickPlay();
    EXPECT_EQ((player.*c.setting)(), !before) << c.type;
    EXPECT_EQ(quick.isQuickPlayON(), !before) << c.type;
    quick.toggleQuickPlay();
    EXPECT_EQ((player.*c.setting)(), before) << c.type;
  }
  // The types that open a screen are never on and change nothing.
  player.setEqualizerOn(true);
  for (const OvQuickPlayType type : {OvQuickPlayTypeShowPresetEQ, OvQuickPlayTypeShowGraphicEQ, OvQuickPlayTypeSplineEQ,
                                     OvQuickPlayTypeShowSurroundSetting, OvQuickPlayTypeShowPlaySetting,
                                     OvQuickPlayTypeShowNextMusicList}) {
    // The equalizer is on and the other two are off here, so a stray flip of one of them would
    // show in either direction.
    quick.setCurrentQuickPlayType(type);
    EXPECT_FALSE(quick.isQuickPlayON()) << type;
    quick.toggleQuickPlay();
    EXPECT_TRUE(player.equalizerOn());
    EXPECT_FALSE(player.surroundOn());
    EXPECT_FALSE(player.upSamplingOn());
  }
}

TEST_F(QuickPlay, IntegralMultipleRemembersWhoSwitchedUpSamplingOn) {
  MusicPlayManager& player = *controller.manager;
  quick.setCurrentQuickPlayType(OvQuickPlayTypeIntegerMultipleSW);

  // Up-sampling off: one tap turns both on, the next turns both off.
  player.setIntegralMultipleOn(true);  // stored as on, but not on while up-sampling is off
  player.setUpSamplingOn(false);
  EXPECT_FALSE(quick.isQuickPlayON());
  player.setIntegralMultipleOn(false);
  // This tap has to switch up-sampling on as well, and the manager remembers that it did; the next
  // tap uses that memory to switch both off and then clears it.
  quick.toggleQuickPlay();
  EXPECT_TRUE(player.upSamplingOn());
  EXPECT_TRUE(player.integralMultipleOn());
  EXPECT_TRUE(quick.isQuickPlayON());
  quick.toggleQuickPlay();
  EXPECT_FALSE(player.integralMultipleOn());
  EXPECT_FALSE(player.upSamplingOn());
  EXPECT_FALSE(quick.isChangeUpSampling());

  // Up-sampling already on: only integral multiple flips.
  player.setUpSamplingOn(true);
  // Up-sampling was on before the tap, so nothing is remembered and the second tap leaves it on.
  quick.toggleQuickPlay();
  EXPECT_TRUE(player.integralMultipleOn());
  quick.toggleQuickPlay();
  EXPECT_FALSE(player.integralMultipleOn());
  EXPECT_TRUE(player.upSamplingOn());

  // The memory lasts only while the program runs: a new manager leaves up-sampling on.
  player.setUpSamplingOn(false);
  quick.toggleQuickPlay();
  // The tap above left both settings on and the memory in quick. The new manager shares the player
  // but not that memory, so its tap switches off integral multiple alone.
  OvQuickPlayManager afterRestart(player);
  afterRestart.setCurrentQuickPlayType(OvQuickPlayTypeIntegerMultipleSW);
  afterRestart.toggleQuickPlay();
  EXPECT_FALSE(player.integralMultipleOn());
  EXPECT_TRUE(player.upSamplingOn());
}

}  // namespace
