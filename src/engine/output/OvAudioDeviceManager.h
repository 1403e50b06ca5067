// The one place that knows which output the sound goes to. It keeps a snapshot of the current
// route (OvDeviceInfo), probes which of the ten output rates the current device accepts and
// caches the answer per port name, and announces changes with notifications on the main queue:
// "OvAudioDeviceManagerDeviceChangeNotification" (device name and type) and
// "OvAudioDeviceManagerDeviceDisconnectNotification". The player reloads its rate list on every
// change.
//
// Route changes arrive on the audio session's notification thread and accessory events on the
// thread that reports them; both may wait there (up to 1.2 s and 0.5 s, on the injected clock).
// Every property is guarded, so any thread may read it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/output/OvDeviceInfo.h"
#include "platform/AudioSession.h"
#include "platform/Error.h"

namespace platform {
class AccessoryAudioReport;
class AccessoryManager;
}  // namespace platform

inline constexpr const char* OvAudioDeviceManagerDeviceChangeNotification =
    "OvAudioDeviceManagerDeviceChangeNotification";
inline constexpr const char* OvAudioDeviceManagerDeviceChangeDeviceNameKey =
    "OvAudioDeviceManagerDeviceChangeDeviceNameKey";
inline constexpr const char* OvAudioDeviceManagerDeviceChangeDeviceTypeKey =
    "OvAudioDeviceManagerDeviceChangeDeviceTypeKey";
// True when only the device's name changed, its port and type the same: the sound server
// playing to another of its outputs, which carries the program's stream over itself.
inline constexpr const char* OvAudioDeviceManagerDeviceChangeRenamedKey = "OvAudioDeviceManagerDeviceChangeRenamedKey";
inline constexpr const char* OvAudioDeviceManagerDeviceDisconnectNotification =
    "OvAudioDeviceManagerDeviceDisconnectNotification";

// Posted (on the main queue) when the current route's device did not play and the sound
// server's shared device plays instead; the user info is the output's error
// (OvAlsaDeviceOutput::kFallbackPcmKey, kFallbackBusyKey) plus its code under the key below.
inline constexpr const char* OvAudioDeviceManagerOutputFallbackNotification =
    "OvAudioDeviceManagerOutputFallbackNotification";
inline constexpr const char* OvAudioDeviceManagerOutputFallbackCodeKey = "code";

// Probed in this order; a rate is listed only when the device runs at it exactly.
inline constexpr uint32_t kOvDeviceProbeRates[] = {768000, 705600, 384000, 352800, 192000,
                                                   176400, 96000,  88200,  48000,  44100};

class OvAudioDeviceManager {
 public:
  using RouteChangeReason = platform::AudioSession::RouteChangeReason;

  // The time source of the waits: real sleeps in the product, counted ones in tests.
  class Clock {
   public:
    virtual ~Clock() = default;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
    // The steady clock with real sleeps (shared; stateless).
    static std::shared_ptr<Clock> steady();
  };

  // A new device may need its accessory to announce itself first.
  static constexpr std::chrono::milliseconds kWaitStep{100};
  static constexpr int kRouteChangeWaitSteps = 12;
  static constexpr int kAccessoryWaitSteps = 5;

  // Over the shared audio session, the shared accessory manager and the steady clock; created
  // once.
  static OvAudioDeviceManager& sharedManager();

  // With `accessories`, the manager's accessories are reported into the session (and its watch
  // starts) before the first snapshot, so that the earphones plugged in at start are named.
  OvAudioDeviceManager(platform::AudioSession& session, std::shared_ptr<Clock> clock,
                       platform::AccessoryManager* accessories = nullptr);
  ~OvAudioDeviceManager();
  OvAudioDeviceManager(const OvAudioDeviceManager&) = delete;
  OvAudioDeviceManager& operator=(const OvAudioDeviceManager&) = delete;

  std::string deviceName() const;
  std::string deviceDacName() const;
  OvDeviceType deviceType() const;
  std::string deviceFirmwareRevision() const;
  std::string deviceHardwareRevision() const;
  bool isBrevantDAC() const;
  // Port name → supported rates.
  std::map<std::string, std::vector<uint32_t>> samplingMap() const;
  // An accessory connected since the last route change was handled.
  bool isLoadConnectAccessory() const { return loadConnectAccessory_.load(); }

  // The rates the current device accepts, from the cache or by probing. Empty, and nothing
  // cached, while another program plays.
  std::vector<uint32_t> supportedSamplerate();

  // The player fell back to the shared device (`error` from OvAlsaDeviceOutput): kept until the
  // route changes, and announced.
  void noteOutputFallback(const platform::Error& error);
  std::optional<platform::Error> outputFallback() const;

  // Takes a new snapshot. With a route-change reason, announces what changed; without one
  // (the first call) only records it.
  void updateDeviceInfo(std::optional<RouteChangeReason> reason);
  // The accessory path: announces a new device once its name settles.
  void updateDeviceInfo();

  // Observers (called by the session's observations; public for tests and callers).
  void sessionRouteDidChange(RouteChangeReason reason);
  void accessoryDidConnect();
  void accessoryDidDisconnect();

 private:
  struct Snapshot {
    std::string deviceName;
    std::string deviceDacName;
    OvDeviceType deviceType = OvDeviceTypeNone;
    std::string deviceFirmwareRevision;
    std::string deviceHardwareRevision;
    bool brevantDAC = false;
  };
  Snapshot takeSnapshot() const;
  void store(const Snapshot& snapshot);
  bool hasCacheEntry(const std::string& portName) const;
  void postChange(const Snapshot& snapshot, bool renamed = false);
  void postDisconnect();

  platform::AudioSession& session_;
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;  // guards current_ and samplingMap_
  Snapshot current_;
  std::map<std::string, std::vector<uint32_t>> samplingMap_;
  std::optional<platform::Error> outputFallback_;
  std::atomic<bool> loadConnectAccessory_{false};
  // Last, so that they end first: no observer runs on a half-destroyed manager.
  platform::AudioSession::Observation routeObservation_;
  platform::AudioSession::Observation accessoryObservation_;
  std::unique_ptr<platform::AccessoryAudioReport> accessoryReport_;
};
