/*
 * Checks how SurroundManager turns a property list of presets into settings objects. Tests write a
 * list to a temporary file, open a store on it and compare the fields of the presets it returns,
 * in the order of the list. The store translates names while loading, so the preferred language
 * has to be set before it is built. Input that is missing or of the wrong type is expected to give
 * zeros, absent names or an empty store, not an error.
 */
#include "settings/presets/SurroundManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/LocalizedString.h"
#include "platform/PropertyList.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// No number here is zero, so a field that reads zero after its key was removed cannot be mistaken
// for one that was filled.
const Dictionary kFull{{"Name", "IDS_SURROUND_PRESET_HALL"},
                       {"ReverbRoomType", 3},
                       {"SpatialMixerAttenuationCurve", 2},
                       {"Gain", -1.5},
                       {"PlaybackRate", 1.25},
                       {"ReverbBlend", 40.0},
                       {"GlobalReverbGain", -6.0},
                       {"OcclusionAttenuation", -3.0}};

struct Fields {
  std::optional<std::string> name;
  uint32_t room, curve;
  float gain, rate, blend, globalReverb, occlusion;
};

// The values are matched to Fields by position. Five of them are floats in a row, so a swapped
// pair would still compile; keep this order equal to the declaration.
Fields fieldsOf(const OvSurroundSettings& s) {
  return {s.name(), s.reverbRoomType(), s.spatialMixerAttenuationCurve(), s.gain(), s.playbackRate(),
          s.reverbBlend(), s.globalReverbGain(), s.occlusionAttenuation()};
}

// Compares field by field, so a failure shows which one differs; the floats may be off by a few
// units in the last place.
void expectFields(const Fields& actual, const Fields& expected) {
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.room, expected.room);
  EXPECT_EQ(actual.curve, expected.curve);
  EXPECT_FLOAT_EQ(actual.gain, expected.gain);
  EXPECT_FLOAT_EQ(actual.rate, expected.rate);
  EXPECT_FLOAT_EQ(actual.blend, expected.blend);
  EXPECT_FLOAT_EQ(actual.globalReverb, expected.globalReverb);
  EXPECT_FLOAT_EQ(actual.occlusion, expected.occlusion);
}

// Uses EXPECT_TRUE because the fatal ASSERT form cannot be used in a function that returns a
// value.
fs::path writePresets(const Array& presets) {
  const fs::path file = testsupport::makeTempDir("resources") / "presetSurround.plist";
  EXPECT_TRUE(platform::PropertyList::writeFile(Value(presets), file, platform::PropertyList::Format::Xml));
  return file;
}

class SurroundManagerTest : public testing::Test {
 protected:
  void SetUp() override { platform::setPreferredLanguage("en"); }
  void TearDown() override { platform::setPreferredLanguage(""); }
};

}  // namespace

// Removes one key per preset and expects just that field to fall back, to zero or, for the name,
// to no value. A key wired to the wrong field would show up as two wrong fields.
TEST_F(SurroundManagerTest, EachKeyFillsItsFieldAndAMissingKeyReadsZero) {
  const Fields full{"Concert Hall", 3, 2, -1.5f, 1.25f, 40.0f, -6.0f, -3.0f};
  struct Case {
    const char* missing;
    Fields expected;
  } cases[] = {
      {"", full},
      {"Name", {std::nullopt, 3, 2, -1.5f, 1.25f, 40.0f, -6.0f, -3.0f}},
      {"ReverbRoomType", {"Concert Hall", 0, 2, -1.5f, 1.25f, 40.0f, -6.0f, -3.0f}},
      {"SpatialMixerAttenuationCurve", {"Concert Hall", 3, 0, -1.5f, 1.25f, 40.0f, -6.0f, -3.0f}},
      {"Gain", {"Concert Hall", 3, 2, 0.0f, 1.25f, 40.0f, -6.0f, -3.0f}},
      {"PlaybackRate", {"Concert Hall", 3, 2, -1.5f, 0.0f, 40.0f, -6.0f, -3.0f}},
      {"ReverbBlend", {"Concert Hall", 3, 2, -1.5f, 1.25f, 0.0f, -6.0f, -3.0f}},
      {"GlobalReverbGain", {"Concert Hall", 3, 2, -1.5f, 1.25f, 40.0f, 0.0f, -3.0f}},
      {"OcclusionAttenuation", {"Concert Hall", 3, 2, -1.5f, 1.25f, 40.0f, -6.0f, 0.0f}},
  };
  Array presets;
  for (const auto& c : cases) {
    Dictionary preset = kFull;
    preset.erase(c.missing);
    presets.push_back(Value(preset));
  }
  SurroundManager store(writePresets(presets));
  // Fatal, because the loop below dereferences the preset at every index.
  ASSERT_EQ(store.numberOfPreset(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].missing);
    expectFields(fieldsOf(*store.presetAtIndex(i)), cases[i].expected);
  }
}

// The store keeps the English text after the switch to Japanese; only a store built afterwards has
// the Japanese one. A change of language therefore needs a new load, unlike the fixed presets of
// EqualizerManager.
TEST_F(SurroundManagerTest, NamesAreTranslatedOnceAtLoading) {
  SurroundManager store(writePresets({Dictionary{{"Name", "IDS_SURROUND_PRESET_HALL"}}, Dictionary{{"Name", "UNKNOWN_KEY"}}}));
  platform::setPreferredLanguage("ja");
  EXPECT_EQ(store.presetAtIndex(0)->name(), "Concert Hall");
  EXPECT_EQ(store.presetAtIndex(1)->name(), "UNKNOWN_KEY");
  SurroundManager japanese(writePresets({Dictionary{{"Name", "IDS_SURROUND_PRESET_HALL"}}}));
  EXPECT_EQ(japanese.presetAtIndex(0)->name(), "コンサートホール");
}

TEST_F(SurroundManagerTest, IndexAtOrPastTheEndGivesNone) {
  SurroundManager store(writePresets({kFull, kFull}));
  EXPECT_EQ(store.presetAtIndex(0), store.presetAtIndex(0)) << "the same object each time";
  EXPECT_NE(store.presetAtIndex(1), nullptr);
  // numberOfPreset is 2 here, so index 2 is the first one outside.
  EXPECT_EQ(store.presetAtIndex(store.numberOfPreset()), nullptr);
  EXPECT_EQ(store.presetAtIndex(UINT64_MAX), nullptr);
}

TEST_F(SurroundManagerTest, MissingOrDamagedResourceGivesNoPresets) {
  const fs::path folder = testsupport::makeTempDir("damaged");
  std::ofstream(folder / "text.plist") << "not a property list";
  // This file is a sound property list, but its top level is a dictionary where a list is needed.
  ASSERT_TRUE(platform::PropertyList::writeFile(Value(Dictionary{{"Name", "x"}}), folder / "dict.plist",
                                                platform::PropertyList::Format::Xml));
  for (const char* name : {"absent.plist", "text.plist", "dict.plist", ""}) {
    SCOPED_TRACE(name);
    SurroundManager store(folder / name);
    EXPECT_EQ(store.numberOfPreset(), 0u);
    EXPECT_EQ(store.presetAtIndex(0), nullptr);
  }
}

// An entry that is not a dictionary keeps its place as a preset of zeros, so the indexes still
// match the file.
TEST_F(SurroundManagerTest, ValuesOfOtherTypesReadAsNumbersOrZero) {
  SurroundManager store(writePresets({
      Value("not a dictionary"),
      Dictionary{{"Name", 7}, {"Gain", "2.5"}, {"PlaybackRate", true}, {"ReverbRoomType", -1}, {"SpatialMixerAttenuationCurve", 2.9},
                 {"ReverbBlend", Array{}}, {"GlobalReverbGain", "loud"}, {"OcclusionAttenuation", 1e300}},
  }));
  ASSERT_EQ(store.numberOfPreset(), 2u);
  expectFields(fieldsOf(*store.presetAtIndex(0)), {std::nullopt, 0, 0, 0, 0, 0, 0, 0});
  const auto odd = store.presetAtIndex(1);
  // The number 7 is not turned into text: a name that is not a string counts as absent.
  EXPECT_EQ(odd->name(), std::nullopt);
  // Numbers written as text are parsed, so "2.5" gives 2.5 while "loud" gives 0; the boolean true
  // reads as 1.
  EXPECT_FLOAT_EQ(odd->gain(), 2.5f);
  EXPECT_FLOAT_EQ(odd->playbackRate(), 1.0f);
  // -1 wraps round in the unsigned field to 4294967295, and 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(odd->reverbRoomType(), UINT32_MAX);
  EXPECT_EQ(odd->spatialMixerAttenuationCurve(), 2u);
  EXPECT_FLOAT_EQ(odd->reverbBlend(), 0.0f);
  EXPECT_FLOAT_EQ(odd->globalReverbGain(), 0.0f);
  // 1e300 is a valid double but far above the largest float, about 3.4e38, so it becomes infinity.
  EXPECT_TRUE(std::isinf(odd->occlusionAttenuation()));
}
