/*
 * Finds entries whose names carry the process id of a run that is gone, and deletes them.
 * nameOfThisRun() writes the form that pidOfName() reads back, so the two must change together.
 */
#include "platform/RunLeftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

namespace fs = std::filesystem;

namespace platform {
namespace {

// The pid of a name "<prefix><pid>-...", if it is one.
std::optional<pid_t> pidOfName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // With prefix "tmp-", "tmp-1234-a" gives 1234, while "tmp-1234" lacks the closing dash and is
  // refused. from_chars accepts a minus sign, hence the check for a positive id.
  if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0)
    return std::nullopt;
  return pid;
}

}  // namespace

std::string nameOfThisRun(std::string_view prefix) {
  return std::string(prefix) + std::to_string(::getpid()) + "-";
}

// Signal 0 only tests for existence. Ids of zero or below would address process groups, and an
// EPERM failure means the process exists.
bool processHasEnded(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

size_t removeLeftoversOfEndedRuns(const fs::path& folder, std::string_view prefix) {
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    const auto pid = pidOfName(path.filename().native(), prefix);
    if (!pid || *pid == ::getpid() || !processHasEnded(*pid)) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    std::error_code removing;
    if (S_ISREG(st.st_mode)) {
      if (fs::remove(path, removing)) ++removed;
    } else if (S_ISDIR(st.st_mode)) {
      // On failure remove_all returns the largest count value, so the error code is checked as
      // well.
      if (fs::remove_all(path, removing) > 0 && !removing) ++removed;
    }
  }
  return removed;
}

}  // namespace platform
