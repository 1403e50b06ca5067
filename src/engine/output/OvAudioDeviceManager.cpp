/*
 * Keeps a record of the current output device, caches the sample rates each device supports and
 * announces device changes as notifications. Route changes and accessory connections arrive
 * through session observers; both take a fresh snapshot, compare it with the stored one, fill the
 * rate cache and post. The two may overlap for one device, so each waits a bounded time for the
 * other, through loadConnectAccessory_ and the stored name. mutex_ guards the stored state but is
 * not held while waiting, probing or posting.
 */
#include "engine/output/OvAudioDeviceManager.h"

#include <thread>

#include "platform/NotificationCenter.h"
#include "platform/accessory/AccessoryAudioReport.h"

namespace {

class SteadyClock final : public OvAudioDeviceManager::Clock {
 public:
  void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<OvAudioDeviceManager::Clock> OvAudioDeviceManager::Clock::steady() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

OvAudioDeviceManager& OvAudioDeviceManager::sharedManager() {
  static OvAudioDeviceManager manager(platform::AudioSession::shared(), Clock::steady(),
                                      &platform::AccessoryManager::sharedAccessoryManager());
  return manager;
}

OvAudioDeviceManager::OvAudioDeviceManager(platform::AudioSession& session,
                                           std::shared_ptr<Clock> clock,
                                           platform::AccessoryManager* accessories)
    : session_(session), clock_(clock ? std::move(clock) : Clock::steady()) {
  // Those connected now reach the session before this manager observes it: the first snapshot
  // below names them, without a wait per accessory.
  if (accessories) accessoryReport_ = std::make_unique<platform::AccessoryAudioReport>(*accessories, session_);
  routeObservation_ =
      session_.addRouteChangeObserver([this](RouteChangeReason reason) { sessionRouteDidChange(reason); });
  accessoryObservation_ =
      session_.addAccessoryObserver([this](const platform::AudioAccessory&, bool connected) {
        if (connected)
          accessoryDidConnect();
        else
          accessoryDidDisconnect();
      });
  // Without a reason this only fills in the first snapshot: nothing is probed or posted.
  updateDeviceInfo(std::nullopt);
}

OvAudioDeviceManager::~OvAudioDeviceManager() {
  accessoryReport_.reset();
  // The observers capture this, so they are dropped before the state they use is destroyed.
  routeObservation_.reset();
  accessoryObservation_.reset();
}

// Each getter locks for itself, so two calls in a row may describe different devices if a change
// falls between them.
std::string OvAudioDeviceManager::deviceName() const {
  std::lock_guard lock(mutex_);
  return current_.deviceName;
}

std::string OvAudioDeviceManager::deviceDacName() const {
  std::lock_guard lock(mutex_);
  return current_.deviceDacName;
}

OvDeviceType OvAudioDeviceManager::deviceType() const {
  std::lock_guard lock(mutex_);
  return current_.deviceType;
}

std::string OvAudioDeviceManager::deviceFirmwareRevision() const {
  std::lock_guard lock(mutex_);
  return current_.deviceFirmwareRevision;
}

std::string OvAudioDeviceManager::deviceHardwareRevision() const {
  std::lock_guard lock(mutex_);
  return current_.deviceHardwareRevision;
}

bool OvAudioDeviceManager::isBrevantDAC() const {
  std::lock_guard lock(mutex_);
  return current_.brevantDAC;
}

std::map<std::string, std::vector<uint32_t>> OvAudioDeviceManager::samplingMap() const {
  std::lock_guard lock(mutex_);
  return samplingMap_;
}

OvAudioDeviceManager::Snapshot OvAudioDeviceManager::takeSnapshot() const {
  const OvDeviceInfo info(session_);
  // Filled by position, so the order here has to match the fields of Snapshot.
  return {info.deviceName(),         info.deviceDacName(),          info.deviceType(),
          info.deviceFirmwareRevision(), info.deviceHardwareRevision(), info.brevantDAC()};
}

void OvAudioDeviceManager::store(const Snapshot& snapshot) {
  std::lock_guard lock(mutex_);
  current_ = snapshot;
}

bool OvAudioDeviceManager::hasCacheEntry(const std::string& portName) const {
  std::lock_guard lock(mutex_);
  return samplingMap_.count(portName) > 0;
}

std::vector<uint32_t> OvAudioDeviceManager::supportedSamplerate() {
  // Checked before the cache: while another program plays, even a device with known rates reports
  // none.
  if (session_.isOtherAudioPlaying()) return {};
  // The name is taken before the probe so that it can be compared afterwards.
  const std::string portName = deviceDacName();
  {
    std::lock_guard lock(mutex_);
    if (auto it = samplingMap_.find(portName); it != samplingMap_.end()) return it->second;
  }
  // The lock is released here, so other threads can read the device state during the probe.
  const auto probe = session_.probeCurrentOutputRates(kOvDeviceProbeRates);
  // Taken by another program between the check and the probe: as above.
  if (probe.status == platform::AudioRateProbe::Status::Busy) return {};
  // A device that could not be queried at all is asked again next time, not cached as empty.
  if (probe.status == platform::AudioRateProbe::Status::Unavailable) return {};
  std::lock_guard lock(mutex_);
  // If the route moved from device A to B during the probe, the rates may belong to either, so
  // they are returned but not cached. A device without a name is not cached either.
  if (!portName.empty() && current_.deviceDacName == portName) samplingMap_[portName] = probe.rates;
  return probe.rates;
}

void OvAudioDeviceManager::updateDeviceInfo(std::optional<RouteChangeReason> reason) {
  const Snapshot snapshot = takeSnapshot();
  bool changed = false;
  bool renamed = false;
  {
    // Comparing and replacing happen under one lock, so two updates cannot both measure themselves
    // against the same old device.
    std::lock_guard lock(mutex_);
    // True when only the name differs: the same DAC name and type going from "Speakers" to
    // "Headphones" is a rename, while a new DAC name is another device.
    renamed = snapshot.deviceDacName == current_.deviceDacName && snapshot.deviceType == current_.deviceType &&
              snapshot.deviceName != current_.deviceName;
    // The sound server's port stays the same while it plays to another of its outputs: the
    // name tells that change as a port name tells a phone's.
    changed = reason && (snapshot.deviceDacName != current_.deviceDacName ||
                         snapshot.deviceType != current_.deviceType || snapshot.deviceName != current_.deviceName);
    current_ = snapshot;
    // Another device, or the same one back: whatever fell back opens the route afresh.
    if (reason) outputFallback_.reset();
  }
  if (!reason) return;
  // A removal posts the disconnect and then also the change to whatever device is current now. A
  // new device is announced even if the snapshot is the same; other reasons need a difference.
  if (*reason == RouteChangeReason::OldDeviceUnavailable) {
    postDisconnect();
  } else if (!changed && *reason != RouteChangeReason::NewDeviceAvailable) {
    return;
  }
  // Probed before posting, so listeners usually find the rates cached. A probe that yields nothing
  // does not hold back the notification.
  if (!hasCacheEntry(snapshot.deviceDacName)) supportedSamplerate();
  postChange(snapshot, renamed);
}

// The accessory side of a connection. The snapshot is taken once and the stored name is read again
// at each step; if the names still differ when the steps run out, this call records and announces
// the device itself.
void OvAudioDeviceManager::updateDeviceInfo() {
  const Snapshot snapshot = takeSnapshot();
  // A route change being handled meanwhile may record the same device; then there is nothing
  // left to announce.
  for (int i = 0; i < kAccessoryWaitSteps && snapshot.deviceName != deviceName(); ++i)
    clock_->sleepFor(kWaitStep);
  if (snapshot.deviceName == deviceName()) return;
  store(snapshot);
  if (!hasCacheEntry(snapshot.deviceDacName)) supportedSamplerate();
  postChange(snapshot);
}

void OvAudioDeviceManager::sessionRouteDidChange(RouteChangeReason reason) {
  if (reason == RouteChangeReason::NewDeviceAvailable) {
    // Gives the accessory's connection time to arrive, so the snapshot can include it. The wait
    // blocks the calling thread for at most kRouteChangeWaitSteps steps, after which the update
    // goes ahead anyway.
    for (int i = 0; i < kRouteChangeWaitSteps && !loadConnectAccessory_.load(); ++i)
      clock_->sleepFor(kWaitStep);
  }
  updateDeviceInfo(reason);
  // Used up here, so the next new device waits for its own accessory.
  loadConnectAccessory_.store(false);
}

void OvAudioDeviceManager::accessoryDidConnect() {
  // Raised before the update, because a route change may be waiting for it and has to go on for
  // the stored name to catch up.
  loadConnectAccessory_.store(true);
  updateDeviceInfo();
}

void OvAudioDeviceManager::accessoryDidDisconnect() {
  // The route change that follows reports the device going away.
}

void OvAudioDeviceManager::postChange(const Snapshot& snapshot, bool renamed) {
  platform::Dictionary info{{OvAudioDeviceManagerDeviceChangeDeviceNameKey, snapshot.deviceName},
                            {OvAudioDeviceManagerDeviceChangeDeviceTypeKey, static_cast<int>(snapshot.deviceType)}};
  // The key is present only for a rename; listeners have to read its absence as false.
  if (renamed) info[OvAudioDeviceManagerDeviceChangeRenamedKey] = true;
  platform::NotificationCenter::defaultCenter().postOnMainQueue(OvAudioDeviceManagerDeviceChangeNotification, this,
                                                                std::move(info));
}

void OvAudioDeviceManager::postDisconnect() {
  platform::NotificationCenter::defaultCenter().postOnMainQueue(
      OvAudioDeviceManagerDeviceDisconnectNotification, this, {});
}

void OvAudioDeviceManager::noteOutputFallback(const platform::Error& error) {
  {
    // Stored before posting, so an observer that calls outputFallback() finds this error. The lock
    // ends with the block, as such a call takes it again.
    std::lock_guard lock(mutex_);
    outputFallback_ = error;
  }
  // Starts from the error's own user info, so its keys reach the listeners beside the code.
  platform::Dictionary info = error.userInfo;
  info[OvAudioDeviceManagerOutputFallbackCodeKey] = int64_t(error.code);
  platform::NotificationCenter::defaultCenter().post(OvAudioDeviceManagerOutputFallbackNotification, this,
                                                     std::move(info));
}

// Empty until a fallback is noted, and again after the next route change that carries a reason.
std::optional<platform::Error> OvAudioDeviceManager::outputFallback() const {
  std::lock_guard lock(mutex_);
  return outputFallback_;
}
