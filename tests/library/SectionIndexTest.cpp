/*
 * Checks how names become initials, how initials are grouped into titled sections, and how section
 * counts become row ranges. The first tests call the static helpers of AudioManagerRoot directly;
 * the later ones add songs to a database and compare whole lists under different languages. The
 * language and the resources folder are settings of the whole process, so scope objects change
 * them and must outlive the selects they are meant for. Rows are stored before a test picks its
 * language, which lets the same rows be listed under several string tables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LibraryTestSupport.h"
#include "library/db/AudioManagerRoot.h"
#include "library/db/BaseDBItem.h"
#include "library/util/OVUtility.h"
#include "support/TestSupport.h"
#include "platform/LocalizedString.h"

using librarytest::LibraryDatabaseTest;

namespace {

// Holds a language for one block. Being a destructor, the reset also runs when a failed ASSERT
// leaves the test early.
class LanguageScope {
 public:
  explicit LanguageScope(const char* language) { platform::setPreferredLanguage(language); }
  ~LanguageScope() { platform::setPreferredLanguage(""); }
};

}  // namespace

// The long-vowel mark turns half-width (ｰ) like the other katakana and files under "#".
TEST(SectionInitialTest, FirstCharacterHiraganaUpperCaseHalfWidth) {
  struct Case {
    const char* name;
    const char* initial;
  };
  // Small and voiced kana keep their own form here: "ッツ" gives "っ", not "つ" or "た". Gathering them
  // under a row title is a later step, done by the section clauses. An empty name gives an empty
  // initial.
  const Case cases[] = {
      {"アイドル", "あ"},   {"あいうえお", "あ"}, {"ヴォーカル", "ゔ"},
      {"ｱｲｳ", "あ"},       {"ガガ", "が"},       {"ッツ", "っ"},
      {"ぁぃ", "ぁ"},       {"ャ", "ゃ"},         {"ぱぴぷ", "ぱ"},
      {"ａｂｃ", "A"},      {"abc", "A"},         {"Ｚｅｄ", "Z"},
      {"１９８４", "1"},    {"9 Lives", "9"},     {"ーー", "ｰ"},
      {"漢字", "漢"},       {"!Bang", "!"},       {"", ""},
      {"é", "É"},           {"\U0001F600 smile", "\U0001F600"}, {"Ørsted", "Ø"}, {"Łódź", "Ł"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AudioManagerRoot::sectionInitialOf(c.name), c.initial) << c.name;
  // Steps 2-4 on a whole text.
  EXPECT_EQ(AudioManagerRoot::stringToSectionHeaderString("カタカナｂ１"), "かたかなB1");
}

TEST(SectionClausesTest, JapaneseTableAddsTheKanaRows) {
  {
    LanguageScope ja("ja");
    const auto items = AudioManagerRoot::audioTitleSectionQueryArray();
    ASSERT_EQ(items.size(), 5u);
    // The positions matter as well as the texts, since the clauses stand in the order in which the
    // sections are listed: Latin before digits.
    EXPECT_EQ(items[2], "initial_key between 'A' and 'Z'");
    EXPECT_EQ(items[3], "initial_key between '0' and '9'");
    // Each clause is turned back into its section title and the titles are joined, so one
    // comparison checks both the titles and their order. を and ん have rows of their own after わ.
    std::string titles;
    for (const auto& row : AudioManagerRoot::audioTitleSectionJPQueryArray())
      titles += AudioManagerRoot::sectionTitleFromWhereItem(row);
    EXPECT_EQ(titles, "あかさたなはまやらわをん");
    // The kana range is excluded here as well, or a kana name would be listed both in its row and
    // under the leftover section.
    EXPECT_EQ(AudioManagerRoot::audioTItlesSectionOtherQuery(),
              "initial_key not between 'ぁ' and 'ン' AND initial_key not between '0' and '9' AND "
              "initial_key not between 'A' and 'Z'");
  }
  {
    LanguageScope en("en");
    EXPECT_EQ(AudioManagerRoot::audioTitleSectionQueryArray(),
              (std::vector<std::string>{
                  "initial_key between 'A' and 'Z'", "initial_key between '0' and '9'",
                  "initial_key not between '0' and '9' AND initial_key not between 'A' and 'Z'"}));
    EXPECT_TRUE(AudioManagerRoot::audioTitleSectionJPQueryArray().empty());
  }
}

// A range starts where the counts before it end. Counts 2, 0, 3, 1 give starts 0, 2, 2, 5; the
// empty entry is dropped, and "か" still starts at 2.
TEST(SectionRowsTest, ZeroCountsAreSkippedWithoutShiftingTheRanges) {
  DatabaseRows rows = {std::make_shared<SectionItemData>("a", 2),
                       std::make_shared<SectionItemData>("b", 0),
                       std::make_shared<SectionItemData>("か", 3),
                       std::make_shared<SectionItemData>("#", 1)};
  const auto sections = AudioManagerRoot::exchangeSectionArrayToSectionData(rows);
  ASSERT_TRUE(sections.has_value());
  ASSERT_EQ(sections->size(), 3u);
  // The key "a" comes out as the title "A", so titles are upper-cased on the way.
  EXPECT_EQ((*sections)[0]->title(), "A");
  EXPECT_EQ((*sections)[0]->range(), (MediaQueryRange{0, 2}));
  EXPECT_EQ((*sections)[1]->title(), "か");
  EXPECT_EQ((*sections)[1]->range(), (MediaQueryRange{2, 3}));
  EXPECT_EQ((*sections)[2]->range(), (MediaQueryRange{5, 1}));

  // The way back makes one entry per section and takes its count from the range length. The zero
  // entry was dropped earlier and does not return, so three entries are left of four.
  const auto back = AudioManagerRoot::exchangeSectionDataToSectionArray(*sections);
  ASSERT_EQ(back.size(), 3u);
  auto last = std::dynamic_pointer_cast<SectionItemData>(back[2]);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->key, "#");
  EXPECT_EQ(last->count, 1);

  // One row of another type makes the whole conversion fail; the good rows before it are not
  // returned as a partial result.
  rows.push_back(std::make_shared<BaseDBItem>());
  EXPECT_FALSE(AudioManagerRoot::exchangeSectionArrayToSectionData(rows).has_value());
}

// One genre per name, each with a song, listed under both string tables.
class SectionedListTest : public LibraryDatabaseTest {
 protected:
  // Sixteen names: eight start with kana, five with Latin letters or digits of either width plus
  // case variants, and the rest with a kanji or the long-vowel mark. The counter keeps the paths
  // distinct.
  void SetUp() override {
    LibraryDatabaseTest::SetUp();
    int n = 0;
    for (const char* genre : {"アニソン", "ヴィジュアル", "かようきょく", "ガガ", "っぽい", "ャ",
                              "ゐ", "Jazz", "jpop", "ｊａｚｚ", "Bossa", "80s", "１９", "ー",
                              "演歌", "あ"})
      // Appended, not "/" + ...: GCC 12 sees an overlapping copy in that which cannot happen (its bug 105651).
      addSong({.path = std::string("/").append(std::to_string(n++)).append(".flac"), .title = genre, .genre = genre});
  }
};

TEST_F(SectionedListTest, JapaneseTableFilesKanaUnderTheirRows) {
  LanguageScope ja("ja");
  const auto result = genres->selectGenreDataWithFilter({});
  EXPECT_EQ(librarytest::rowNames(result),
            (std::vector<std::string>{"あ", "アニソン", "ヴィジュアル", "かようきょく", "ガガ",
                                      "っぽい", "ャ", "ゐ", "Bossa", "Jazz", "jpop", "ｊａｚｚ",
                                      "１９", "80s", "演歌", "ー"}));
  // The ranges add up to the sixteen rows. "ヴィジュアル" files under "あ", "っぽい" under "た" and "ゐ" under
  // "わ", while the long-vowel mark and the kanji share "#".
  EXPECT_EQ(librarytest::describeSections(result),
            (std::vector<std::string>{"あ [0, 3]", "か [3, 2]", "た [5, 1]", "や [6, 1]",
                                      "わ [7, 1]", "B [8, 1]", "J [9, 3]", "1 [12, 1]",
                                      "8 [13, 1]", "# [14, 2]"}));
  librarytest::expectSectionsTileRows(result);
}

TEST_F(SectionedListTest, OtherTablesFileKanaUnderHash) {
  LanguageScope en("en");
  const auto result = genres->selectGenreDataWithFilter({});
  // Without kana rows, the eight kana names join the kanji and the long-vowel mark, so "#" holds
  // ten rows from position 6.
  EXPECT_EQ(librarytest::describeSections(result),
            (std::vector<std::string>{"B [0, 1]", "J [1, 3]", "1 [4, 1]", "8 [5, 1]",
                                      "# [6, 10]"}));
  const auto names = librarytest::rowNames(result);
  // Only the six names before "#" are compared; the order inside "#" is left open here.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"Bossa", "Jazz", "jpop", "ｊａｚｚ", "１９", "80s"}));
  librarytest::expectSectionsTileRows(result);
}

// Accented and other letters outside A to Z are filed under "#" in every language, and their
// stored initial is the letter itself.
TEST_F(LibraryDatabaseTest, LettersOutsideTheLatinRowsFileUnderHash) {
  // "Elan" and "Ozone" are the controls: an accent-stripping lookup would put "Émile" beside the
  // one and "Øresund" beside the other.
  for (const char* name : {"Émile", "Øresund", "Łukasz", "Elan", "Ozone"})
    addSong({.path = std::string("/").append(name).append(".flac"), .title = name, .genre = name});
  for (const char* language : {"en", "fr", "ja"}) {
    LanguageScope scope(language);
    const auto result = genres->selectGenreDataWithFilter({});
    const auto sections = librarytest::describeSections(result);
    // The size has to be asserted first, because stepping back three from the end of a shorter
    // vector is undefined.
    ASSERT_GE(sections.size(), 3u) << language;
    EXPECT_EQ(std::vector<std::string>(sections.end() - 3, sections.end()),
              (std::vector<std::string>{"E [0, 1]", "O [1, 1]", "# [2, 3]"})) << language;
  }
  EXPECT_EQ(query("SELECT initial_key FROM tblGenre WHERE name = 'Émile'"),
            (std::vector<std::vector<std::string>>{{"É"}}));
  EXPECT_EQ(query("SELECT title_initial_key FROM tblSong WHERE title = 'Łukasz'"),
            (std::vector<std::vector<std::string>>{{"Ł"}}));
}

// Runs the same range checks over four managers, whose rows share the base type BaseDBItem, so one
// cast serves them all.
TEST_F(SectionedListTest, EveryNameListIsSectionedFromItsRows) {
  for (const char* language : {"ja", "en"}) {
    LanguageScope scope(language);
    for (const auto& result :
         {artists->selectArtistDataWithFilter({}), albumArtists->selectArtistDataWithFilter({}),
          genres->selectGenreDataWithFilter({}), composers->selectComposerDataWithFilter({})}) {
      librarytest::expectSectionsTileRows(result);
      // Each section's rows carry initials that file under its title.
      for (const auto& section : result.audioManagerDataSection)
        for (uint64_t i = 0; i < section->range().length; ++i) {
          auto row = std::dynamic_pointer_cast<BaseDBItem>(
              result.audioManagerData[section->range().location + i]);
          ASSERT_TRUE(row);
          // The size is in bytes, so this picks the ASCII titles; a kana title takes three bytes
          // in UTF-8 and gathers several initials. "#" is left out for the same reason: its rows
          // keep their own initials.
          if (section->title().size() == 1 && section->title() != "#") {
            EXPECT_EQ(row->initial_key, section->title()) << language << " " << row->name;
          }
        }
    }
  }
}

namespace {

// Points the resources folder at a string table whose "IDS_LOCALIZABLE_ID" is `number`.
class StringTableScope {
 public:
  // The table is written under the "en" folder, so the language chosen below has to be "en" too.
  // makeTempDir and testHome must agree on where `folder` lies.
  StringTableScope(const std::string& folder, const std::string& number) {
    const auto dir = testsupport::makeTempDir(folder) / "strings" / "en";
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the table is complete
    // on disk before anything can read it.
    std::ofstream(dir / "Localizable.json") << "{\"IDS_LOCALIZABLE_ID\": \"" << number << "\"}";
    ::setenv("ORVALO_RESOURCES", (testsupport::testHome() / folder).c_str(), 1);
    platform::setPreferredLanguage("en");
  }
  // The variable would otherwise keep pointing later tests in this process at the temporary table.
  ~StringTableScope() {
    ::unsetenv("ORVALO_RESOURCES");
    platform::setPreferredLanguage("");
  }
};

}  // namespace

TEST(SectionClausesTest, LocalizeReadsTheLeadingNumberOfTheTable) {
  // Parsing skips leading blanks, accepts a sign and stops at the first other character, so " 12x"
  // gives 12; a text with no number gives 0.
  const std::pair<const char*, int64_t> cases[] = {{"2", 2}, {" 12x", 12}, {"abc", 0}, {"-3", -3}};
  int n = 0;
  for (const auto& [text, number] : cases) {
    // Each case gets a folder of its own, "strings0" to "strings3", so no case can read the table
    // of the one before.
    StringTableScope table("strings" + std::to_string(n++), text);
    EXPECT_EQ(OVUtility::localize(), number) << text;
  }
}

// With a table number that has no section clauses, the lists return no rows at all, rather than
// rows without sections.
TEST_F(SectionedListTest, UnknownStringTableGivesEmptyLists) {
  StringTableScope table("table7", "7");
  EXPECT_TRUE(AudioManagerRoot::audioTitleSectionQueryArray().empty());
  EXPECT_FALSE(AudioManagerRoot::audioTItlesSectionOtherQuery().has_value());
  for (const auto& result :
       {artists->selectArtistDataWithFilter({}), albumArtists->selectArtistDataWithFilter({}),
        genres->selectGenreDataWithFilter({}), composers->selectComposerDataWithFilter({})}) {
    EXPECT_TRUE(result.audioManagerData.empty());
    EXPECT_TRUE(result.audioManagerDataSection.empty());
  }
}
