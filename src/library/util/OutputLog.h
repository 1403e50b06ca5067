// An optional debug log appended to a file. Off until enabled and given a path; callers
// format their line ("[date] message\n") before appending.
#pragma once

#include <string>
#include <string_view>

class OutputLog {
 public:
  static void setEnabled(bool enabled);
  static void setFilePath(std::string filePath);
  // Appends the text's bytes to the file and closes it. False when the log is off, has no
  // path, or the file cannot be opened for appending or fully written.
  static bool appendWrite(std::string_view text);
};
