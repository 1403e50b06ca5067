// Files not taken from a hand-over are told by name with their reason, in both languages; a
// file given twice is not among them (it was taken once), and a long list is cut with a count.
#include "app/startup/InboxRefusalMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/LocalizedString.h"

namespace {

using Reason = InboxRefusal::Reason;

TEST(InboxRefusalMessagesTest, EachFileIsToldByItsNameWithItsReason) {
  const std::vector<InboxRefusal> refused = {
      {"/home/u/Downloads/notes.txt", Reason::NotAudio, ""},
      {"/home/u/Downloads/broken.flac", Reason::Damaged, ""},
      {"/home/u/Downloads/broken.flac", Reason::GivenTwice, ""},
      {"/home/u/Album/CD2/02.flac", Reason::NotCopied, ""},
      {"/home/u/Empty/", Reason::NoAudioInFolder, ""},
      {"/home/u/loop.flac", Reason::Unreadable, "Too many levels of symbolic links"},
      {"/home/u/gone.flac", Reason::Missing, ""},
      {"/home/u/.local/share/orvalo/Documents/mine.flac", Reason::InLibrary, ""},
      {"/home/u/a.flac", Reason::InboxUnwritable, ""},
      {"/home/u/b.flac", Reason::NoFreeName, ""},
  };
  const InboxRefusalMessage message = InboxRefusalMessages::messageFor(refused);
  struct Expected {
    std::string name;
    std::string key;
    std::vector<std::string> arguments;
  };
  const std::vector<Expected> expected = {
      {"notes.txt", "IDS_MSG_NOT_ADDED_NOT_AUDIO", {}},
      {"broken.flac", "IDS_MSG_NOT_ADDED_DAMAGED", {}},
      {"02.flac", "IDS_MSG_NOT_ADDED_NOT_COPIED", {}},
      {"Empty", "IDS_MSG_NOT_ADDED_NO_AUDIO_IN_FOLDER", {}},
      {"loop.flac", "IDS_MSG_NOT_ADDED_UNREADABLE", {"Too many levels of symbolic links"}},
      {"gone.flac", "IDS_MSG_NOT_ADDED_MISSING", {}},
      {"mine.flac", "IDS_MSG_NOT_ADDED_IN_LIBRARY", {}},
      {"a.flac", "IDS_MSG_NOT_ADDED_FOLDER_UNWRITABLE", {}},
  };
  ASSERT_EQ(message.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(message.lines[i].name, expected[i].name);
    EXPECT_EQ(message.lines[i].reasonKey, expected[i].key);
    EXPECT_EQ(message.lines[i].reasonArguments, expected[i].arguments);
  }
  // Past the lines shown, the rest is counted; only the one given twice is not told at all.
  EXPECT_EQ(message.more, 1u);
  EXPECT_TRUE(InboxRefusalMessages::messageFor({{"/a.flac", Reason::GivenTwice, ""}}).lines.empty());
}

TEST(InboxRefusalMessagesTest, EveryReasonHasItsWordsInBothLanguages) {
  const Reason told[] = {Reason::Missing,   Reason::Unreadable,      Reason::InLibrary,  Reason::NotAudio,
                         Reason::Damaged,   Reason::NotCopied,       Reason::InboxUnwritable,
                         Reason::NoFreeName, Reason::NoAudioInFolder};
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    platform::setPreferredLanguage(language);
    std::vector<std::string> keys = {InboxRefusalMessages::kTitleKey, InboxRefusalMessages::kLineKey,
                                     InboxRefusalMessages::kMoreKey};
    for (Reason reason : told) keys.push_back(InboxRefusalMessages::reasonKey(reason));
    for (const std::string& key : keys) EXPECT_NE(platform::localizedString(key), key);
    // The line holds the name and the reason.
    const std::string line = platform::localizedString(InboxRefusalMessages::kLineKey);
    const size_t first = line.find("%@");
    EXPECT_TRUE(first != std::string::npos && line.find("%@", first + 1) != std::string::npos) << line;
  }
  platform::setPreferredLanguage("");
}

}  // namespace
