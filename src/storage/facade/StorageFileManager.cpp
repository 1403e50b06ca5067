/*
 * Keeps the process's storage file manager in a slot that starts with one for no storage, so
 * callers can use sharedManager() before the storage subsystem installs its own. The background
 * opening works on the manager it is given, not on the slot's, so an install meanwhile does not
 * change which one is opened. The opening runs on a global queue and its result goes on to the
 * main queue.
 */
#include "storage/facade/StorageFileManager.h"

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/ServiceSlot.h"

namespace {

// No storage connected: nothing to open, and no file operation can succeed.
class NoStorageFileManager final : public StorageFileManager {
 public:
  bool isConnectedExternalStorage() const override { return false; }
  bool isDiscoveredWirelessStorage() const override { return false; }
  int openWirelessStorageIfNeeds() override { return kWirelessStorageOpenFailed; }
  bool copyFromHDLibraryFileURLs(const std::vector<platform::Url>& fileURLs, std::vector<platform::Url>&,
                                 std::vector<platform::Url>&, OvStorageType) override {
    // Every file of an empty list counts as done, so it gives true; one URL or more gives false
    // and the output lists stay as they were.
    return fileURLs.empty();
  }
  bool moveFromHDLibraryFileURLs(const std::vector<platform::Url>& fileURLs, std::vector<platform::Url>&,
                                 std::vector<platform::Url>&, OvStorageType) override {
    return fileURLs.empty();
  }
  bool copyFromStorageFileURLs(const std::vector<platform::Url>& fileURLs, std::vector<platform::Url>&,
                               std::vector<platform::Url>&, OvStorageType, OvStorageType) override {
    return fileURLs.empty();
  }
  bool moveFromStorageFileURLs(const std::vector<platform::Url>& fileURLs, std::vector<platform::Url>&,
                               std::vector<platform::Url>&, OvStorageType, OvStorageType) override {
    return fileURLs.empty();
  }
  std::vector<platform::Url> removeFileURLs(const std::vector<platform::Url>&, OvStorageType) override { return {}; }
};

platform::ServiceSlot<StorageFileManager>& slot() {
  // A local static is built at the first call, once even when several threads arrive together.
  static platform::ServiceSlot<StorageFileManager> slot(std::make_shared<NoStorageFileManager>());
  return slot;
}

}  // namespace

std::shared_ptr<StorageFileManager> StorageFileManager::sharedManager() { return slot().get(); }

void StorageFileManager::openWirelessStorageInBackground(std::shared_ptr<StorageFileManager> manager,
                                                         std::function<void(int result)> done) {
  if (!manager) {
    // Queued like a real result, so the caller gets it by the same path in both cases.
    if (done) platform::MainQueue::async([done = std::move(done)] { done(kWirelessStorageOpenFailed); });
    return;
  }
  platform::DispatchQueue::globalAsync([manager = std::move(manager), done = std::move(done)]() mutable {
    const int result = manager->openWirelessStorageIfNeeds();
    // The manager moves along into this closure, which holds it until done has returned.
    platform::MainQueue::async([manager = std::move(manager), done = std::move(done), result] {
      if (done) done(result);
    });
  });
}

void StorageFileManager::setSharedManager(std::shared_ptr<StorageFileManager> manager) {
  slot().install(std::move(manager));
}
