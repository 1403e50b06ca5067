// The application's storage manager above the file facade: the folders the application writes
// into on each storage ("Storage" in Documents; "Orvalo" and the store folders at the top of
// the external and the Wi-Fi storage), opening the storages on demand with a small result,
// transfers of file lists between the imported library and the storages under unique names
// (stopping at the first failure and telling exactly which files were done), removal of file
// lists with the folders they leave empty (never the storage root), folder listings as media
// items with a metadata cache, and what happens when a storage goes away.
//
// On the desktop the application counts as active while it runs: the external storage may be
// opened from launch to quit, so switching windows or minimising never closes it. Only quitting
// ends opening.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/metadata/OvMetaData.h"
#include "library/model/StorageItem.h"
#include "platform/NotificationCenter.h"
#include "storage/facade/OvFileManager.h"
#include "storage/facade/StorageFileManager.h"
#include "storage/manager/StorageManagerPorts.h"
#include "storage/manager/StorageOpenResult.h"

// Posted on the thread that ran the transfer or removal that changed a storage.
inline constexpr const char* StorageFileManagerDidChangeFileNotification = "StorageFileManagerDidChangeFileNotification";

class AppStorageFileManager final : public StorageFileManager, public OvFileManagerDelegate {
 public:
  static constexpr const char* kInternalFolderName = "Storage";
  static constexpr const char* kProductFolderName = "Orvalo";
  static constexpr const char* kMoraFolderName = "mora";
  static constexpr const char* kEOrvaloFolderName = "e-orvalo";
  static constexpr const char* kOtotoyFolderName = "OTOTOY";

  enum OperationKind : int { kMove = 1, kCopy = 2 };

  struct Ports {
    OvExternalStorageFileManagerInitializer* keeper = nullptr;  // the shared keeper when null
    std::shared_ptr<IWirelessStorageSession> wireless;          // none: no Wi-Fi storage
    std::shared_ptr<IStoragePlayback> playback;                 // none: nothing plays
    // Prepares each fresh facade instance of a transfer or removal (tests hold its reads).
    std::function<void(OvFileManager&)> configureFileManager;
  };

  explicit AppStorageFileManager(Ports ports);
  ~AppStorageFileManager() override;
  AppStorageFileManager(const AppStorageFileManager&) = delete;
  AppStorageFileManager& operator=(const AppStorageFileManager&) = delete;

  // The installed manager when it is this class, else null (no storage subsystem installed).
  static std::shared_ptr<AppStorageFileManager> installed();

  OvFileManager& fileManager() { return files_; }
  bool openAvailable() const { return openAvailable_.load(); }

  // Questions.
  bool isConnectedExternalStorage() const override;
  bool isDiscoveredWirelessStorage() const override;
  bool isOpenedExternalStorage() const { return files_.isOpenedExternalStorage(); }
  bool isOpenedWirelessStorage() const;
  std::optional<std::string> externalStorageDeviceName() const { return files_.externalStorageDeviceName(); }
  std::optional<std::string> wirelessStorageDeviceName() const;
  uint64_t totalDiskSpace(int64_t storageType);
  uint64_t freeDiskSpace(int64_t storageType);
  platform::Url rootURL(int64_t storageType) const;
  std::string wifiPassword() { return ports_.wireless ? ports_.wireless->wifiPassword() : std::string(); }
  bool setWifiPassword(const std::string& password) {
    return ports_.wireless && ports_.wireless->setWifiPassword(password);
  }
  // The Wi-Fi storage's own network settings (no answer and no join without a Wi-Fi storage).
  std::optional<OvAccessPointInfo> accessPoint() {
    return ports_.wireless ? ports_.wireless->accessPoint() : std::nullopt;
  }
  std::optional<std::vector<OvAccessPointInfo>> remoteAccessPointList() {
    return ports_.wireless ? ports_.wireless->remoteAccessPointList() : std::nullopt;
  }
  bool setAccessPoint(const OvAccessPointInfo& info, const std::string& password) {
    return ports_.wireless && ports_.wireless->setAccessPoint(info, password);
  }
  bool setAccessPointWithSSID(const std::string& ssid, const std::string& encryptType, const std::string& password) {
    return ports_.wireless && ports_.wireless->setAccessPointWithSSID(ssid, encryptType, password);
  }
  int64_t storageTypeForURL(const platform::Url& url) const { return files_.storageTypeForURL(url); }

  // Folders.
  platform::Url internalStorageDirectoryURL(OvFileManager& files) const;
  platform::Url externalStorageDirectoryURL(OvFileManager& files) const;
  platform::Url externalMoraStorageDirectoryURL(OvFileManager& files) const;
  platform::Url externalEOrvaloStorageDirectoryURL(OvFileManager& files) const;
  platform::Url externalOtotoyStorageDirectoryURL(OvFileManager& files) const;
  platform::Url wirelessStorageDirectoryURL(OvFileManager& files) const;
  platform::Url wirelessMoraStorageDirectoryURL(OvFileManager& files) const;
  platform::Url wirelessEOrvaloStorageDirectoryURL(OvFileManager& files) const;
  platform::Url wirelessOtotoyStorageDirectoryURL(OvFileManager& files) const;

  // Opening and closing.
  StorageOpenResult openExternalStorageIfNeeds();
  int openWirelessStorageIfNeeds() override;
  StorageOpenResult openStorageIfNeedsWithStorageType(int64_t storageType);
  void closeExternalStorageIfNeeds();
  void closeWirelessStorageIfNeeds();
  void closeStorageIfNeedsWithType(int64_t storageType);

  // Files and folders.
  bool fileExistsAtURL(const platform::Url& url, bool* isDirectory = nullptr);
  bool fileExistsFileName(const std::string& name);
  bool fileExistsEOrvaloFileName(const std::string& name);
  bool fileExistsOtotoyFileName(const std::string& name);
  using Progress = std::function<void(float)>;
  using Cancel = std::function<bool()>;
  std::vector<std::shared_ptr<StorageItem>> contentsOfDirectoryAtURL(const platform::Url& url, const Progress& progress,
                                                                     const Cancel& cancel,
                                                                     platform::Error* error = nullptr);
  // The removed files in input order (folders left empty go too but are not listed); none
  // when the storage could not be opened.
  std::optional<std::vector<platform::Url>> removeFiles(const std::vector<platform::Url>& fileURLs, int64_t storageType);
  std::vector<platform::Url> removeFileURLs(const std::vector<platform::Url>& fileURLs,
                                            OvStorageType storageType) override;

  // Transfers: true when every file was done; the out-lists receive the targets and the sources
  // of the files done, in input order.
  using Urls = std::vector<platform::Url>;
  bool copyFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                 OvStorageType storageType) override;
  bool moveFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                 OvStorageType storageType) override;
  bool moveMoraFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs, int64_t storageType);
  bool moveEOrvaloFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                        int64_t storageType);
  bool moveOtotoyFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                       int64_t storageType);
  bool copyFromStorageFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                               OvStorageType srcStorageType, OvStorageType dstStorageType) override;
  bool moveFromStorageFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                               OvStorageType srcStorageType, OvStorageType dstStorageType) override;
  bool transferFromHDLibraryFileURLs(bool move, const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                     OvStorageType storageType, TransferControl& control) override;
  bool transferFromStorageFileURLs(bool move, const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                   OvStorageType srcStorageType, OvStorageType dstStorageType,
                                   TransferControl& control) override;
  bool copyToHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs, int64_t storageType);
  bool moveToHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs, int64_t storageType);

  // The six workers (kind 1 move, 2 copy; any other kind transfers nothing).
  bool operationFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs,
                              int64_t storageType, TransferControl* control = nullptr);
  bool operationMoraFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs,
                                  int64_t storageType);
  bool operationEOrvaloFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs,
                                     int64_t storageType);
  bool operationOtotoyFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs,
                                    int64_t storageType);
  bool operationFromStorage(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs,
                            int64_t srcStorageType, int64_t dstStorageType, TransferControl* control = nullptr);
  bool operationToHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs,
                            int64_t storageType);

  // Names asked for one by one before a target is given up: a device that says every name
  // exists must not keep a transfer asking for ever.
  static constexpr int kMaxNameQueries = 64;
  // A free target for `src` in `folder`: its name, else "name-1", "name-2" ... before the
  // extension. Any entry of that name is a clash, a folder too; none when the folder cannot be
  // read (a name that might be taken is never used) or no name was free after kMaxNameQueries.
  std::optional<platform::Url> toURLFromDestURL(const platform::Url& src, const platform::Url& folder);

  // The metadata cache, keyed by the file URL's text.
  void setMetadata(std::shared_ptr<const OvMetaData> metadata, const std::string& key);
  std::shared_ptr<const OvMetaData> metadataForKey(const std::string& key) const;

  // The application is quitting: the external storage is not opened again and closes now (unless
  // a file of it plays).
  void applicationWillQuit();

  // Storage events (observed from the notification centre; public for the tests' clarity).
  void externalStorageDidDisconnect();
  void wirelessStorageDidDisappear();

 private:
  // Every worker's start and loop: opens the accessories of both sides, makes the target folder
  // (`folderName` at the top of the target storage) and transfers the files in order; a cancel
  // through `control` leaves the files not begun.
  bool transfer(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs, int64_t sourceType,
                int64_t targetType, const char* folderName, bool removeEmptiedSources,
                TransferControl* control = nullptr);
  bool libraryToStorage(int kind, const char* folderName, const Urls& fileURLs, Urls* toFileURLs,
                        Urls* completeFileURLs, int64_t storageType, TransferControl* control = nullptr);
  bool transferFile(OvFileManager& files, int kind, const platform::Url& src, const platform::Url& dst);
  bool createDirectoryIfNeed(const platform::Url& url, OvFileManager& files);
  std::vector<platform::Url> folderURLsOfContentsURLs(const Urls& urls, int64_t storageType) const;
  bool removeNoContentFolders(const std::vector<platform::Url>& folders, int64_t storageType);
  bool recursiveRemoveNoContentFolder(const platform::Url& folder, int64_t storageType, OvFileManager& files);
  void postDidChangeFileNotification();
  std::unique_ptr<OvFileManager> makeFileManager();
  bool playsStorageItem();
  platform::Url folderOf(int64_t storageType, const char* name, OvFileManager& files) const;

  Ports ports_;
  OvExternalStorageFileManagerInitializer& keeper_;
  OvFileManager files_;
  std::atomic<bool> openAvailable_{true};
  std::mutex transferMutex_;
  std::mutex wirelessOpenMutex_;  // opens from several threads at once would log in twice
  mutable std::mutex cacheMutex_;
  std::map<std::string, std::shared_ptr<const OvMetaData>> cache_;
  std::vector<platform::ObserverToken> observers_;
};
