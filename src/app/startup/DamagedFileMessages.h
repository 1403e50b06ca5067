// The words a file set aside as damaged is told in: the library databases (the imported files'
// and the Music folder's index), which are built again from their folders, with what was
// carried over from them, or that it could not be yet (and, at a later start, that it now
// was), and the record of a carry-over still to do; the quick-function
// database, which starts empty; the last-played record and list, which the next song played
// writes again; the preferences, which start from their defaults; and any other kept file
// (presets), which starts anew. Each message names the file and the name it is kept under
// beside it (names only: the alert is narrow, and the log line has the whole path).
#pragma once

#include <string>
#include <vector>

#include "platform/DamagedFiles.h"

struct DamagedFileMessage {
  std::string messageKey;
  std::vector<std::string> arguments;  // the %@ of the message, in order: the file's name, the kept name, ...
};

class DamagedFileMessages {
 public:
  static constexpr const char* kTitleKey = "IDS_TTL_DAMAGED_FILE";
  static constexpr const char* kLibraryMessageKey = "IDS_MSG_DAMAGED_LIBRARY";
  // The library's, with what was carried over from it: the two names, then the numbers of
  // playlists, of songs in them and of favourites.
  static constexpr const char* kLibraryCarriedMessageKey = "IDS_MSG_DAMAGED_LIBRARY_CARRIED";
  // The library's when its playlists and favourites could not be written into the new one.
  static constexpr const char* kLibraryNotCarriedMessageKey = "IDS_MSG_DAMAGED_LIBRARY_NOT_CARRIED";
  // A carry-over an earlier start left undone, at a later start: the kept name, then (when it
  // was written) the three numbers.
  static constexpr const char* kLibraryCarriedLaterMessageKey = "IDS_MSG_LIBRARY_CARRIED_LATER";
  static constexpr const char* kLibraryNotCarriedLaterMessageKey = "IDS_MSG_LIBRARY_NOT_CARRIED_LATER";
  // A file set aside whose carry-over was pending but which no longer reads as a library: its name.
  static constexpr const char* kLibraryUnreadableMessageKey = "IDS_MSG_KEPT_LIBRARY_UNREADABLE";
  // The library's carry-over record, which could not be read: its name and the kept name (what
  // it named is looked for among the files set aside, and told as carried, when it is).
  static constexpr const char* kCarryOverRecordMessageKey = "IDS_MSG_DAMAGED_CARRY_OVER_RECORD";
  static constexpr const char* kFileMessageKey = "IDS_MSG_DAMAGED_FILE";
  static constexpr const char* kQuickFunctionMessageKey = "IDS_MSG_DAMAGED_QUICK_FUNCTIONS";
  static constexpr const char* kLastPlayedMessageKey = "IDS_MSG_DAMAGED_LAST_PLAYED";
  static constexpr const char* kPreferencesMessageKey = "IDS_MSG_DAMAGED_PREFERENCES";
  // Preferences that could not be read at all are kept as they are, not set aside; the one
  // argument is the file's name.
  static constexpr const char* kUnreadablePreferencesTitleKey = "IDS_TTL_PREFERENCES_UNREADABLE";
  static constexpr const char* kUnreadablePreferencesMessageKey = "IDS_MSG_PREFERENCES_UNREADABLE";

  static DamagedFileMessage messageFor(const platform::DamagedFile& file);
};
