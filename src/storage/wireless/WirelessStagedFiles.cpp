#include "storage/wireless/WirelessStagedFiles.h"

#include <algorithm>
#include <mutex>

#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace {

// Every instance shares the file: uploads run on more than one thread.
std::mutex& recordMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::filesystem::path WirelessStagedFiles::defaultFile() { return platform::Paths::home() / kFileName; }

bool WirelessStagedFiles::remember(const std::string& device, const std::string& path) {
  std::lock_guard lock(recordMutex());
  const std::filesystem::path where = file();
  std::error_code error;
  std::filesystem::create_directories(where.parent_path(), error);
  platform::UserDefaults record(where);
  platform::Array paths = record.arrayForKey(device);
  if (std::find(paths.begin(), paths.end(), platform::Value(path)) != paths.end()) return true;
  paths.emplace_back(path);
  return record.setObject(platform::Value(std::move(paths)), device) && record.synchronize();
}

void WirelessStagedFiles::forget(const std::string& device, const std::string& path) {
  std::lock_guard lock(recordMutex());
  const std::filesystem::path where = file();
  std::error_code error;
  if (!std::filesystem::exists(where, error)) return;
  platform::UserDefaults record(where);
  platform::Array paths = record.arrayForKey(device);
  const auto size = paths.size();
  std::erase(paths, platform::Value(path));
  if (paths.size() == size) return;
  if (paths.empty()) record.removeObject(device);
  else record.setObject(platform::Value(std::move(paths)), device);
  record.synchronize();
}

std::vector<std::string> WirelessStagedFiles::pathsOf(const std::string& device) const {
  std::lock_guard lock(recordMutex());
  const std::filesystem::path where = file();
  std::error_code error;
  if (!std::filesystem::exists(where, error)) return {};
  std::vector<std::string> out;
  for (const platform::Value& path : platform::UserDefaults(where).arrayForKey(device))
    if (path.isString()) out.push_back(path.stringValue());
  return out;
}
