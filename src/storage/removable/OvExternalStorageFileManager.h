// The external storage's files: the back-end of the file facade for "storage" URLs, on the
// removable volume the keeper has open. POSIX calls on the mount, every path resolved beneath
// the mount root (see StoragePath.h). Listings leave out system files and volume labels and,
// when asked, hidden entries: FAT attributes where the kernel's vfat driver gives them, the
// dot-name rule on other file systems; staged files of transfers are never listed, and a listing
// first tidies what killed ones left in its folder (see StagedName.h). New names are checked
// against FAT's rules on FAT and exFAT volumes before anything is made. Moves never replace an
// existing entry.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "storage/facade/OvFileInfo.h"
#include "storage/removable/OvExternalStorageFileManagerInitializer.h"

class OvExternalStorageFileManager;

// Per-item questions of removals and moves; an absent delegate answers yes.
class OvExternalStorageFileManagerDelegate {
 public:
  virtual ~OvExternalStorageFileManagerDelegate() = default;
  virtual bool externalStorageFileManagerShouldMoveItemAtURL(OvExternalStorageFileManager&, const platform::Url&,
                                                             const platform::Url&) {
    return true;
  }
  virtual bool externalStorageFileManagerShouldRemoveItemAtURL(OvExternalStorageFileManager&, const platform::Url&) {
    return true;
  }
};

class OvExternalStorageFileManager {
 public:
  static constexpr const char* kScheme = "storage";
  // FAT attribute bits.
  static constexpr uint8_t kAttributeHidden = 0x02;
  static constexpr uint8_t kAttributeSystem = 0x04;
  static constexpr uint8_t kAttributeVolumeLabel = 0x08;
  static constexpr uint8_t kAttributeDirectory = 0x10;

  // The shared back-end on the shared keeper.
  static OvExternalStorageFileManager& defaultManager();

  explicit OvExternalStorageFileManager(
      OvExternalStorageFileManagerInitializer& keeper = OvExternalStorageFileManagerInitializer::sharedInitializer())
      : keeper_(keeper) {}

  OvExternalStorageFileManagerInitializer& keeper() const { return keeper_; }
  void setDelegate(OvExternalStorageFileManagerDelegate* delegate) { delegate_ = delegate; }

  static bool isExternalStorageAtURL(const platform::Url& url);
  // "storage:///".
  static platform::Url URLForUserDirectory();
  // The storage URL of an absolute path on the volume, percent-encoded.
  static platform::Url urlForPath(const std::string& path);

  bool openExternalStorageWithError(platform::Error* error = nullptr) { return keeper_.setupStorageWithError(error); }
  void closeExternalStorage() { keeper_.closeStorage(); }
  bool isConnected() const { return keeper_.isConnected(); }
  bool isOpened() const { return keeper_.isOpened(); }
  bool isRemovable() const { return keeper_.isRemovable(); }
  bool isAttachedMedia() const { return keeper_.isAttachedMedia(); }
  bool checkSetup() const { return keeper_.checkSetup(); }
  bool checkDetached() const { return keeper_.isRemovable() ? keeper_.isAttachedMedia() : true; }
  std::optional<std::string> externalStorageDeviceName() const { return keeper_.connectedExternalStorageName(); }
  std::optional<std::string> farmwareVersion() const { return keeper_.farmwareVersion(); }
  int64_t fileSystem() const { return keeper_.fileSystem(); }

  // Nothing with code 4 or 16 when the storage is not usable; an empty list for a folder that
  // cannot be read or a path that leaves the volume.
  std::optional<std::vector<OvFileInfo>> contentsOfDirectoryAtURL(const platform::Url& url, bool skipsHiddenFiles,
                                                                  platform::Error* error = nullptr);
  // One level: the parent must exist.
  bool createDirectoryAtURL(const platform::Url& url, platform::Error* error = nullptr);
  bool removeItemAtURL(const platform::Url& url, platform::Error* error = nullptr);
  bool moveItemAtURL(const platform::Url& src, const platform::Url& dst, platform::Error* error = nullptr);
  bool fileExistsAtURL(const platform::Url& url, bool* isDirectory = nullptr);
  // The size of a regular file, nothing when there is none.
  std::optional<uint64_t> fileSizeAtURL(const platform::Url& url);
  // The entry's status (not following a link); false when there is none.
  bool statAtURL(const platform::Url& url, struct stat* status);
  uint64_t totalDiskSpace();
  uint64_t freeDiskSpace();

  bool moveFileAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled, platform::Error* error);
  bool moveDirectoryAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled, platform::Error* error);
  bool removeFileAtURL(const platform::Url& url, bool cancelable, bool* cancelled, platform::Error* error);
  bool removeDirectoryAtURL(const platform::Url& url, bool cancelable, bool* cancelled, platform::Error* error);

 private:
  // The gate for one operation, after the checks every operation makes: the storage open (4),
  // its card present and the volume still mounted (16).
  bool guard(OvStorageAccess& access, platform::Error* error) const;

  OvExternalStorageFileManagerInitializer& keeper_;
  OvExternalStorageFileManagerDelegate* delegate_ = nullptr;
};
