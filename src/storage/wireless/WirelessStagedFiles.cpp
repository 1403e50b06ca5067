#include "storage/wireless/WirelessStagedFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace {

// Every instance shares the file: uploads run on more than one thread.
std::mutex& recordMutex() {
  static std::mutex mutex;
  return mutex;
}

// The record's lock between processes, held for one read-modify-write: a file beside it, as
// the record itself is replaced whole at each write. Every process of this user that keeps the
// record takes it, so none writes back what it read before another's change.
class RecordLock {
 public:
  explicit RecordLock(const std::filesystem::path& record) {
    const std::filesystem::path lock = record.string() + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The record, a dictionary of device to staged paths. One that is missing or does not read names
// nothing to tidy and is written anew: it is the program's own note, not the user's settings,
// and tells nobody.
platform::Dictionary readRecord(const std::filesystem::path& where) {
  std::optional<platform::Value> root = platform::PropertyList::readFile(where);
  return root && root->isDictionary() ? root->dictionaryValue() : platform::Dictionary{};
}

platform::Array pathsIn(const platform::Dictionary& record, const std::string& device) {
  auto it = record.find(device);
  return it != record.end() && it->second.isArray() ? it->second.arrayValue() : platform::Array{};
}

bool writeRecord(const platform::Dictionary& record, const std::filesystem::path& where) {
  return platform::PropertyList::writeFile(platform::Value(record), where, platform::PropertyList::Format::Binary);
}

}  // namespace

std::filesystem::path WirelessStagedFiles::defaultFile() { return platform::Paths::home() / kFileName; }

bool WirelessStagedFiles::remember(const std::string& device, const std::string& path) {
  std::lock_guard lock(recordMutex());
  const std::filesystem::path where = file();
  std::error_code error;
  std::filesystem::create_directories(where.parent_path(), error);
  // Without the lock another process's change could be lost: nothing is made on the device
  // that the record could not be trusted to hold.
  const RecordLock shared(where);
  if (!shared.held()) return false;
  platform::Dictionary record = readRecord(where);
  platform::Array paths = pathsIn(record, device);
  if (std::find(paths.begin(), paths.end(), platform::Value(path)) != paths.end()) return true;
  paths.emplace_back(path);
  record[device] = platform::Value(std::move(paths));
  return writeRecord(record, where);
}

void WirelessStagedFiles::forget(const std::string& device, const std::string& path) {
  std::lock_guard lock(recordMutex());
  const std::filesystem::path where = file();
  std::error_code error;
  if (!std::filesystem::exists(where, error)) return;
  const RecordLock shared(where);
  if (!shared.held()) return;
  platform::Dictionary record = readRecord(where);
  platform::Array paths = pathsIn(record, device);
  const auto size = paths.size();
  std::erase(paths, platform::Value(path));
  if (paths.size() == size) return;
  if (paths.empty()) record.erase(device);
  else record[device] = platform::Value(std::move(paths));
  writeRecord(record, where);
}

std::vector<std::string> WirelessStagedFiles::pathsOf(const std::string& device) const {
  std::lock_guard lock(recordMutex());
  const std::filesystem::path where = file();
  std::error_code error;
  if (!std::filesystem::exists(where, error)) return {};
  std::vector<std::string> out;
  for (const platform::Value& path : pathsIn(readRecord(where), device))
    if (path.isString()) out.push_back(path.stringValue());
  return out;
}
