// The one file interface for the three storages: the app's Documents folder (file URLs and
// URLs of any other scheme), the external storage ("storage:///path", a removable volume here)
// and the Wi-Fi storage ("wireless://host/path"). The storage is chosen by the URL's scheme;
// local work is done here, external work by its back-end, and every copy or move between two
// storages is done here file by file through byte streams, with a 4 MiB buffer.
//
// A copy never leaves a half-written file: a failed copy removes its destination, a file over
// 4 GiB is refused before a FAT32 volume is touched, and a write error that only shows when the
// destination is closed fails the copy. A move removes its source only once the destination
// holds all of it, and onto a file that is there either completes whole or leaves that file as
// it was. Between the external and the Wi-Fi storage a file passes through a temporary
// local file. Until a Wi-Fi back-end is registered, "wireless" URLs are routed, and their file
// operations fail with code 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/OvFileHandle.h"
#include "platform/Error.h"
#include "platform/Url.h"
#include "storage/facade/IOvStorageAccessories.h"
#include "storage/facade/IOvWirelessStorage.h"
#include "storage/facade/OvFileError.h"
#include "storage/facade/OvFileInfo.h"
#include "storage/removable/OvExternalStorageFileManager.h"

enum OvStorageType : int64_t {
  OvStorageTypeLocal = 0,
  OvStorageTypeExternal = 1,
  OvStorageTypeWireless = 2,
};

// The external ones are posted by the external storage's keeper on the main thread, the Wi-Fi
// ones by the Wi-Fi storage on the thread of the event; the connect notification carries the
// volume's name under the key below.
inline constexpr const char* OvFileManagerDidConnectExternalStorageNotification =
    "OvFileManagerDidConnectExternalStorageNotification";
inline constexpr const char* OvFileManagerDidConnectExternalStorageDeviceNameKey =
    "OvFileManagerDidConnectExternalStorageDeviceNameKey";
inline constexpr const char* OvFileManagerDidDisconnectExternalStorageNotification =
    "OvFileManagerDidDisconnectExternalStorageNotification";
inline constexpr const char* OvFileManagerDidAppearWirelessStorageNotification =
    "OvFileManagerDidAppearWirelessStorageNotification";
inline constexpr const char* OvFileManagerDidDisappearWirelessStorageNotification =
    "OvFileManagerDidDisappearWirelessStorageNotification";

class OvFileManager;

// Per-item questions of copies, moves and removals; a missing delegate answers yes. A no skips
// that item; in a folder copy or move it ends the operation there, reported as a success.
class OvFileManagerDelegate {
 public:
  virtual ~OvFileManagerDelegate() = default;
  virtual bool fileManagerShouldCopyItemAtURL(OvFileManager&, const platform::Url&, const platform::Url&) {
    return true;
  }
  virtual bool fileManagerShouldMoveItemAtURL(OvFileManager&, const platform::Url&, const platform::Url&) {
    return true;
  }
  virtual bool fileManagerShouldRemoveItemAtURL(OvFileManager&, const platform::Url&) { return true; }
};

class OvFileManager final : private OvExternalStorageFileManagerDelegate {
 public:
  static constexpr const char* kExternalStorageScheme = "storage";
  static constexpr const char* kWirelessStorageScheme = "wireless";
  static constexpr size_t kCopyBufferBytes = size_t(4) << 20;
  static constexpr uint64_t kFat32MaxFileBytes = 0xFFFFFFFFull;

  // Tests stop a move onto an existing file here, as a kill would: the old file has stepped
  // aside and the new one has not taken its name yet. Empty for none.
  static void setBetweenRenamesHook(std::function<void()> hook);

  // The shared facade, made on first use. Callers that want a delegate make their own; every
  // instance works on the same storages.
  static OvFileManager& defaultManager();
  explicit OvFileManager(
      OvExternalStorageFileManagerInitializer& keeper = OvExternalStorageFileManagerInitializer::sharedInitializer())
      : keeper_(keeper) {}
  OvFileManager(const OvFileManager&) = delete;
  OvFileManager& operator=(const OvFileManager&) = delete;

  // How local files are opened for reading as byte streams: the byte-stream API by default.
  using SourceOpener = std::function<OvFileRef(const platform::Url&)>;
  void setLocalSourceOpener(SourceOpener opener) { openLocalSource_ = std::move(opener); }

  OvFileManagerDelegate* delegate() const { return delegate_; }
  void setDelegate(OvFileManagerDelegate* delegate) { delegate_ = delegate; }

  // External when the scheme is exactly "storage", else Wi-Fi when it is exactly "wireless",
  // else local (an invalid URL included).
  OvStorageType storageTypeForURL(const platform::Url& url) const;
  // The Documents folder as a directory file URL, "storage:///", the Wi-Fi storage's top URL
  // (invalid while none is registered), or an invalid Url for any other type.
  platform::Url URLForUserDirectory(int64_t storageType) const;
  void setWirelessStorageTopURL(platform::Url url);
  // The Wi-Fi storage above this facade; nullptr unregisters it.
  void setAccessories(std::shared_ptr<IOvStorageAccessories> accessories);
  // The Wi-Fi storage back-end for "wireless" URLs; nullptr unregisters it.
  void setWirelessStorage(std::shared_ptr<IOvWirelessStorage> storage);
  // The registered Wi-Fi back-end's IOvWirelessStorage::watchCalls; none without one.
  std::shared_ptr<void> watchWirelessCalls(TransferControl& control);

  // Listing a missing local or external folder gives an empty list; nothing (with the error)
  // when the storage cannot be listed at all. Local and external listings leave out the staged
  // files of transfers, and first tidy what a killed transfer left in the folder (a file that
  // stepped aside gets its name back); they rename no other file.
  std::optional<std::vector<OvFileInfo>> contentsOfDirectoryAtURL(const platform::Url& url, bool skipsHiddenFiles,
                                                                  platform::Error* error = nullptr);
  bool createDirectoryAtURL(const platform::Url& url, platform::Error* error = nullptr);
  bool removeItemAtURL(const platform::Url& url, platform::Error* error = nullptr);
  bool copyItemAtURL(const platform::Url& src, const platform::Url& dst, platform::Error* error = nullptr);
  bool moveItemAtURL(const platform::Url& src, const platform::Url& dst, platform::Error* error = nullptr);
  bool fileExistsAtURL(const platform::Url& url, bool* isDirectory = nullptr);
  // Whether something has that name; nothing when its storage cannot tell (a device that does
  // not answer), which is not the same as absent.
  std::optional<bool> itemPresenceAtURL(const platform::Url& url);
  // Removes the source of a move whose destination is whole. True when the source is gone:
  // removed, or found missing after a removal whose answer was lost.
  bool removeMovedSource(const platform::Url& src, platform::Error* error = nullptr);
  // 1 for the folder, plus its files and, recursively, its folders; 1 for a folder that cannot be listed.
  int64_t recursiveFileCountAtURL(const platform::Url& url, bool skipsHiddenFiles);
  uint64_t totalDiskSpace(int64_t storageType);
  uint64_t freeDiskSpace(int64_t storageType);

  // The external storage (its keeper and back-end).
  std::optional<std::string> externalStorageDeviceName() const;
  bool isConnectedExternalStorage() const { return keeper_.isConnected(); }
  bool isOpenedExternalStorage() const { return keeper_.isOpened(); }
  bool isRemovable() const { return keeper_.isRemovable(); }
  bool isAttachedMedia() const { return keeper_.isAttachedMedia(); }
  std::vector<std::string> supportedProtocols() const { return keeper_.supportedProtocols(); }
  // Set once at launch: starts watching the removable volumes, and hands the external storage's
  // files to the byte-stream API.
  void setSupportedProtocols(const std::vector<std::string>& protocols);
  bool openExternalStorage() { return keeper_.setupStorageWithError(nullptr); }
  bool openExternalStorageWithError(platform::Error* error) { return keeper_.setupStorageWithError(error); }
  void closeExternalStorage() { keeper_.closeStorage(); }
  std::optional<std::string> externalStorageFarmwareVersion() const { return keeper_.farmwareVersion(); }

  // The Wi-Fi storage, forwarded to the registered accessories; without them nothing is there.
  void startDiscoverService();
  void stopDiscoverService();
  std::optional<std::string> wirelessStorageDeviceName() const;

 private:
  bool externalStorageFileManagerShouldMoveItemAtURL(OvExternalStorageFileManager&, const platform::Url& src,
                                                     const platform::Url& dst) override;
  bool externalStorageFileManagerShouldRemoveItemAtURL(OvExternalStorageFileManager&, const platform::Url& url) override;

  OvExternalStorageFileManager external(bool cancelable);
  bool isExternal(const platform::Url& url) const { return storageTypeForURL(url) == OvStorageTypeExternal; }
  bool isWireless(const platform::Url& url) const { return storageTypeForURL(url) == OvStorageTypeWireless; }
  std::optional<uint64_t> fileSizeAtURL(const platform::Url& url);
  bool isSameFile(const platform::Url& a, const platform::Url& b);
  // Whether `inner` names `outer` or lies below it, on the same storage.
  bool isInside(const platform::Url& inner, const platform::Url& outer) const;

  // `shownSource` names the source in the errors when `src` stands in for it (a temporary file).
  bool copyFileAtURLInternal(const platform::Url& src, const platform::Url& dst, platform::Error* error,
                             const platform::Url* shownSource = nullptr);
  // External to Wi-Fi or back: into a local temporary file, then on to the destination. A failed
  // copy into the temporary file is the unknown error; a failed download (the device tells no
  // cause) is told as the temporary file that could not be opened, under the caller's source.
  bool copyThroughTemporaryFile(const platform::Url& src, const platform::Url& dst, platform::Error* error);
  bool copyFileAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled, platform::Error* error);
  bool moveFileAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled, platform::Error* error,
                     bool asks = true);
  // A move onto a file that is there: the copy goes to a name beside it and takes the name only
  // once it is whole and the old file stepped aside; the old file goes with the source, and any
  // failure before puts it back.
  bool moveFileOntoExistingAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled,
                                 platform::Error* error);
  // Renames an item on its own storage, asking no one and never onto a taken name.
  bool renameOnStorage(const platform::Url& from, const platform::Url& to);
  bool copyDirectoryAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled, platform::Error* error);
  bool moveDirectoryAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled, platform::Error* error);
  bool removeItemAtURLInternal(const platform::Url& url, bool cancelable, platform::Error* error);
  bool moveLocalItem(const platform::Url& src, const platform::Url& dst, platform::Error* error);

  OvExternalStorageFileManagerInitializer& keeper_;
  OvFileManagerDelegate* delegate_ = nullptr;
  SourceOpener openLocalSource_ = [](const platform::Url& url) { return OvFileOpen(url, kOvFileModeRead); };
};
