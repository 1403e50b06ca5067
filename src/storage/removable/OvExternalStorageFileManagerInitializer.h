// The one keeper of the external storage: which removable volume stands for the card, whether
// it counts as connected (0.3 s after it appears, since mounts come in bursts), opening it for
// file operations and closing it again. Closing never unmounts anything; it stops new
// operations, race-free: an operation takes the access gate, which answers with the open volume
// or refuses once the storage is closed, and holds it for the whole call.
//
// In place of accessory protocol names, the supported "protocols" are match rules for volumes:
// "label:NAME" accepts a volume of that name, any other entry accepts every removable volume.
// With no rules nothing is supported. A volume on a device that takes removable media stands
// for a card reader: without its card it can be opened only as far as error 16.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "storage/removable/OvOpenVolume.h"
#include "storage/removable/OvStorageScheduler.h"
#include "storage/removable/RemovableVolume.h"

class OvExternalStorageFileManagerInitializer {
 public:
  static constexpr std::chrono::milliseconds kConnectDelay{300};

  // The shared keeper on the system's volumes and the main queue, made on first use.
  static OvExternalStorageFileManagerInitializer& sharedInitializer();

  OvExternalStorageFileManagerInitializer(std::shared_ptr<IRemovableVolumeSource> source,
                                          std::shared_ptr<OvStorageScheduler> scheduler);
  ~OvExternalStorageFileManagerInitializer();
  OvExternalStorageFileManagerInitializer(const OvExternalStorageFileManagerInitializer&) = delete;
  OvExternalStorageFileManagerInitializer& operator=(const OvExternalStorageFileManagerInitializer&) = delete;

  std::vector<std::string> supportedProtocols() const;
  // Also re-reads whether a supported volume is there now, and starts watching the volumes
  // once there are rules.
  void setSupportedProtocols(std::vector<std::string> protocols);
  // The first rule that accepts the volume.
  std::optional<std::string> getSupportProtocol(const RemovableVolume& volume) const;
  // The supported volume to use (the last in mount order), if any.
  std::optional<RemovableVolume> connectedAccessory() const;
  std::optional<std::string> connectedExternalStorageName() const;
  std::optional<std::string> farmwareVersion() const;

  bool isConnected() const { return delayConnected_; }
  bool isOpened() const;
  bool checkSetup() const;
  bool isRemovable() const;
  bool isAttachedMedia() const;

  bool setupStorageWithError(platform::Error* error = nullptr);
  void closeStorage();

  // The access gate: the open volume with the count taken, or null once closed.
  std::shared_ptr<const OvOpenVolume> incrementAccess();
  bool incrementAccessCount() { return incrementAccess() != nullptr; }
  void decrementAccessCount();
  int32_t accessCount() const;
  // The open volume's file-system kind (1 FAT32, 2 exFAT), 0 while closed.
  int64_t fileSystem() const;

  // Compares the volumes now with the last look and reacts to what came and went. Runs on the
  // main thread (the watcher posts it there); tests call it directly.
  void volumesDidChange();

 private:
  void accessoryDidConnect();
  void accessoryDidDisconnect(const RemovableVolume& volume);
  void delayAccessoryDidConnect();
  void startWatching();

  std::shared_ptr<IRemovableVolumeSource> source_;
  std::shared_ptr<OvStorageScheduler> scheduler_;
  // Read by the volume watcher's thread and the scheduler's callbacks.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  mutable std::recursive_mutex lock_;
  std::vector<std::string> protocols_;
  std::vector<RemovableVolume> known_;
  std::vector<OvStorageScheduler::Id> pendingConnects_;
  bool watching_ = false;
  bool sessionOpened_ = false;
  std::optional<RemovableVolume> sessionVolume_;
  std::optional<std::string> protocolName_;
  std::atomic<bool> delayConnected_{false};

  mutable std::mutex gate_;
  bool fsOpened_ = false;
  int32_t accessCount_ = 0;
  std::shared_ptr<const OvOpenVolume> volume_;
};

// Holds the access gate for one operation.
class OvStorageAccess {
 public:
  explicit OvStorageAccess(OvExternalStorageFileManagerInitializer& keeper)
      : keeper_(keeper), volume_(keeper.incrementAccess()) {}
  ~OvStorageAccess() {
    if (volume_) keeper_.decrementAccessCount();
  }
  OvStorageAccess(const OvStorageAccess&) = delete;
  OvStorageAccess& operator=(const OvStorageAccess&) = delete;
  explicit operator bool() const { return volume_ != nullptr; }
  const OvOpenVolume* operator->() const { return volume_.get(); }
  const std::shared_ptr<const OvOpenVolume>& volume() const { return volume_; }

 private:
  OvExternalStorageFileManagerInitializer& keeper_;
  std::shared_ptr<const OvOpenVolume> volume_;
};
