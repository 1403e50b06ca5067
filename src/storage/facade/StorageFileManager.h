// The storage file manager as the screens and the library use it: whether a card-reader or a
// Wi-Fi storage is present, opening the Wi-Fi storage's session, and copying, moving and
// removing files between the imported library and the storages. The storage subsystem above
// the library implements it and installs its instance at start-up; until then the shared
// manager is one with no storage connected, whose file operations do nothing and say so.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Url.h"
#include "storage/facade/OvFileManager.h"
#include "storage/facade/TransferControl.h"

// Posted when a storage session is closed; no user info.
inline constexpr const char* StorageFileManagerDidCloseStorageNotification =
    "StorageFileManagerDidCloseStorageNotification";

class StorageFileManager {
 public:
  // Results of openWirelessStorageIfNeeds.
  static constexpr int kWirelessStorageOpen = 2;
  static constexpr int kWirelessStorageOpenFailed = 3;

  virtual ~StorageFileManager() = default;

  // The installed manager, or the one with no storage when none is installed.
  static std::shared_ptr<StorageFileManager> sharedManager();
  // Installs the storage subsystem's manager (nullptr goes back to the one with no storage).
  static void setSharedManager(std::shared_ptr<StorageFileManager> manager);

  virtual bool isConnectedExternalStorage() const = 0;
  virtual bool isDiscoveredWirelessStorage() const = 0;
  // Opens the session to the discovered Wi-Fi storage unless it is open: kWirelessStorageOpen
  // when it is open afterwards, kWirelessStorageOpenFailed otherwise.
  virtual int openWirelessStorageIfNeeds() = 0;
  // The same off the calling thread: the session opens over the network, and a device that
  // answers slowly must not hold the window. done(result) runs on the main queue; the manager
  // lives until it has.
  static void openWirelessStorageInBackground(std::shared_ptr<StorageFileManager> manager,
                                              std::function<void(int result)> done);

  // Imported-library files to the product folder of a storage (1 external, 2 Wi-Fi) under
  // unique names. `toFileURLs` receives the targets, `completeFileURLs` the sources done; true
  // when every file was done. A move deletes each source once its copy is complete.
  virtual bool copyFromHDLibraryFileURLs(const std::vector<platform::Url>& fileURLs,
                                         std::vector<platform::Url>& toFileURLs,
                                         std::vector<platform::Url>& completeFileURLs,
                                         OvStorageType storageType) = 0;
  virtual bool moveFromHDLibraryFileURLs(const std::vector<platform::Url>& fileURLs,
                                         std::vector<platform::Url>& toFileURLs,
                                         std::vector<platform::Url>& completeFileURLs,
                                         OvStorageType storageType) = 0;
  // Storage files to another storage; a target of OvStorageTypeLocal is a folder of the
  // imported library.
  virtual bool copyFromStorageFileURLs(const std::vector<platform::Url>& fileURLs,
                                       std::vector<platform::Url>& toFileURLs,
                                       std::vector<platform::Url>& completeFileURLs,
                                       OvStorageType srcStorageType, OvStorageType dstStorageType) = 0;
  virtual bool moveFromStorageFileURLs(const std::vector<platform::Url>& fileURLs,
                                       std::vector<platform::Url>& toFileURLs,
                                       std::vector<platform::Url>& completeFileURLs,
                                       OvStorageType srcStorageType, OvStorageType dstStorageType) = 0;
  // The transfers above (a move when `move`), called off through `control`: the files not begun
  // are left and a wait on a device ends. It also tells why a transfer ended short.
  virtual bool transferFromHDLibraryFileURLs(bool move, const std::vector<platform::Url>& fileURLs,
                                             std::vector<platform::Url>& toFileURLs,
                                             std::vector<platform::Url>& completeFileURLs, OvStorageType storageType,
                                             TransferControl& control) {
    (void)control;
    return move ? moveFromHDLibraryFileURLs(fileURLs, toFileURLs, completeFileURLs, storageType)
                : copyFromHDLibraryFileURLs(fileURLs, toFileURLs, completeFileURLs, storageType);
  }
  virtual bool transferFromStorageFileURLs(bool move, const std::vector<platform::Url>& fileURLs,
                                           std::vector<platform::Url>& toFileURLs,
                                           std::vector<platform::Url>& completeFileURLs,
                                           OvStorageType srcStorageType, OvStorageType dstStorageType,
                                           TransferControl& control) {
    (void)control;
    return move ? moveFromStorageFileURLs(fileURLs, toFileURLs, completeFileURLs, srcStorageType, dstStorageType)
                : copyFromStorageFileURLs(fileURLs, toFileURLs, completeFileURLs, srcStorageType, dstStorageType);
  }
  // Removes storage files in order, stopping at the first failure, then the folders left
  // empty; answers the URLs actually removed.
  virtual std::vector<platform::Url> removeFileURLs(const std::vector<platform::Url>& fileURLs,
                                                    OvStorageType storageType) = 0;
};
