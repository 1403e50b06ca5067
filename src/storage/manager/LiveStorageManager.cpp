/*
 * Builds the live objects around the process-wide default managers and takes them down again. Two
 * small adapters sit in between: one answers the facade's discovery and name requests, the other
 * turns playback questions into calls on a player. Both wireless sessions made here refer to the
 * same back-end, so they report the same state. Install fills the facade before it publishes the
 * manager; uninstall tells the manager to quit while the facade is still filled, then empties it.
 */
#include "storage/manager/LiveStorageManager.h"

#include "library/model/StorageItem.h"
#include "playback/control/MusicPlayManager.h"
#include "storage/manager/WirelessStorageSession.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "wifidisk/transport/WifiDiskCall.h"

namespace storagemanager {

namespace {

class LiveAccessories final : public IOvStorageAccessories {
 public:
  void setSupportedProtocols(const std::vector<std::string>&) override {}
  void startDiscoverService() override { OvWirelessStorageFileManager::defaultManager().startDiscoverService(); }
  void stopDiscoverService() override { OvWirelessStorageFileManager::defaultManager().stopDiscoverService(); }
  std::optional<std::string> externalStorageDeviceName() const override {
    return OvFileManager::defaultManager().externalStorageDeviceName();
  }
  std::optional<std::string> wirelessStorageDeviceName() const override { return session_.deviceName(); }

 private:
  WirelessStorageSession session_{OvWirelessStorageFileManager::defaultManager()};
};

class LivePlayback final : public IStoragePlayback {
 public:
  explicit LivePlayback(PlayerOfLists player) : player_(std::move(player)) {}
  bool selectedItemIsStorageItem() override {
    // The cast gives null for an item of another type and also for no selection, so both answer
    // false.
    return dynamic_cast<StorageItem*>(player().selectedMediaItem().get()) != nullptr;
  }
  bool isPlaying() override { return player().isPlaying(); }
  void stop() override { player().stop(); }
  void clearPlaylist() override { player().clearPlaylist(); }

 private:
  // Resolved again on each call, so a player the function starts returning later is used without a
  // new install.
  MusicPlayManager& player() { return player_ ? player_() : MusicPlayManager::sharedManager(); }
  PlayerOfLists player_;
};

}  // namespace

std::shared_ptr<AppStorageFileManager> installLiveStorageManager(PlayerOfLists player) {
  OvFileManager& facade = OvFileManager::defaultManager();
  // The process's own Wi-Fi storage lives as long as the process: held, never released.
  facade.setWirelessStorage(std::shared_ptr<IOvWirelessStorage>(&OvWirelessStorageFileManager::defaultManager(),
                                                                [](IOvWirelessStorage*) {}));
  facade.setWirelessStorageTopURL(OvWirelessStorageFileManager::URLForUserDirectory());
  facade.setAccessories(std::make_shared<LiveAccessories>());
  AppStorageFileManager::Ports ports;
  ports.wireless = std::make_shared<WirelessStorageSession>(OvWirelessStorageFileManager::defaultManager());
  ports.playback = std::make_shared<LivePlayback>(std::move(player));
  auto manager = std::make_shared<AppStorageFileManager>(std::move(ports));
  StorageFileManager::setSharedManager(manager);
  return manager;
}

void uninstallLiveStorageManager(std::shared_ptr<AppStorageFileManager>& manager) {
  if (!manager) return;
  // Runs while the manager is still the shared one and the facade still has its accessories and
  // back-end; the lines below take these away.
  manager->applicationWillQuit();
  StorageFileManager::setSharedManager(nullptr);
  OvFileManager& facade = OvFileManager::defaultManager();
  facade.setAccessories(nullptr);
  facade.setWirelessStorage(nullptr);
  // Drops the caller's reference only, so another holder keeps the object alive. The null left
  // behind makes a second call return at the check above.
  manager.reset();
}

void endStorageCallsForQuit() { dm_end_calls_at_quit(); }

}  // namespace storagemanager
