// The Wi-Fi storage session: runs the kit's device discovery while a network is up (a watchdog
// retries the start and notices the network going), counts the devices found, posts the appear
// and disappear notifications of the file facade, and opens and closes the session with the
// first device found on its first disk. Everything here runs on the main thread: the kit's device
// events arrive there, so the count needs no lock. Only the open session's place (its root folder
// and device) is also read from other threads, through location().
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Timer.h"
#include "storage/wireless/DMProtocolWrapper.h"

class OvWirelessStorageFileManagerInitializer : private DMProtocolWrapperDelegate {
 public:
  static constexpr std::chrono::milliseconds kWatchdogInterval{3000};

  explicit OvWirelessStorageFileManagerInitializer(DMProtocolWrapper& protocol,
                                                   std::chrono::milliseconds watchdogInterval = kWatchdogInterval);
  ~OvWirelessStorageFileManagerInitializer() override;
  static OvWirelessStorageFileManagerInitializer& sharedInitializer();

  bool startDiscoverService();
  void stopDiscoverService();
  bool setupStorageWithError();
  void closeStorage();
  void fireWatchdogTimer();

  bool isOpened() const { return connectDeviceModel_.has_value(); }
  // The open session's root folder and device, read together under a lock: the engine asks for
  // http addresses on its own threads while the session opens and closes on the main thread.
  struct Location {
    std::string rootDir;
    DMPMDeviceInfo device;
  };
  std::optional<Location> location() const;
  bool isAccessPointConnected() const { return dmProtocol_.accesspointConnected(); }
  bool discoveringService() const { return discoveringService_; }
  int64_t discoveredCount() const { return discoveredCount_; }
  const std::optional<DMPMDeviceInfo>& connectDeviceModel() const { return connectDeviceModel_; }
  const std::string& rootDir() const { return rootDir_; }
  const std::string& prefixDirPath() const { return prefixDirPath_; }
  const std::string& firmwareVersion() const { return firmwareVersion_; }
  const std::string& deviceName() const { return deviceName_; }
  DMProtocolWrapper& protocol() { return dmProtocol_; }

 private:
  void protocolWrapperAppearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) override;
  void protocolWrapperDisappearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) override;
  void post(const char* name);

  std::unique_ptr<platform::Timer> timerWatchdog_;
  bool discoveringService_ = false;
  int64_t discoveredCount_ = 0;
  DMProtocolWrapper& dmProtocol_;
  mutable std::mutex locationMutex_;  // guards connectDeviceModel_ and rootDir_ for location()
  std::optional<DMPMDeviceInfo> connectDeviceModel_;
  std::string rootDir_;
  std::string prefixDirPath_;
  std::string firmwareVersion_;
  std::string deviceName_;
  std::chrono::milliseconds watchdogInterval_;
};
