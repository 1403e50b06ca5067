// The DAC model table: lookups by device name over small tables written per test, the table's
// failures, and the table the player ships.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/PropertyList.h"
#include "settings/dac/DACInfo.h"
#include "support/TestSupport.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// All but the last test write a table to a temporary folder, look device names up in it by path
// and compare what the row found answers. The path goes along with every such lookup, so the
// player's own table is read only by the last test, which leaves the path out.
class DACInfoTest : public testing::Test {
 protected:
  // The file name is fixed, so two tables in one test need makeTempDir to give a new folder for
  // each call. The check is EXPECT because ASSERT returns without a value and cannot stand in a
  // function that returns one.
  std::filesystem::path write(const Value& root) {
    const auto path = testsupport::makeTempDir("dac") / "DAC.plist";
    EXPECT_TRUE(platform::PropertyList::writeFile(root, path, platform::PropertyList::Format::Xml));
    return path;
  }
  std::filesystem::path writeRows(std::initializer_list<Dictionary> rows) {
    Array array;
    for (const auto& row : rows) array.emplace_back(row);
    return write(Value(std::move(array)));
  }
  // The "Frequency" of the row found, which the tables below use to tell rows apart.
  std::optional<std::string> found(const std::filesystem::path& table, std::string_view name) {
    // None stands both for no row and for a row without "Frequency", so a table must give that key
    // to the rows it wants told apart.
    auto info = DACInfo::DACInfoWithModelName(name, table);
    return info ? info->frequency() : std::nullopt;
  }
};

// For "VX-C58 USB Audio" both VX-C5 and VX-C58 are prefixes, and the one of six characters beats
// the one of five. "long, later" is expected nowhere, so a later row of equal length must not
// replace the earlier.
TEST_F(DACInfoTest, LongestModelPrefixWinsAndTiesKeepTheFirstRow) {
  const auto shortFirst = writeRows({{{"Model", "VX-C5"}, {"Frequency", "short"}},
                                     {{"Model", "VX-C58"}, {"Frequency", "long"}},
                                     {{"Model", "VX-C58"}, {"Frequency", "long, later"}}});
  // Both orders are needed: a lookup that stopped at the first matching row would pass with this
  // table, but answer "short" for VX-C58 with the other one.
  const auto longFirst = writeRows({{{"Model", "VX-C58"}, {"Frequency", "long"}},
                                    {{"Model", "VX-C5"}, {"Frequency", "short"}},
                                    {{"Model", "VX-C58"}, {"Frequency", "long, later"}}});
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"VX-C58", "long"},               // equal to the longer Model
      {"VX-C58 USB Audio", "long"},     // begins with both
      {"VX-C5", "short"},               // only the shorter one is a prefix
      {"VX-C59", "short"},
      {"VX-C", std::nullopt},           // shorter than every Model
      {"vx-c58", std::nullopt},         // case matters
      {"USB VX-C58", std::nullopt},     // a prefix, not a substring
      {"", std::nullopt},
  };
  for (const auto& table : {shortFirst, longFirst}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(found(table, c.name), c.expected);
    }
  }
}

TEST_F(DACInfoTest, DisplayNameFallsBackOnTheModelWhenEmptyOrMissing) {
  const auto table = writeRows({{{"Model", "VX-A1"}, {"Model2", ""}},
                                {{"Model", "VX-A2"}},
                                {{"Model", "VX-A3"}, {"Model2", "VX-B92"}}});
  EXPECT_EQ(DACInfo::DACInfoWithModelName("VX-A1", table)->modelName2(), "VX-A1");
  EXPECT_EQ(DACInfo::DACInfoWithModelName("VX-A2", table)->modelName2(), "VX-A2");
  const auto relabelled = DACInfo::DACInfoWithModelName("VX-A3", table);
  EXPECT_EQ(relabelled->modelName2(), "VX-B92");
  EXPECT_EQ(relabelled->modelName(), "VX-A3");
  // Keys the row lacks read as none.
  EXPECT_EQ(relabelled->SN(), std::nullopt);
  EXPECT_EQ(relabelled->versionURL(), std::nullopt);
}

// Every key holds a different text, so a getter that reads its neighbour's key is caught.
TEST_F(DACInfoTest, EveryFieldReadsItsOwnKey) {
  const auto table = writeRows({{{"Model", "M"},
                                 {"Model2", "M2"},
                                 {"Frequency", "f"},
                                 {"SN", "s"},
                                 {"Format", "fmt"},
                                 {"Distorition", "d"},
                                 {"Bit", "b"},
                                 {"Sampling", "r"},
                                 {"Image", "img"},
                                 {"VersionURL", "M/version.json"}}});
  const auto info = DACInfo::DACInfoWithModelName("M", table);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->modelName(), "M");
  EXPECT_EQ(info->modelName2(), "M2");
  EXPECT_EQ(info->frequency(), "f");
  EXPECT_EQ(info->SN(), "s");
  EXPECT_EQ(info->format(), "fmt");
  // The key and the getter share this spelling. Changing it on one side alone would make the field
  // read as none.
  EXPECT_EQ(info->distorition(), "d");
  EXPECT_EQ(info->bit(), "b");
  EXPECT_EQ(info->samplingrate(), "r");
  EXPECT_EQ(info->image(), "img");
  EXPECT_EQ(info->versionURL(), "M/version.json");
  // The record is its row: a new row changes every answer.
  info->setInfo({{"Model", "N"}});
  // The new row has no "Model2" or "Frequency": the display name falls back on "N" and the
  // frequency is none, so nothing of the old row is kept or merged in.
  EXPECT_EQ(info->modelName2(), "N");
  EXPECT_EQ(info->frequency(), std::nullopt);
}

TEST_F(DACInfoTest, MalformedRowsAreLeftOutByNameAndTheRestStillServe) {
  const auto table = write(Value(Array{
      Value("VX-C58"),                                             // not a dictionary
      Value(Dictionary{{"Model", "VX-C58"}, {"SN", 110}}),         // a number where text belongs
      Value(Dictionary{{"Model", ""}, {"Frequency", "empty"}}),    // would match every name
      Value(Dictionary{{"Frequency", "no model"}}),
      Value(Dictionary{{"Model", "VX-C5"}, {"Frequency", "good"}}),
  }));
  platform::Error error;
  const auto read = DACInfo::readTable(table, &error);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->rows.size(), 1u);
  // Rows are numbered from zero by their place in the file, rejected ones counted, and reported in
  // that order.
  EXPECT_EQ(read->rejectedRows, (std::vector<std::string>{"row 0: not a dictionary", "row 1: \"SN\" is not a string",
                                                          "row 2: no \"Model\"", "row 3: no \"Model\""}));
  // Row 1 is dropped whole for its number, though its Model is the exact match, so the name falls
  // to the shorter prefix VX-C5.
  EXPECT_EQ(found(table, "VX-C58"), "good");
  EXPECT_EQ(found(table, "Other"), std::nullopt);
}

TEST_F(DACInfoTest, AMissingOrUnreadableTableAnswersNoneForEveryName) {
  const auto dir = testsupport::makeTempDir("broken");
  // The temporary stream is closed at the end of this statement, so its text is written out before
  // the cases read the file.
  std::ofstream(dir / "garbage.plist") << "<plist><array><dict><key>Model";
  struct Case {
    const char* what;
    std::filesystem::path path;
    long code;
  } cases[] = {
      {"missing", dir / "none.plist", DACInfo::kErrorUnreadable},
      {"truncated", dir / "garbage.plist", DACInfo::kErrorUnreadable},
      {"a dictionary root", write(Value(Dictionary{{"Model", "VX-C58"}})), DACInfo::kErrorNotATable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Error error;
    EXPECT_FALSE(DACInfo::readTable(c.path, &error).has_value());
    EXPECT_EQ(error.domain, DACInfo::kErrorDomain);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(DACInfo::DACInfoWithModelName("VX-C58", c.path), nullptr);
  }
}

TEST_F(DACInfoTest, EachLookupReadsTheFileAgain) {
  const auto table = writeRows({{{"Model", "VX-C58"}, {"Frequency", "first"}}});
  EXPECT_EQ(found(table, "VX-C58"), "first");
  // Rewritten as a binary list under the same path: the second lookup has to see the new content
  // and recognise the format by itself, since it is given only the path.
  ASSERT_TRUE(platform::PropertyList::writeFile(Value(Array{Value(Dictionary{{"Model", "VX-C58"}, {"Frequency", "second"}})}),
                                                table, platform::PropertyList::Format::Binary));
  EXPECT_EQ(found(table, "VX-C58"), "second");
  std::filesystem::remove(table);
  EXPECT_EQ(found(table, "VX-C58"), std::nullopt);
}

TEST_F(DACInfoTest, ShippedTableIsWellFormedAndNamesTheModelsOthersCompareWith) {
  platform::Error error;
  const auto table = DACInfo::readTable(DACInfo::tablePath(), &error);
  ASSERT_TRUE(table.has_value()) << error.description;
  EXPECT_TRUE(table->rejectedRows.empty());
  std::set<std::string> models, displayNames;
  for (const auto& row : table->rows) {
    DACInfo info(row);
    // Both optionals hold a value here: readTable leaves out rows without a Model, and
    // modelName2() falls back on it.
    models.insert(*info.modelName());
    displayNames.insert(*info.modelName2());
  }
  // These are compared with Model itself, the pair further down only with the display name, so
  // that pair may be the Model2 of a row with another Model.
  for (const char* model : {DACInfo::kModelVXT47, DACInfo::kModelVXC58, DACInfo::kModelVXK84}) {
    EXPECT_TRUE(models.count(model)) << model;
    // Each finds its own row by the name a device reports.
    const auto info = DACInfo::DACInfoWithModelName(model);
    ASSERT_NE(info, nullptr) << model;
    EXPECT_EQ(info->modelName(), model);
  }
  for (const char* model : {DACInfo::kModelVXB92, DACInfo::kModelVXB73}) EXPECT_TRUE(displayNames.count(model)) << model;
  // The two models whose firmware is checked name their version file.
  for (const char* model : {DACInfo::kModelVXC58, DACInfo::kModelVXK84}) {
    // The lookup cannot be null here: both models were checked in the loop above, where a failed
    // ASSERT_NE would have ended the test.
    const auto version = DACInfo::DACInfoWithModelName(model)->versionURL();
    ASSERT_TRUE(version.has_value()) << model;
    EXPECT_FALSE(version->empty()) << model;
  }
}

}  // namespace
