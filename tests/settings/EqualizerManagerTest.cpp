/*
 * Runs an EqualizerManager against a temporary Documents folder and a small fixed preset list, and
 * checks both its answers and what it leaves on disk. The fixture writes the fixed list before a
 * test; the test then changes user presets and looks at the outcome through the same store,
 * through a second store opened on the same folder, or by parsing the user file itself. In an
 * index path, section 0 holds the fixed presets and section 1 the user's. The preferred language
 * and the record kept by DamagedFiles outlive a store, so the fixture resets the first, and tests
 * that count reports empty the second with take() beforehand.
 */
#include "settings/presets/EqualizerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/DamagedFiles.h"
#include "platform/LocalizedString.h"
#include "platform/PropertyList.h"
#include "support/TestSupport.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Value;
using IndexPath = EqualizerManager::IndexPath;

namespace {

// A file that cannot be opened gives an empty string, not an error, so it shows up only when the
// text is compared.
std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bands arrive in a map, so they are stored by rising frequency and an exact frequency cannot
// occur twice. They are made with bandwidth 1.0, which differs on purpose from the 2.0 that
// bandsOf expects of loaded bands.
OvEqualizerSettings settingsWith(float gain, float balance, std::map<float, float> bands,
                                 std::optional<std::string> name = std::nullopt) {
  OvEqualizerSettings settings;
  settings.setGain(gain);
  settings.setBalance(balance);
  settings.setEqualizerName(std::move(name));
  std::vector<std::shared_ptr<OvBandParameter>> list;
  for (auto [frequency, bandGain] : bands) list.push_back(std::make_shared<OvBandParameter>(frequency, bandGain, 1.0f));
  settings.setBandData(std::move(list));
  return settings;
}

// Frequency → gain of settings, whatever order the bands come in.
std::map<float, float> bandsOf(const OvEqualizerSettings& settings) {
  std::map<float, float> bands;
  for (const auto& band : settings.bandData()) {
    // The file has no key for the bandwidth, so a loaded band has 2.0 even if the saved one had
    // 1.0.
    EXPECT_FLOAT_EQ(band->bandwidth(), 2.0f);
    EXPECT_TRUE(band->enabled());
    bands[band->frequency()] = band->gain();
  }
  return bands;
}

class EqualizerManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tests compare with English texts such as "Rock", so the language must not depend on the
    // machine.
    platform::setPreferredLanguage("en");
    documents_ = testsupport::makeTempDir("Documents");
    presets_ = testsupport::makeTempDir("resources") / "presetEqualizer.plist";
    // The first preset has a name with a translation and two bands; the second has a name without
    // one and no bands, which covers the fallback for names and the empty band list.
    writePresets(Array{
        Dictionary{{"name", "IDS_EQUALIZER_PRESET_ROCK"}, {"gain", 1.5}, {"revalance", -0.25}, {"32", 3.0}, {"16000", -2.0}},
        Dictionary{{"name", "NO_SUCH_STRING_KEY"}, {"gain", 0.0}, {"revalance", 0.0}},
    });
  }
  // The language is kept outside the fixture, so without this the choice of one test would reach
  // the next one in the same process.
  void TearDown() override { platform::setPreferredLanguage(""); }

  // ASSERT_TRUE needs a function returning void. When it fails within SetUp, the test body is not
  // run.
  void writePresets(const Array& presets) {
    ASSERT_TRUE(platform::PropertyList::writeFile(Value(presets), presets_, platform::PropertyList::Format::Xml));
  }
  fs::path userFile() const { return documents_ / ".UserEqualizer.db"; }
  // Parses the file afresh at each call, so it shows what was saved, not what a store has in
  // memory. If the file does not parse, the failure is recorded with its text and the caller goes
  // on with an empty list.
  Array userFileList() const {
    const auto value = platform::PropertyList::readFile(userFile());
    EXPECT_TRUE(value && value->isArray()) << readText(userFile());
    return value ? value->arrayValue() : Array{};
  }

  fs::path documents_;
  fs::path presets_;
};

}  // namespace

TEST_F(EqualizerManagerTest, UserPresetRoundTripsThroughAnXmlFileOfReals) {
  EqualizerManager store(presets_, documents_);
  // The user section counts only while it has presets: 1 section here, 2 after the add below.
  // Asking for the rows of section 1 is allowed in both states.
  EXPECT_EQ(store.sectionCount(), 1);
  EXPECT_EQ(store.getRowCountInSection(1), 0);

  // 1000.7 shares the key 1000 with 1000.2 because the fraction is cut off; rounding would have
  // given 1001.
  const auto settings = settingsWith(-3.5f, 0.5f, {{32.0f, 3.0f}, {62.5f, 1.5f}, {1000.2f, -4.0f}, {1000.7f, 6.0f}, {4000.0f, 15.0f}});
  // The band at 4000 Hz was clamped to +12 when it was made; give it 15 as an editor could.
  settings.bandData().back()->setGain(15.0f);
  EXPECT_EQ(store.addUserInfoManager(settings, "My Preset"), 0);
  EXPECT_EQ(store.sectionCount(), 2);

  const std::string xml = readText(userFile());
  EXPECT_NE(xml.find("<key>revalance</key>"), std::string::npos);
  EXPECT_EQ(xml.find("<integer>"), std::string::npos) << "every number is a real";
  const Array list = userFileList();
  ASSERT_EQ(list.size(), 1u);
  // These gains are exact in binary, so they survive the way from float to double and compare
  // equal. The 15 is written as it stands, since saving does not clamp.
  const Dictionary expected{{"name", "My Preset"}, {"gain", -3.5}, {"revalance", 0.5}, {"32", 3.0},
                            {"62", 1.5},         {"1000", 6.0},  {"4000", 15.0}};
  EXPECT_EQ(list[0], Value(expected)) << "62.5 Hz keyed 62; the later of two 1000 Hz bands wins";

  EqualizerManager reloaded(presets_, documents_);
  EXPECT_EQ(reloaded.getNameWithIndexPath({1, 0}), "My Preset");
  const auto back = reloaded.getSettingsWithIndexPath({1, 0});
  ASSERT_NE(back, nullptr);
  // A loaded preset gives its name through getNameWithIndexPath, not in its settings. As
  // updateUserInfoManager takes the name from the settings, a caller that edits loaded settings
  // has to set the name again before the update.
  EXPECT_EQ(back->equalizerName(), std::nullopt);
  EXPECT_FLOAT_EQ(back->gain(), -3.5f);
  EXPECT_FLOAT_EQ(back->balance(), 0.5f);
  // The file holds 15 for 4000 Hz, but loading makes the band anew and its constructor clamps the
  // gain to 12. The half hertz of 62.5 is gone for good.
  EXPECT_EQ(bandsOf(*back), (std::map<float, float>{{32, 3}, {62, 1.5}, {1000, 6}, {4000, 12}}));
}

// Names of fixed presets are looked up at each call: the same store answers in Japanese as soon as
// the language changes. A key without a text is answered as it is.
TEST_F(EqualizerManagerTest, FixedPresetsGiveTranslatedNamesAndSettings) {
  EqualizerManager store(presets_, documents_);
  EXPECT_EQ(store.getRowCountInSection(0), 2);
  EXPECT_EQ(store.getNameWithIndexPath({0, 0}), "Rock");
  EXPECT_EQ(store.getNameWithIndexPath({0, 1}), "NO_SUCH_STRING_KEY");
  platform::setPreferredLanguage("ja");
  EXPECT_EQ(store.getNameWithIndexPath({0, 0}), "ロック");

  store.addUserInfoManager(OvEqualizerSettings(), "IDS_EQUALIZER_PRESET_ROCK");
  EXPECT_EQ(store.getNameWithIndexPath({1, 0}), "IDS_EQUALIZER_PRESET_ROCK") << "user names are not looked up";

  const auto rock = store.getSettingsWithIndexPath({0, 0});
  ASSERT_NE(rock, nullptr);
  EXPECT_FLOAT_EQ(rock->gain(), 1.5f);
  EXPECT_FLOAT_EQ(rock->balance(), -0.25f);
  // Only the keys that are frequencies become bands; "name", "gain" and "revalance" sit in the
  // same dictionary and must not.
  EXPECT_EQ(bandsOf(*rock), (std::map<float, float>{{32, 3}, {16000, -2}}));
  EXPECT_TRUE(store.getSettingsWithIndexPath({0, 1})->bandData().empty());
}

TEST_F(EqualizerManagerTest, OutOfRangePathsAnswerEmpty) {
  EqualizerManager store(presets_, documents_);
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 3; ++i) store.addUserInfoManager(OvEqualizerSettings(), "u" + std::to_string(i));
#pragma GCC diagnostic pop
  // With three user presets and two fixed ones, {1, 2} and {0, 1} are the last valid paths, so {1,
  // 3} and {0, 2} lie just past the end. INT64_MAX would overflow in a check that adds one before
  // comparing.
  const IndexPath outside[] = {{1, 5}, {1, 3}, {2, 0}, {0, 2}, {-1, 0}, {0, -1}, {1, -1}, {INT64_MAX, INT64_MAX}};
  for (const IndexPath path : outside) {
    SCOPED_TRACE(testing::Message() << path.section << "," << path.row);
    EXPECT_EQ(store.getNameWithIndexPath(path), "");
    EXPECT_EQ(store.getSettingsWithIndexPath(path), nullptr);
  }
  EXPECT_EQ(store.getRowCountInSection(2), 0);
  EXPECT_EQ(store.getRowCountInSection(-1), 0);
}

namespace {
// Files in `folder` whose names start with `prefix`.
std::vector<fs::path> presetFilesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  // rfind starting at 0 can match only at position 0, which makes it a test of the beginning of
  // the name.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  return found;
}
}  // namespace

TEST_F(EqualizerManagerTest, DamagedUserFileIsSetAsideWithItsBytesAndTheNextSaveStartsANewOne) {
  struct Case {
    const char* what;
    std::string content;  // written as the user file; empty: a folder in its place
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a dictionary", R"(<?xml version="1.0"?><plist version="1.0"><dict><key>name</key><string>x</string></dict></plist>)"},
      {"cut short", R"(<?xml version="1.0"?><plist version="1.0"><array><dict>)"},
      {"binary header only", std::string("bplist00\xff\xff\x01", 10)},
      {"a folder", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty folder: a file set aside by the case before would also match the
    // prefix and spoil the comparison with exactly one path.
    fs::remove_all(documents_);
    fs::create_directories(documents_);
    // Drops reports from earlier work, so that the single report expected below belongs to this
    // case.
    platform::DamagedFiles::take();
    if (c.content.empty()) {
      fs::create_directory(userFile());
    } else {
      // The temporary stream is closed at the end of the statement, so the bytes are on disk
      // before the store opens the file.
      std::ofstream(userFile(), std::ios::binary) << c.content;
    }
    EqualizerManager store(presets_, documents_);
    EXPECT_EQ(store.getRowCountInSection(1), 0);

    const auto told = platform::DamagedFiles::take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].original, userFile());
    const auto aside = presetFilesStartingWith(documents_, ".UserEqualizer.db.damaged-");
    // Comparing whole lists checks two things at once: exactly one entry was set aside, and it is
    // the one the report names.
    ASSERT_EQ(aside, std::vector<fs::path>{told[0].setAside});
    if (c.content.empty()) {
      EXPECT_TRUE(fs::is_directory(aside[0]));
    } else {
      EXPECT_EQ(readText(aside[0]), c.content);
    }
    EXPECT_TRUE(platform::DamagedFiles::take().empty()) << "told once";

    // Row 0 shows that the new list begins empty, with nothing rescued from the damaged file.
    EXPECT_EQ(store.addUserInfoManager(OvEqualizerSettings(), "new"), 0);
    EXPECT_EQ(userFileList().size(), 1u);
    if (!c.content.empty()) {
      EXPECT_EQ(readText(aside[0]), c.content) << "the save leaves it alone";
    }
  }
}

// Each store is a temporary that is gone after its statement, so the next one has to read the
// disk. The three openings meet a missing file twice and a sound one once, and the last take()
// covers them all.
TEST_F(EqualizerManagerTest, SoundOrMissingUserFileIsNeverSetAside) {
  platform::DamagedFiles::take();
  EXPECT_EQ(EqualizerManager(presets_, documents_).getRowCountInSection(1), 0);
  EqualizerManager(presets_, documents_).addUserInfoManager(OvEqualizerSettings(), "kept");
  EXPECT_EQ(EqualizerManager(presets_, documents_).getRowCountInSection(1), 1);
  EXPECT_TRUE(platform::DamagedFiles::take().empty());
}

TEST_F(EqualizerManagerTest, UserFileThatCannotBeReadIsNeverSavedOver) {
  // Root reads a file of mode 000: run as another user then.
  testsupport::AsUnprivilegedUser user;
  // Without the change of user the file would still be readable and the test would prove nothing,
  // so it is skipped with the reason.
  if (!user.active()) GTEST_SKIP() << user.why();
  EqualizerManager(presets_, documents_).addUserInfoManager(OvEqualizerSettings(), "mine");
  const std::string before = readText(userFile());
  fs::permissions(userFile(), fs::perms::none);
  platform::DamagedFiles::take();
  testing::internal::CaptureStderr();
  EqualizerManager store(presets_, documents_);
  // The store could not read "mine", so saving its own list here would wipe that preset out. The
  // add must leave the file alone.
  store.addUserInfoManager(OvEqualizerSettings(), "new");
  testing::internal::GetCapturedStderr();
  // Permissions come back before the comparison, because readText would otherwise return an empty
  // string.
  fs::permissions(userFile(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readText(userFile()), before);
  EXPECT_TRUE(platform::DamagedFiles::take().empty());
}

TEST_F(EqualizerManagerTest, TemporaryFilesOfAnInterruptedSaveAreRemovedAtStart) {
  // A leftover is a dot, the user file's name, another dot and exactly six characters. The names
  // in the next list each miss one part: eight characters at the end, no extra leading dot, or
  // another file's name.
  const std::vector<std::string> leftovers = {"..UserEqualizer.db.AbC12x", "..UserEqualizer.db.000000"};
  const std::vector<std::string> others = {"..UserEqualizer.db.toolong1", ".UserEqualizer.db.keep", "..Other.db.AbC12x"};
  for (const auto& name : leftovers) std::ofstream(documents_ / name) << "partial";
  for (const auto& name : others) std::ofstream(documents_ / name) << "not ours";
  EqualizerManager store(presets_, documents_);
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(documents_ / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(documents_ / name)) << name;
}

// A missing resource does not stop the store from opening. With no fixed and no user presets there
// are no sections at all, hence 0 and not 1.
TEST_F(EqualizerManagerTest, MissingFixedResourceLeavesSectionZeroEmpty) {
  EqualizerManager store(presets_.parent_path() / "absent.plist", documents_);
  EXPECT_EQ(store.sectionCount(), 0);
  EXPECT_EQ(store.getRowCountInSection(0), 0);
  EXPECT_EQ(store.getSettingsWithIndexPath({0, 0}), nullptr);
}

TEST_F(EqualizerManagerTest, UpdateAndDeleteRewriteTheFileAndIgnoreRowsOutsideTheList) {
  EqualizerManager store(presets_, documents_);
  store.addUserInfoManager(settingsWith(1, 0, {{100, 1}}), "a");
  store.addUserInfoManager(settingsWith(2, 0, {{200, 2}}), "b");
  store.addUserInfoManager(settingsWith(3, 0, {{300, 3}}), "c");

  store.updateUserInfoManager(settingsWith(9, 0, {{900, 9}}, "renamed"), 1);
  // An update replaces the whole entry and does not merge: the key "200" of the old preset is
  // gone.
  EXPECT_EQ(userFileList()[1], Value(Dictionary{{"name", "renamed"}, {"gain", 9.0}, {"revalance", 0.0}, {"900", 9.0}}));
  // The name comes from the settings: none there means no "name" key.
  store.updateUserInfoManager(settingsWith(8, 0, {}), 2);
  EXPECT_FALSE(userFileList()[2].contains("name"));
  EXPECT_EQ(store.getNameWithIndexPath({1, 2}), "");

  const Array before = userFileList();
  // Row 3 is the first one past the three presets. Comparing the complete list before and after
  // also catches a change to some other row.
  for (int64_t row : {3, -1, 100}) {
    store.updateUserInfoManager(settingsWith(0, 0, {}, "x"), row);
    store.deleteUserInfoManager(row);
  }
  EXPECT_EQ(userFileList(), before);
  EXPECT_EQ(store.getRowCountInSection(1), 3);

  store.deleteUserInfoManager(0);
  // Deleting moves later presets up, so "renamed" goes from row 1 to row 0. Row numbers kept from
  // before a delete are stale.
  EXPECT_EQ(store.getNameWithIndexPath({1, 0}), "renamed");
  EXPECT_EQ(EqualizerManager(presets_, documents_).getRowCountInSection(1), 2);
  store.deleteUserInfoManager(0);
  store.deleteUserInfoManager(0);
  // With the last user preset gone the user section disappears again, but the file stays and holds
  // an empty list.
  EXPECT_EQ(store.sectionCount(), 1);
  EXPECT_TRUE(userFileList().empty());
}

TEST_F(EqualizerManagerTest, BandsWithoutAnIntegerFrequencyAreLeftOutOfTheFile) {
  OvEqualizerSettings settings;
  // NaN has no integer form, and 1e12 fits in 64 bits but not in 32, so both are dropped, as is
  // the null entry. The -0.5 loses its fraction and is kept under "0", without a minus sign.
  settings.setBandData({std::make_shared<OvBandParameter>(std::nanf(""), 1.0f, 2.0f),
                        std::make_shared<OvBandParameter>(1e12f, 1.0f, 2.0f),
                        std::make_shared<OvBandParameter>(-0.5f, 2.0f, 2.0f), nullptr});
  const Dictionary preset = EqualizerManager::settingsToDictionary(settings, std::nullopt);
  EXPECT_EQ(preset, (Dictionary{{"gain", 0.0}, {"revalance", 0.0}, {"0", 2.0}}));
}

// Adding still returns the new row when there is nowhere to save, so that result says nothing
// about the disk; writeToFile does, by returning false.
TEST_F(EqualizerManagerTest, WithoutDocumentsPresetsLiveInMemoryOnly) {
  EqualizerManager store(presets_, std::nullopt);
  EXPECT_EQ(store.addUserInfoManager(OvEqualizerSettings(), "kept"), 0);
  EXPECT_EQ(store.getNameWithIndexPath({1, 0}), "kept");
  EXPECT_FALSE(store.writeToFile());
  EXPECT_EQ(store.userFilePath(), std::nullopt);
}

TEST_F(EqualizerManagerTest, FailedSaveIsLoggedOnceKeptInMemoryAndRetriedByTheNextChange) {
  // A regular file where the Documents folder should be: every write fails.
  const fs::path blocked = testsupport::makeTempDir("blocked") / "Documents";
  std::ofstream(blocked) << "not a folder";
  EqualizerManager store(presets_, blocked);

  testing::internal::CaptureStderr();
  // The returned rows 0 and 1 show that the presets are kept although each save fails.
  EXPECT_EQ(store.addUserInfoManager(OvEqualizerSettings(), "a"), 0);
  EXPECT_EQ(store.addUserInfoManager(OvEqualizerSettings(), "b"), 1);
  platform::Error error;
  EXPECT_FALSE(store.writeToFile(&error));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(error.description.empty());
  size_t lines = 0;
  // Counts the log lines by their prefix. Two failed adds and one failed explicit write may give
  // only one; the explicit write reports through its error argument.
  for (size_t at = log.find("EqualizerManager:"); at != std::string::npos; at = log.find("EqualizerManager:", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_EQ(store.getRowCountInSection(1), 2);

  fs::remove(blocked);
  fs::create_directory(blocked);
  store.addUserInfoManager(OvEqualizerSettings(), "c");
  // A save writes the full list, so the one that succeeds brings "a" and "b" to disk along with
  // "c": 3 rows.
  EXPECT_EQ(EqualizerManager(presets_, blocked).getRowCountInSection(1), 3);
}
