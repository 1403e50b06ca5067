/*
 * Checks how the language is picked from the environment or an override, and how a key is looked
 * up in that language's table, with the key itself as the answer when nothing fits. The fixture
 * unsets the locale variables before each test and puts them back afterwards, because they belong
 * to the whole process. Lookup tests set a language first, since the same key gives different text
 * in each.
 */
#include "platform/LocalizedString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace {

using platform::localizedString;
using platform::preferredLanguage;
using platform::setPreferredLanguage;

// The order is shared: saved and the values array in the environment test use the same indexes.
constexpr const char* kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Saves and restores the language environment and the override around each test.
struct LocalizedStringTest : ::testing::Test {
  // An empty optional means the variable was not set, so TearDown removes it instead of setting it
  // to empty text.
  std::optional<std::string> saved[4];
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      // The text is copied before unsetenv, after which the pointer from getenv may no longer be
      // valid.
      if (const char* v = std::getenv(kLocaleVariables[i])) saved[i] = v;
      ::unsetenv(kLocaleVariables[i]);
    }
    setPreferredLanguage("");
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) {
      if (saved[i])
        ::setenv(kLocaleVariables[i], saved[i]->c_str(), 1);
      else
        ::unsetenv(kLocaleVariables[i]);
    }
    setPreferredLanguage("");
  }
};

TEST_F(LocalizedStringTest, LanguageFromTheEnvironment) {
  // A nullptr leaves that variable unset. LC_ALL beats LC_MESSAGES, which beats LANG, and a
  // LANGUAGE list goes before them all: "fr:ja:en" skips fr and gives ja even with LC_ALL at "C".
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang, *expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja"},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "en"},
      {nullptr, nullptr, "ja_JP", "en_US.UTF-8", "ja"},
      {nullptr, "C", "ja_JP", "ja_JP", "en"},
      {nullptr, "ja", nullptr, "en_GB", "ja"},
      {"fr:ja:en", "C", nullptr, nullptr, "ja"},
      {"en_US:ja", nullptr, nullptr, "ja_JP", "en"},
      {"", nullptr, nullptr, "ja_JP.eucJP", "ja"},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
    for (int i = 0; i < 4; ++i) {
      if (values[i])
        ::setenv(kLocaleVariables[i], values[i], 1);
      else
        ::unsetenv(kLocaleVariables[i]);
    }
    // The row is printed on failure, with "-" for nullptr because a null C string must not be
    // streamed.
    EXPECT_EQ(preferredLanguage(), c.expected)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST_F(LocalizedStringTest, OverrideWinsUntilCleared) {
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  setPreferredLanguage("en");
  EXPECT_EQ(preferredLanguage(), "en");
  // The override is cut down to its language just as the environment's values are.
  setPreferredLanguage("ja_JP");
  EXPECT_EQ(preferredLanguage(), "ja");
  setPreferredLanguage("");
  EXPECT_EQ(preferredLanguage(), "ja");
}

TEST_F(LocalizedStringTest, LooksUpTheLanguagesTables) {
  setPreferredLanguage("en");
  EXPECT_EQ(localizedString("IDS_UNKNOWN_ARTIST"), "Unknown Artist");
  EXPECT_EQ(localizedString("IDS_LOCALIZABLE_ID"), "0");
  EXPECT_EQ(localizedString("IDS_GENRE_8", "AudioLibrary"), "Jazz");
  setPreferredLanguage("ja");
  EXPECT_EQ(localizedString("IDS_UNKNOWN_ARTIST"), "不明なアーティスト");
  EXPECT_EQ(localizedString("IDS_LOCALIZABLE_ID"), "1");
  EXPECT_EQ(localizedString("IDS_GENRE_8", "AudioLibrary"), "ジャズ");
}

TEST_F(LocalizedStringTest, MissingKeysAndTablesGiveTheKey) {
  setPreferredLanguage("en");
  EXPECT_EQ(localizedString("IDS_NO_SUCH_KEY"), "IDS_NO_SUCH_KEY");
  // The key exists in the default table, but a named table that is missing does not fall back to
  // it.
  EXPECT_EQ(localizedString("IDS_UNKNOWN_ARTIST", "NoSuchTable"), "IDS_UNKNOWN_ARTIST");
  EXPECT_EQ(localizedString("IDS_GENRE_8"), "IDS_GENRE_8");  // lives in another table
}

TEST_F(LocalizedStringTest, BrokenTableGivesKeysAndKeepsStringEntries) {
  std::filesystem::path resources = testsupport::makeTempDir("resources");
  std::filesystem::create_directories(resources / "strings" / "en");
  { std::ofstream(resources / "strings" / "en" / "Broken.json") << "{ \"IDS_A\": \"A\", "; }
  { std::ofstream(resources / "strings" / "en" / "Mixed.json") << R"({"IDS_A": "A", "IDS_B": 3})"; }
  const char* savedResources = std::getenv("ORVALO_RESOURCES");
  // Kept as a copy because setenv may invalidate the pointer, which afterwards only tells whether
  // the variable was set.
  std::string saved = savedResources ? savedResources : "";
  ::setenv("ORVALO_RESOURCES", resources.c_str(), 1);
  setPreferredLanguage("en");
  // IDS_A stands before the point where the JSON breaks off, yet none of a table that fails to
  // parse is used.
  EXPECT_EQ(localizedString("IDS_A", "Broken"), "IDS_A");
  EXPECT_EQ(localizedString("IDS_A", "Mixed"), "A");
  EXPECT_EQ(localizedString("IDS_B", "Mixed"), "IDS_B");
  if (savedResources)
    ::setenv("ORVALO_RESOURCES", saved.c_str(), 1);
  else
    ::unsetenv("ORVALO_RESOURCES");
}

}  // namespace
