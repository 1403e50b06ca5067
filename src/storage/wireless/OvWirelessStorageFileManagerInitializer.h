// The Wi-Fi storage session: runs the kit's device discovery while a network is up (a watchdog
// retries the start and notices the network going), counts the devices found, posts the appear
// and disappear notifications of the file facade, and opens and closes the session with the
// first device found on its first disk. Discovery runs on the main thread: the kit's device events
// arrive there, so the count needs no lock. The session opens on a worker (a slow device must not
// hold the window) while screens and the engine read what it found, so that is kept under a lock
// and handed out by value.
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

  bool isOpened() const;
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
  std::optional<DMPMDeviceInfo> connectDeviceModel() const;
  std::string rootDir() const;
  std::string prefixDirPath() const;
  std::string firmwareVersion() const;
  std::string deviceName() const;
  DMProtocolWrapper& protocol() { return dmProtocol_; }

 private:
  void protocolWrapperAppearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) override;
  void protocolWrapperDisappearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) override;
  void post(const char* name);

  std::unique_ptr<platform::Timer> timerWatchdog_;
  bool discoveringService_ = false;
  int64_t discoveredCount_ = 0;
  DMProtocolWrapper& dmProtocol_;
  mutable std::mutex locationMutex_;  // guards the device of the open session and what was read of it
  std::optional<DMPMDeviceInfo> connectDeviceModel_;
  std::string rootDir_;
  std::string prefixDirPath_;
  std::string firmwareVersion_;
  std::string deviceName_;
  std::chrono::milliseconds watchdogInterval_;
};
