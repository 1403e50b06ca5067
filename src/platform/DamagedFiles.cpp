/*
 * Moves a damaged file to a free dated name beside it, records both paths in a process-wide list
 * and posts a notification. Whoever reacts collects the list with take(), which empties it; a
 * mutex guards the list. A separate sweep deletes temporary files that saves left behind.
 */
#include "platform/DamagedFiles.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/NotificationCenter.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex& damagedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<DamagedFile>& damagedRecords() {
  static std::vector<DamagedFile> records;
  return records;
}

std::string datedSuffix(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The suffix takes 24 characters with a four-digit year, plus the terminator.
  char text[32];
  std::strftime(text, sizeof text, ".damaged-%Y%m%d-%H%M%S", &local);
  return text;
}

// SQLite's rollback journal and write-ahead files belong to the database beside them: left
// behind, a hot journal would be played into the fresh file that takes the name.
constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

}  // namespace

fs::path DamagedFiles::asideName(const fs::path& file, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const std::string suffix = datedSuffix(now);
  fs::path aside = file;
  aside += suffix;
  // Two damaged files in one second: never replace the first one set aside.
  for (int n = 2; fs::symlink_status(aside, ec).type() != fs::file_type::not_found; ++n) {
    // Starts again from the bare name, so a third file ends in "-3" and not in "-2-3".
    aside = file;
    aside += suffix + "-" + std::to_string(n);
  }
  return aside;
}

bool DamagedFiles::moveAside(const fs::path& file, const fs::path& aside) {
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) {
    std::fprintf(stderr, "%s is damaged and could not be moved aside: %s\n", file.c_str(),
                 ec.message().c_str());
    // The journals have not been touched yet, so they stay with the file they belong to.
    return false;
  }
  for (const char* journal : kJournalSuffixes) {
    fs::path from = file;
    from += journal;
    if (fs::symlink_status(from, ec).type() == fs::file_type::not_found) continue;
    fs::path to = aside;
    // The journal suffix goes after the dated one, so SQLite still finds the journal beside the
    // renamed database.
    to += journal;
    fs::rename(from, to, ec);
  }
  std::fprintf(stderr, "%s is damaged; moved to %s\n", file.c_str(), aside.c_str());
  return true;
}

void DamagedFiles::record(DamagedFile file) {
  {
    // The record is stored before the notification goes out, so its receiver finds it, and the
    // lock is released first, so that receiver can call take().
    std::lock_guard lock(damagedMutex());
    damagedRecords().push_back(std::move(file));
  }
  NotificationCenter::defaultCenter().postOnMainQueue(DamagedFileSetAsideNotification);
}

std::optional<fs::path> DamagedFiles::setAside(const fs::path& file,
                                               std::chrono::system_clock::time_point now) {
  const fs::path aside = asideName(file, now);
  if (!moveAside(file, aside)) return std::nullopt;
  record({file, aside});
  return aside;
}

std::vector<DamagedFile> DamagedFiles::take() {
  std::lock_guard lock(damagedMutex());
  std::vector<DamagedFile> taken;
  // Swapping under the lock hands each record to one caller only.
  taken.swap(damagedRecords());
  return taken;
}

// For "list.db" this removes regular files such as ".list.db.Ab12Cd". Only name and type are
// checked, not age, so call it while no save of that file is running.
size_t DamagedFiles::removeInterruptedSaves(const fs::path& file) {
  fs::path folder = file.parent_path();
  // A bare file name has an empty parent, which cannot be iterated.
  if (folder.empty()) folder = ".";
  const std::string prefix = "." + file.filename().string() + ".";
  constexpr size_t kUniqueChars = 6;  // mkstemp's XXXXXX
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kUniqueChars || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    // Errors of a single entry get their own codes, because the loop ends as soon as ec is set.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

}  // namespace platform
