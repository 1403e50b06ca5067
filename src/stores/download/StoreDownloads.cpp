#include "stores/download/StoreDownloads.h"

#include <cerrno>
#include <system_error>

#include "platform/Paths.h"
#include "platform/net/HttpWorker.h"
#include "stores/download/StoreFileNames.h"
#include "stores/net/DownloadHttpManager.h"

namespace {

constexpr const char* kFailedKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED";
constexpr const char* kNoSpaceKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED_STORAGE";

}  // namespace

std::string StoreDownloads::downloadKey(int64_t purchaseID, int64_t track) {
  return std::to_string(purchaseID) + "_" + std::to_string(track);
}

void StoreDownloads::setFolder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

std::optional<std::filesystem::path> StoreDownloads::folder() const {
  {
    std::lock_guard lock(mutex_);
    if (folder_) return folder_;
  }
  return platform::Paths::documents();
}

bool StoreDownloads::existsDownloadedFile(const std::string& fileName) const {
  const auto where = folder();
  const auto path = where ? StoreFileNames::pathInside(*where, fileName) : std::nullopt;
  std::error_code ignored;
  return path && std::filesystem::exists(*path, ignored);
}

bool StoreDownloads::add(const std::string& key, std::shared_ptr<DownloadHttpManager> manager) {
  std::lock_guard lock(mutex_);
  return downloadManagerData_.emplace(key, std::move(manager)).second;
}

void StoreDownloads::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  downloadManagerData_.erase(key);
}

bool StoreDownloads::isRunning(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return downloadManagerData_.count(key) > 0;
}

void StoreDownloads::cancel(const std::string& key) {
  std::shared_ptr<DownloadHttpManager> manager;
  {
    std::lock_guard lock(mutex_);
    auto it = downloadManagerData_.find(key);
    if (it != downloadManagerData_.end()) manager = it->second;
  }
  // Outside the lock: the completion block may run at once and remove its entry.
  if (manager) manager->cancel();
}

std::vector<std::shared_ptr<DownloadHttpManager>> StoreDownloads::running() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<DownloadHttpManager>> managers;
  for (const auto& [key, manager] : downloadManagerData_) managers.push_back(manager);
  return managers;
}

StoreDownloads::Outcome StoreDownloads::store(const std::optional<std::filesystem::path>& file,
                                              const std::optional<platform::Error>& error,
                                              const std::string& fileName) const {
  Outcome outcome;
  if (error) {
    if (error->domain == kPosixErrorDomain && error->code == kPosixErrorNoSpace) outcome.messageKey = kNoSpaceKey;
    else if (error->code != platform::kHttpErrorCancelled) outcome.messageKey = kFailedKey;
    return outcome;
  }
  if (!file) return outcome;
  const auto where = folder();
  const auto target = where ? StoreFileNames::pathInside(*where, fileName) : std::nullopt;
  int errorNumber = 0;
  if (!target || !StoreFileNames::moveFile(*file, *target, &errorNumber)) {
    outcome.messageKey = errorNumber == ENOSPC ? kNoSpaceKey : kFailedKey;
    return outcome;
  }
  outcome.stored = true;
  return outcome;
}

bool StoreDownloads::removeDownloadedFile(const std::string& fileName) const {
  const auto where = folder();
  const auto path = where ? StoreFileNames::pathInside(*where, fileName) : std::nullopt;
  std::error_code error;
  return path && std::filesystem::remove(*path, error);
}
