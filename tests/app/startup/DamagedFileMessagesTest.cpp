/*
 * Checks which notice the user gets for a file found damaged at start and set aside, and that the
 * words exist in English and Japanese. The tests hand messageFor the original path, the set-aside
 * path and sometimes a dictionary of carry-over results, then compare the key and arguments it
 * returns. The texts behind the keys are looked up separately through localizedString, after the
 * preferred language is set, and their "%@" places are counted against the arguments. That
 * language outlives each loop, so every test sets it once more at its end.
 */
#include "app/startup/DamagedFileMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/db/DatabaseManager.h"
#include "platform/LocalizedString.h"

namespace {

TEST(DamagedFileMessagesTest, LibrariesAreToldAsRebuiltOtherFilesAsStartedAnew) {
  struct Case {
    const char* original;
    const char* setAside;
    const char* key;
  };
  // The folder plays no part in the expected key: both .ovmedia.db rows get the library message,
  // and "data" and "LastPlayedList.plist" share one key. The carry-over record's name begins with
  // the library's whole name, so a match on the beginning alone would pick the wrong message.
  const Case cases[] = {
      {"/h/Documents/.ovmedia.db", "/h/Documents/.ovmedia.db.damaged-20260304-120509", DamagedFileMessages::kLibraryMessageKey},
      {"/h/MusicLibrary/.ovmedia.db", "/h/MusicLibrary/.ovmedia.db.damaged-20260304-120509", DamagedFileMessages::kLibraryMessageKey},
      {"/h/Documents/.UserEqualizer.db", "/h/Documents/.UserEqualizer.db.damaged-20260304-120509", DamagedFileMessages::kFileMessageKey},
      {"/h/Documents/.ovquick.db", "/h/Documents/.ovquick.db.damaged-20260304-120509", DamagedFileMessages::kQuickFunctionMessageKey},
      {"/h/Documents/data", "/h/Documents/data.damaged-20260304-120509", DamagedFileMessages::kLastPlayedMessageKey},
      {"/h/LastPlayedList.plist", "/h/LastPlayedList.plist.damaged-20260304-120509", DamagedFileMessages::kLastPlayedMessageKey},
      {"/h/Preferences.plist", "/h/Preferences.plist.damaged-20260304-120509", DamagedFileMessages::kPreferencesMessageKey},
      // The library's carry-over record, which is no library.
      {"/h/Documents/.ovmedia.db.carry-over", "/h/Documents/.ovmedia.db.carry-over.damaged-20260304-120509",
       DamagedFileMessages::kCarryOverRecordMessageKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    const DamagedFileMessage message = DamagedFileMessages::messageFor({c.original, c.setAside});
    EXPECT_EQ(message.messageKey, c.key);
    // The arguments are bare file names, damaged one first and kept one second: for
    // "/h/Documents/data" they are "data" and "data.damaged-20260304-120509".
    EXPECT_EQ(message.arguments, (std::vector<std::string>{std::filesystem::path(c.original).filename(), std::filesystem::path(c.setAside).filename()}));
  }
  // Both languages have the words, each with the two places for the names.
  for (const char* language : {"en", "ja"}) {
    platform::setPreferredLanguage(language);
    for (const char* key : {DamagedFileMessages::kTitleKey, DamagedFileMessages::kLibraryMessageKey,
                            DamagedFileMessages::kFileMessageKey, DamagedFileMessages::kQuickFunctionMessageKey,
                            DamagedFileMessages::kLastPlayedMessageKey, DamagedFileMessages::kPreferencesMessageKey,
                            DamagedFileMessages::kCarryOverRecordMessageKey}) {
      const std::string text = platform::localizedString(key);
      // A key that comes back unchanged counts as a missing translation.
      EXPECT_NE(text, key) << language;
      // This compares pointers, which works because the list's first element is this same
      // constant. The title is exempt from the two places for names.
      if (key != DamagedFileMessages::kTitleKey) {
        const size_t first = text.find("%@");
        EXPECT_TRUE(first != std::string::npos && text.find("%@", first + 1) != std::string::npos) << text;
      }
    }
  }
  // The checks above are EXPECT, not ASSERT, so a failed one still lets the test get here and "ja"
  // is not left set for later tests.
  platform::setPreferredLanguage("");
}

// Preferences that could not be read are told with the file's name alone.
TEST(DamagedFileMessagesTest, UnreadablePreferencesHaveTheirOwnWordsInBothLanguages) {
  for (const char* language : {"en", "ja"}) {
    platform::setPreferredLanguage(language);
    const std::string title = platform::localizedString(DamagedFileMessages::kUnreadablePreferencesTitleKey);
    const std::string text = platform::localizedString(DamagedFileMessages::kUnreadablePreferencesMessageKey);
    EXPECT_NE(title, DamagedFileMessages::kUnreadablePreferencesTitleKey) << language;
    const size_t first = text.find("%@");
    // Exactly one place: the first search must find one and the second, starting just after it,
    // must not.
    EXPECT_TRUE(first != std::string::npos && text.find("%@", first + 1) == std::string::npos) << text;
  }
  platform::setPreferredLanguage("");
}

// The library's notice says what its carry-over wrote, and only that: a carry-over that failed
// never tells of anything carried over.
TEST(DamagedFileMessagesTest, TheLibrarysNoticeTellsWhatWasCarriedOverAndOnlyThat) {
  using DM = DatabaseManager;
  // The parameter types fix what the dictionary holds: bool for the two flags, int64_t for the
  // three counts.
  auto info = [](bool carried, bool later, int64_t playlists, int64_t members, int64_t favorites) {
    return platform::Dictionary{{DM::kCarriedKey, carried},
                                {DM::kCarriedLaterKey, later},
                                {DM::kCarriedPlaylistsKey, playlists},
                                {DM::kCarriedMembersKey, members},
                                {DM::kCarriedFavoritesKey, favorites}};
  };
  struct Case {
    const char* what;
    platform::Dictionary userInfo;
    const char* key;
    std::vector<std::string> arguments;
  };
  const std::string name = ".ovmedia.db", kept = ".ovmedia.db.damaged-20260304-120509";
  // The flags choose the message and the counts can change it. Carried with 41, 16005 and 97 gives
  // both names and the counts as plain digits, but carried with three zeros falls back to the
  // ordinary library message. At a later start the original's name drops out, leaving the kept
  // file's name first.
  const Case cases[] = {
      {"carried", info(true, false, 41, 16005, 97), DamagedFileMessages::kLibraryCarriedMessageKey,
       {name, kept, "41", "16005", "97"}},
      {"nothing read", info(true, false, 0, 0, 0), DamagedFileMessages::kLibraryMessageKey, {name, kept}},
      {"no carry-over told", {}, DamagedFileMessages::kLibraryMessageKey, {name, kept}},
      {"failed", info(false, false, 0, 0, 0), DamagedFileMessages::kLibraryNotCarriedMessageKey, {name, kept}},
      {"carried at a later start", info(true, true, 41, 16005, 97), DamagedFileMessages::kLibraryCarriedLaterMessageKey,
       {kept, "41", "16005", "97"}},
      {"failed again at a later start", info(false, true, 0, 0, 0),
       DamagedFileMessages::kLibraryNotCarriedLaterMessageKey, {kept}},
      {"the kept file no longer reads", platform::Dictionary{{DM::kCarryUnreadableKey, true}},
       DamagedFileMessages::kLibraryUnreadableMessageKey, {kept}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DamagedFileMessage message = DamagedFileMessages::messageFor({"/h/Documents/" + name, "/h/Documents/" + kept, c.userInfo});
    EXPECT_EQ(message.messageKey, c.key);
    EXPECT_EQ(message.arguments, c.arguments);
  }
  // Each text has a place for each argument; only those of a carry-over that wrote speak of
  // anything carried over.
  struct Text {
    const char* key;
    size_t places;
    bool tellsCarried;
  };
  // Places equal the arguments expected above: two names and three counts make 5, one name and
  // three counts make 4.
  const Text texts[] = {{DamagedFileMessages::kLibraryMessageKey, 2, false},
                        {DamagedFileMessages::kLibraryCarriedMessageKey, 5, true},
                        {DamagedFileMessages::kLibraryNotCarriedMessageKey, 2, false},
                        {DamagedFileMessages::kLibraryCarriedLaterMessageKey, 4, true},
                        {DamagedFileMessages::kLibraryNotCarriedLaterMessageKey, 1, false},
                        {DamagedFileMessages::kLibraryUnreadableMessageKey, 1, false}};
  // The English fragment lacks its first letter because find is case-sensitive; it matches both
  // "Carried over" and "carried over".
  const std::pair<const char*, const char*> languages[] = {{"en", "arried over"}, {"ja", "引き継"}};
  for (const auto& [language, carried] : languages) {
    platform::setPreferredLanguage(language);
    for (const Text& t : texts) {
      const std::string text = platform::localizedString(t.key);
      SCOPED_TRACE(std::string(language) + " " + t.key + ": " + text);
      EXPECT_NE(text, t.key);
      size_t places = 0;
      // Stepping by 2 passes the whole "%@" just found, so each place is counted once.
      for (size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2)) ++places;
      EXPECT_EQ(places, t.places);
      // Checked both ways: a text for a failed carry-over may not hold the phrase even in a
      // denial.
      EXPECT_EQ(text.find(carried) != std::string::npos, t.tellsCarried);
    }
  }
  platform::setPreferredLanguage("");
}

}  // namespace
