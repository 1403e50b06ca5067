// What a run of the program leaves behind when it is killed before it can clean up (temporary
// folders, files published to the desktop), found by the next run: such names carry the process
// id of the run that made them ("<prefix><pid>-..."), and what belongs to a process that has
// ended is nobody's any more. A second player running beside this one keeps its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// "<prefix><pid>-", the start of a name this run makes.
std::string nameOfThisRun(std::string_view prefix);
// Whether process `pid` has ended (one of another user still runs).
bool processHasEnded(pid_t pid);
// Removes from `folder` the entries named "<prefix><pid>-..." whose process has ended and that
// are this user's own files or folders (a folder with all it holds; a link is neither followed
// nor removed). Answers how many went.
size_t removeLeftoversOfEndedRuns(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace platform
