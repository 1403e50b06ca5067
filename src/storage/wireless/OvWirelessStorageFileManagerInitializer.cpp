/*
 * Drives discovery and the device session through the protocol wrapper. Starting discovery also
 * arms a repeating timer, whose ticks retry a failed start or, once the network is gone, drop the
 * found devices and the session. Device events from the wrapper adjust the count and are passed on
 * as notifications. Opening a session queries the kit first and stores the results under the mutex
 * at the end; the getters return copies, and the presence of the connected device is what marks
 * the session as open.
 */
#include "storage/wireless/OvWirelessStorageFileManagerInitializer.h"

#include "platform/NotificationCenter.h"
#include "storage/facade/OvFileManager.h"

OvWirelessStorageFileManagerInitializer::OvWirelessStorageFileManagerInitializer(DMProtocolWrapper& protocol,
                                                                                 std::chrono::milliseconds watchdogInterval)
    : dmProtocol_(protocol), watchdogInterval_(watchdogInterval) {
  dmProtocol_.setDelegate(this);
}

OvWirelessStorageFileManagerInitializer::~OvWirelessStorageFileManagerInitializer() {
  stopDiscoverService();
  // The wrapper is held by reference and outlives this object, so it must not keep a delegate
  // pointer to it.
  dmProtocol_.setDelegate(nullptr);
}

OvWirelessStorageFileManagerInitializer& OvWirelessStorageFileManagerInitializer::sharedInitializer() {
  // Allocated once and never deleted, so the destructor does not run for the shared instance at
  // exit.
  static auto* shared = new OvWirelessStorageFileManagerInitializer(DMProtocolWrapper::defaultProtocol());
  return *shared;
}

void OvWirelessStorageFileManagerInitializer::post(const char* name) {
  platform::NotificationCenter::defaultCenter().post(name, this);
}

bool OvWirelessStorageFileManagerInitializer::startDiscoverService() {
  if (discoveringService_) return true;
  // Armed before the attempt below, so a false result still leaves the timer running to try again.
  timerWatchdog_ = platform::Timer::scheduled(watchdogInterval_, true, [this] { fireWatchdogTimer(); });
  if (dmProtocol_.accesspointConnected() && dmResponseSucceeded(dmProtocol_.dmStartServiceWithError())) {
    discoveringService_ = true;
    return true;
  }
  return false;
}

void OvWirelessStorageFileManagerInitializer::stopDiscoverService() {
  timerWatchdog_.reset();
  if (discoveringService_) {
    dmProtocol_.dmStopServiceWithError();
    discoveringService_ = false;
  }
}

void OvWirelessStorageFileManagerInitializer::fireWatchdogTimer() {
  const bool network = dmProtocol_.accesspointConnected();
  if (network) {
    if (!discoveringService_) startDiscoverService();
    return;
  }
  // With nothing found there is no loss to announce; this also keeps later ticks without a network
  // from posting again.
  if (discoveredCount_ < 1) return;
  // The count drops to zero in one step with a single notification: three found devices give one
  // post, not three.
  discoveredCount_ = 0;
  post(OvFileManagerDidDisappearWirelessStorageNotification);
  closeStorage();
  if (discoveringService_) {
    dmProtocol_.dmStopServiceWithError();
    discoveringService_ = false;
  }
}

void OvWirelessStorageFileManagerInitializer::protocolWrapperAppearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) {
  ++discoveredCount_;
  post(OvFileManagerDidAppearWirelessStorageNotification);
}

void OvWirelessStorageFileManagerInitializer::protocolWrapperDisappearDevice(DMProtocolWrapper&, const DMPMDeviceInfo&) {
  // More losses than finds (a device lost across a restart of discovery) must not go negative.
  if (discoveredCount_ > 0) --discoveredCount_;
  post(OvFileManagerDidDisappearWirelessStorageNotification);
}

// Connects to the first listed device, then reads its disks and version. The fields are written
// only after every step has succeeded, so a failed attempt leaves them as they were.
bool OvWirelessStorageFileManagerInitializer::setupStorageWithError() {
  const DMResponse list = dmProtocol_.dmGetDeviceInfoListWithError();
  const auto* devices = dmResponseData<std::vector<DMPMDeviceInfo>>(list);
  if (!dmResponseSucceeded(list) || !devices || devices->empty()) return false;
  const DMPMDeviceInfo device = devices->front();
  if (!dmResponseSucceeded(dmProtocol_.dmConnectDeviceWithDevice(device))) return false;

  // From here on the device is logged in: any failure logs out again.
  const auto fail = [&] {
    dmProtocol_.dmDisconnectDeviceWithDevice(device);
    return false;
  };
  const DMResponse storage = dmProtocol_.dmGetStorageInfoWithDevice(device);
  const auto* disks = dmResponseData<DMPMDiskListInfo>(storage);
  if (!dmResponseSucceeded(storage) || !disks || !disks->diskList || disks->diskList->empty()) return fail();
  const DMResponse version = dmProtocol_.dmGetVersionWithError();
  if (!dmResponseSucceeded(version)) return fail();

  const DMPMDiskInfo& disk = disks->diskList->front();
  const std::string* versionText = dmResponseData<std::string>(version);
  // Taken only after the last kit call, so readers on other threads never wait for a slow device.
  std::lock_guard lock(locationMutex_);
  firmwareVersion_ = versionText ? *versionText : std::string();
  prefixDirPath_ = disk.path.value_or("");
  // A missing name and an empty one both become "UNKNOWN".
  deviceName_ = device.dev_name.value_or("").empty() ? "UNKNOWN" : *device.dev_name;
  rootDir_ = disk.name.value_or("");
  connectDeviceModel_ = device;
  return true;
}

// Works on a copy so that the lock is not held during the disconnect. Without a session it does
// nothing. The root folder, names and version keep their last values, so they don't show whether a
// session is open.
void OvWirelessStorageFileManagerInitializer::closeStorage() {
  const std::optional<DMPMDeviceInfo> device = connectDeviceModel();
  if (!device) return;
  dmProtocol_.dmDisconnectDeviceWithDevice(*device);
  std::lock_guard lock(locationMutex_);
  connectDeviceModel_.reset();
}

bool OvWirelessStorageFileManagerInitializer::isOpened() const {
  std::lock_guard lock(locationMutex_);
  return connectDeviceModel_.has_value();
}

std::optional<DMPMDeviceInfo> OvWirelessStorageFileManagerInitializer::connectDeviceModel() const {
  std::lock_guard lock(locationMutex_);
  return connectDeviceModel_;
}

std::string OvWirelessStorageFileManagerInitializer::rootDir() const {
  std::lock_guard lock(locationMutex_);
  return rootDir_;
}

std::string OvWirelessStorageFileManagerInitializer::prefixDirPath() const {
  std::lock_guard lock(locationMutex_);
  return prefixDirPath_;
}

std::string OvWirelessStorageFileManagerInitializer::firmwareVersion() const {
  std::lock_guard lock(locationMutex_);
  return firmwareVersion_;
}

std::string OvWirelessStorageFileManagerInitializer::deviceName() const {
  std::lock_guard lock(locationMutex_);
  return deviceName_;
}

std::optional<OvWirelessStorageFileManagerInitializer::Location> OvWirelessStorageFileManagerInitializer::location() const {
  std::lock_guard lock(locationMutex_);
  // The device decides, since the root folder text outlives a closed session.
  if (!connectDeviceModel_) return std::nullopt;
  return Location{rootDir_, *connectDeviceModel_};
}
