// The words the window tells handed-over files in that were not taken into the library: one
// line per file, its name and why (missing, not audio, damaged ...), under one title. A file
// given twice is left out (it was taken once); a long list shows its first lines and how many
// more there are (the whole list goes to standard error).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/startup/InboxMover.h"

struct InboxRefusalLine {
  std::string name;  // the file's (or folder's) name as the user knows it
  std::string reasonKey;
  std::vector<std::string> reasonArguments;  // the %@ of the reason
};

struct InboxRefusalMessage {
  std::vector<InboxRefusalLine> lines;
  size_t more = 0;  // refusals past the lines shown
};

class InboxRefusalMessages {
 public:
  static constexpr const char* kTitleKey = "IDS_TTL_FILES_NOT_ADDED";
  // A line: the name, then the reason's text.
  static constexpr const char* kLineKey = "IDS_MSG_FILE_NOT_ADDED";
  // After the lines shown: the number of the others (plural forms in the table).
  static constexpr const char* kMoreKey = "IDS_MSG_FILES_NOT_ADDED_MORE";
  static constexpr size_t kMostLines = 8;

  static const char* reasonKey(InboxRefusal::Reason reason);
  // Nothing to tell when no line is left.
  static InboxRefusalMessage messageFor(const std::vector<InboxRefusal>& refused);
};
