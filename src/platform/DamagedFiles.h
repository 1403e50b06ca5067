// Files the program keeps that it found damaged. Such a file is never written over: it is
// moved aside under a dated name ("<name>.damaged-YYYYMMDD-HHMMSS") so the user keeps it, and
// recorded here until the window takes the records to tell the user, each once. Also removes
// what an interrupted save left behind (the ".<name>.XXXXXX" files of an atomic write).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace platform {

// Posted on the main queue after a file was set aside.
inline constexpr const char* DamagedFileSetAsideNotification = "DamagedFileSetAsideNotification";

struct DamagedFile {
  std::filesystem::path original;
  std::filesystem::path setAside;
  // What the file's owner adds for telling the user (what could be saved from it).
  Dictionary userInfo = {};
};

class DamagedFiles {
 public:
  // Moves `file` (a file, or a folder standing in its place) and its SQLite journal, if any,
  // aside beside it under a dated name the clock `now` gives; records it, logs one line and
  // posts DamagedFileSetAsideNotification.
  // The new name, or nothing (logged) when it could not be moved.
  static std::optional<std::filesystem::path> setAside(
      const std::filesystem::path& file, std::chrono::system_clock::time_point now =
                                              std::chrono::system_clock::now());
  // The steps of setAside, for an owner that must note the name before the file moves and tell
  // the user only after it saved what it could: the dated name `file` would be moved to (one
  // no file has yet); the move of `file` and its journal there (logged, false when it failed);
  // the record and the notification.
  static std::filesystem::path asideName(const std::filesystem::path& file,
                                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  static bool moveAside(const std::filesystem::path& file, const std::filesystem::path& aside);
  static void record(DamagedFile file);
  // The files set aside since the last call, oldest first; each is handed out once.
  static std::vector<DamagedFile> take();
  // Removes the temporary files an interrupted atomic save of `file` left beside it (what
  // PropertyList::writeBytes makes: "." + name + "." + six characters). Their number.
  static size_t removeInterruptedSaves(const std::filesystem::path& file);
};

}  // namespace platform
