// Checks the shipped string tables against the code: every "IDS_" key the sources use exists
// in the English and the Japanese tables, both languages have the same keys per table, and a
// text's printf-style placeholders agree between the languages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Table = std::map<std::string, std::string>;

const fs::path kSource = testsupport::sourceDir();
const char* kLanguages[] = {"en", "ja"};

std::map<std::string, Table> loadLanguage(const std::string& language) {
  std::map<std::string, Table> tables;
  for (const auto& entry : fs::directory_iterator(kSource / "resources" / "strings" / language)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    EXPECT_TRUE(json.is_object()) << entry.path();
    Table& table = tables[entry.path().stem().string()];
    for (const auto& [key, text] : json.items()) {
      EXPECT_TRUE(text.is_string()) << entry.path() << " " << key;
      if (text.is_string()) table[key] = text.get<std::string>();
    }
  }
  return tables;
}

bool isKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The keys of the "IDS_..." string literals of every source. Scanned by hand: std::regex over
// the whole tree took sixteen seconds in the unoptimised test build.
std::set<std::string> keysUsedInSources() {
  static const std::string kOpen = "\"IDS_";
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h" && ext != ".hpp") continue;
    const std::string text = testsupport::readFile(entry.path());
    for (size_t at = text.find(kOpen); at != std::string::npos;) {
      size_t end = at + kOpen.size();
      while (end < text.size() && isKeyCharacter(text[end])) ++end;
      if (end == at + kOpen.size() || end == text.size() || text[end] != '"') {
        at = text.find(kOpen, at + 1);
        continue;
      }
      // A literal ending in "_" is the prefix of keys built at run time (see BuiltKeysExist).
      if (text[end - 1] != '_') keys.insert(text.substr(at + 1, end - at - 1));
      at = text.find(kOpen, end + 1);
    }
  }
  return keys;
}

// The placeholders of a text as (argument position, conversion), sorted by position, so that a
// translation may reorder positional arguments ("%2$@ ... %1$@") but not change them.
std::vector<std::pair<int, std::string>> placeholders(const std::string& text) {
  static const std::regex format(
      R"re(%(?:(\d+)\$)?[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(hh|h|ll|l|q|L|z|t|j)?([@dDiuUxXoOfFeEgGcCsSpaA%]))re");
  std::vector<std::pair<int, std::string>> out;
  int next = 1;
  for (std::sregex_iterator it(text.begin(), text.end(), format), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[3] == "%") continue;
    int position = m[1].matched ? std::stoi(m[1]) : next++;
    out.emplace_back(position, m[2].str() + m[3].str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool isPluralVariant(const std::string& key) { return key.find('#') != std::string::npos; }

TEST(StringTablesTest, PlaceholderParsing) {
  using P = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(placeholders("%d songs, 100%%"), (P{{1, "d"}}));
  EXPECT_EQ(placeholders("%1$@ by %2$@"), (P{{1, "@"}, {2, "@"}}));
  EXPECT_EQ(placeholders("%2$@ の %1$@"), (P{{1, "@"}, {2, "@"}}));
  EXPECT_EQ(placeholders("%lu of %s, %.1f"), (P{{1, "lu"}, {2, "s"}, {3, "f"}}));
  EXPECT_NE(placeholders("%d"), placeholders("%@"));
}

TEST(StringTablesTest, EveryKeyInTheCodeExistsInBothLanguages) {
  std::set<std::string> used = keysUsedInSources();
  for (const char* language : kLanguages) {
    std::set<std::string> known;
    for (const auto& [name, table] : loadLanguage(language))
      for (const auto& [key, text] : table) known.insert(key);
    for (const std::string& key : used) EXPECT_TRUE(known.count(key)) << language << ": " << key;
  }
}

TEST(StringTablesTest, LanguagesHaveTheSameTablesKeysAndPlaceholders) {
  auto en = loadLanguage("en");
  auto ja = loadLanguage("ja");
  ASSERT_FALSE(en.empty());
  for (const auto& [name, table] : en) {
    ASSERT_TRUE(ja.count(name)) << "ja lacks the table " << name;
    const Table& other = ja.at(name);
    for (const auto& [key, text] : table) {
      if (isPluralVariant(key)) continue;
      auto it = other.find(key);
      if (it == other.end()) {
        ADD_FAILURE() << name << ": ja lacks " << key;
        continue;
      }
      EXPECT_FALSE(text.empty()) << name << " en " << key;
      EXPECT_FALSE(it->second.empty()) << name << " ja " << key;
      EXPECT_EQ(placeholders(text), placeholders(it->second)) << name << ": " << key;
    }
    for (const auto& [key, text] : other) {
      if (!isPluralVariant(key)) {
        EXPECT_TRUE(table.count(key)) << name << ": en lacks " << key;
      }
    }
  }
  for (const auto& [name, table] : ja) EXPECT_TRUE(en.count(name)) << "en lacks the table " << name;
}

// What a user reads names nothing of the developer's world: no README to go and read, no
// environment variable, no setting's internal name. The privacy page is read in the program too.
TEST(StringTablesTest, UserTextsNameNothingOfTheDevelopersWorld) {
  const std::regex developers(R"(README|\$[A-Z_{]|ORVALO_|XDG_)");
  for (const char* language : kLanguages)
    for (const auto& [name, table] : loadLanguage(language))
      for (const auto& [key, text] : table)
        EXPECT_FALSE(std::regex_search(text, developers)) << language << " " << name << " " << key << ": " << text;
  std::ifstream privacy(kSource / "resources" / "PrivacyPolicy.txt");
  const std::string page((std::istreambuf_iterator<char>(privacy)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(page.empty());
  EXPECT_FALSE(std::regex_search(page, developers)) << page;
}

// Plural forms ("KEY#one", "KEY#one,other") are a language's own: only languages whose grammar
// needs them have them, but each stands for a key both languages have and takes its placeholders.
TEST(StringTablesTest, PluralFormsVaryAKeyOfTheirTable) {
  for (const char* language : kLanguages) {
    for (const auto& [name, table] : loadLanguage(language)) {
      for (const auto& [key, text] : table) {
        if (!isPluralVariant(key)) continue;
        const std::string base = key.substr(0, key.find('#'));
        auto it = table.find(base);
        if (it == table.end()) {
          ADD_FAILURE() << language << " " << name << ": " << key << " varies no key of its table";
          continue;
        }
        EXPECT_FALSE(text.empty()) << language << " " << name << " " << key;
        EXPECT_EQ(placeholders(text), placeholders(it->second)) << language << " " << name << ": " << key;
      }
    }
  }
}

// Keys the code builds at run time rather than spells out.
TEST(StringTablesTest, BuiltKeysExist) {
  for (const char* language : kLanguages) {
    auto tables = loadLanguage(language);
    // Genre names by ID3v1 genre number.
    for (int i = 0; i <= 147; ++i)
      EXPECT_TRUE(tables["AudioLibrary"].count("IDS_GENRE_" + std::to_string(i)))
          << language << " IDS_GENRE_" << i;
  }
  // The play balance choices, as many as the table says.
  for (const char* language : kLanguages) {
    auto table = loadLanguage(language)["Localizable"];
    const int count = std::stoi(table["IDS_LBL_PCMPLAYBALANCE_ITEM_COUNT"].empty() ? "0" : table["IDS_LBL_PCMPLAYBALANCE_ITEM_COUNT"]);
    EXPECT_GE(count, 1) << language;
    for (int i = 0; i < count; ++i)
      for (const char* part : {"_TITLE", "_EXPLAIN"}) {
        const std::string key = "IDS_LBL_PCMPLAYBALANCE_ITEM" + std::to_string(i) + part;
        EXPECT_TRUE(table.count(key)) << language << " " << key;
      }
  }
  // The table identifier the section index reads: 1 is the Japanese table.
  EXPECT_EQ(loadLanguage("en")["Localizable"]["IDS_LOCALIZABLE_ID"], "0");
  EXPECT_EQ(loadLanguage("ja")["Localizable"]["IDS_LOCALIZABLE_ID"], "1");
}

}  // namespace
