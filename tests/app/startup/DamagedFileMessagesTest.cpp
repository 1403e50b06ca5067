#include "app/startup/DamagedFileMessages.h"

#include <gtest/gtest.h>

#include "platform/LocalizedString.h"

namespace {

TEST(DamagedFileMessagesTest, LibrariesAreToldAsRebuiltOtherFilesAsStartedAnew) {
  struct Case {
    const char* original;
    const char* setAside;
    const char* key;
  };
  const Case cases[] = {
      {"/h/Documents/.ovmedia.db", "/h/Documents/.ovmedia.db.damaged-20260304-120509", DamagedFileMessages::kLibraryMessageKey},
      {"/h/MusicLibrary/.ovmedia.db", "/h/MusicLibrary/.ovmedia.db.damaged-20260304-120509", DamagedFileMessages::kLibraryMessageKey},
      {"/h/Documents/.UserEqualizer.db", "/h/Documents/.UserEqualizer.db.damaged-20260304-120509", DamagedFileMessages::kFileMessageKey},
      {"/h/Documents/.ovquick.db", "/h/Documents/.ovquick.db.damaged-20260304-120509", DamagedFileMessages::kQuickFunctionMessageKey},
      {"/h/Documents/data", "/h/Documents/data.damaged-20260304-120509", DamagedFileMessages::kLastPlayedMessageKey},
      {"/h/LastPlayedList.plist", "/h/LastPlayedList.plist.damaged-20260304-120509", DamagedFileMessages::kLastPlayedMessageKey},
      {"/h/Preferences.plist", "/h/Preferences.plist.damaged-20260304-120509", DamagedFileMessages::kPreferencesMessageKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    const DamagedFileMessage message = DamagedFileMessages::messageFor({c.original, c.setAside});
    EXPECT_EQ(message.messageKey, c.key);
    EXPECT_EQ(message.arguments, (std::vector<std::string>{std::filesystem::path(c.original).filename(), std::filesystem::path(c.setAside).filename()}));
  }
  // Both languages have the words, each with the two places for the names.
  for (const char* language : {"en", "ja"}) {
    platform::setPreferredLanguage(language);
    for (const char* key : {DamagedFileMessages::kTitleKey, DamagedFileMessages::kLibraryMessageKey,
                            DamagedFileMessages::kFileMessageKey, DamagedFileMessages::kQuickFunctionMessageKey,
                            DamagedFileMessages::kLastPlayedMessageKey, DamagedFileMessages::kPreferencesMessageKey}) {
      const std::string text = platform::localizedString(key);
      EXPECT_NE(text, key) << language;
      if (key != DamagedFileMessages::kTitleKey) {
        const size_t first = text.find("%@");
        EXPECT_TRUE(first != std::string::npos && text.find("%@", first + 1) != std::string::npos) << text;
      }
    }
  }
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
    EXPECT_TRUE(first != std::string::npos && text.find("%@", first + 1) == std::string::npos) << text;
  }
  platform::setPreferredLanguage("");
}

}  // namespace
