// The preset lists the app ships: every name has a text in both languages and every value lies
// where the editors and the engine can take it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/graph/OvSpatialMixer.h"
#include "platform/LocalizedString.h"
#include "platform/Paths.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/presets/SurroundManager.h"

namespace {

// Compared as a set, so the order of bands in a preset is free while a missing or additional
// frequency fails. Whole numbers of this size are exact as floats.
const std::set<float> kTenBands{32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

class ShippedPresetsTest : public testing::Test {
 protected:
  void TearDown() override { platform::setPreferredLanguage(""); }
};

}  // namespace

// The store gets no Documents folder, so a user's own presets cannot take part and nothing is
// saved.
TEST_F(ShippedPresetsTest, EqualizerPresetsAreNamedAndWithinTheEditorsRange) {
  EqualizerManager store(platform::Paths::resources() / EqualizerManager::kPresetResourceName, std::nullopt);
  ASSERT_GE(store.getRowCountInSection(0), 1);
  for (int64_t row = 0; row < store.getRowCountInSection(0); ++row) {
    SCOPED_TRACE(row);
    const std::string key = store.presetSettingList()[row]["name"].stringValue();
    for (const char* language : {"en", "ja"}) {
      platform::setPreferredLanguage(language);
      // A name without a text is answered as its own key, so any other answer proves that a
      // translation exists.
      EXPECT_NE(store.getNameWithIndexPath({0, row}), key) << language;
    }
    const auto settings = store.getSettingsWithIndexPath({0, row});
    ASSERT_NE(settings, nullptr);
    EXPECT_LE(std::abs(settings->gain()), 12.0f);
    EXPECT_LE(std::abs(settings->balance()), 1.0f);
    std::set<float> frequencies;
    for (const auto& band : settings->bandData()) {
      frequencies.insert(band->frequency());
      // Stored within range: the clamp of the band constructor changes nothing.
      EXPECT_LE(std::abs(store.presetSettingList()[row][std::to_string(int(band->frequency()))].toDouble()), 12.0);
    }
    EXPECT_EQ(frequencies, kTenBands);
  }
}

TEST_F(ShippedPresetsTest, SurroundPresetsAreNamedAndWithinTheMixersRange) {
  const auto path = platform::Paths::resources() / SurroundManager::kPresetResourceName;
  platform::setPreferredLanguage("en");
  // Names are translated while loading, so the list is loaded once per language and the two
  // results are compared row by row.
  const auto english = SurroundManager::loadWithContentsOfFile(path);
  platform::setPreferredLanguage("ja");
  const auto japanese = SurroundManager::loadWithContentsOfFile(path);
  ASSERT_GE(english.size(), 1u);
  ASSERT_EQ(english.size(), japanese.size());
  std::set<std::string> names;
  for (size_t i = 0; i < english.size(); ++i) {
    SCOPED_TRACE(i);
    // Fatal, because the names are dereferenced below.
    ASSERT_TRUE(english[i]->name() && japanese[i]->name());
    EXPECT_NE(english[i]->name(), japanese[i]->name()) << "translated in both languages";
    EXPECT_EQ(english[i]->name()->rfind("IDS_", 0), std::string::npos);
    names.insert(*english[i]->name());
    // A null result would mean that the mixer has no room for the preset's reverb type.
    EXPECT_NE(OvSpatialMixer::roomPreset(english[i]->reverbRoomType()), nullptr);
    EXPECT_GE(english[i]->playbackRate(), OvSpatialMixer::kMinPlaybackRate);
    EXPECT_LE(english[i]->playbackRate(), OvSpatialMixer::kMaxPlaybackRate);
    EXPECT_GE(english[i]->reverbBlend(), 0.0f);
    EXPECT_LE(english[i]->reverbBlend(), 100.0f);
  }
  // Equal names collapse in the set, so a smaller size means that two presets share an English
  // name.
  EXPECT_EQ(names.size(), english.size());
}
