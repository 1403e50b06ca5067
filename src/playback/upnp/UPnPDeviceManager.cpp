/*
 * Keeps one control point running while discovery is enabled and the network is reachable, and
 * turns its device reports into a list that other threads can copy. Network changes and enabling
 * go through refreshSearchState, which starts or stops the control point. Its callbacks edit
 * mutableDevices_ under mutex_, copy the result to devices_ under devicesMutex_, and queue a
 * notification on the main queue. Where both locks are held, mutex_ is taken first. stopSearch
 * hands the old control point to a thread that the destructor joins.
 */
#include "playback/upnp/UPnPDeviceManager.h"

#include <chrono>

#include "platform/MainQueue.h"
#include "platform/Reachability.h"
#include "platform/Thread.h"
#include "playback/upnp/UPnPInterfaceMonitor.h"
#include "playback/upnp/stack/LibUPnPStack.h"

const std::vector<std::string>& UPnPDeviceManager::searchTargets() {
  static const std::vector<std::string> targets = {
      UPnPControlPoint::kRootDeviceSearchTarget,
      "ssdp:all",
      "urn:schemas-upnp-org:device:MediaRenderer:1",
      "urn:schemas-upnp-org:device:MediaServer:1",
      "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
      "urn:schemas-upnp-org:device:RemoteUIServerDevice:1",
      "urn:schemas-upnp-org:device:RemoteUIClientDevice:1",
      std::string(kVendorURNNamespace) + ":device:WebdavServer:1",
      std::string(kVendorURNNamespace) + ":device:ProxyServer:1",
  };
  return targets;
}

UPnPDeviceManager::UPnPDeviceManager(std::shared_ptr<UPnPStack> stack, std::shared_ptr<UPnPNetworkMonitor> monitor)
    : stack_(std::move(stack)), monitor_(std::move(monitor)) {
  auto& center = platform::NotificationCenter::defaultCenter();
  reachabilityObserver_ = center.addObserver(platform::kReachabilityChangedNotification, nullptr,
                                             [this](const platform::Notification& n) { reachabilityChange(n); });
  foregroundObserver_ = center.addObserver(ApplicationWillEnterForegroundNotification, nullptr,
                                           [this](const platform::Notification& n) { applicationWillEnterForeground(n); });
  refreshSearchState();
}

// Clearing alive_ first turns main-queue blocks that are still pending into no-ops, because they
// capture this.
UPnPDeviceManager::~UPnPDeviceManager() {
  *alive_ = false;
  reachabilityObserver_.remove();
  foregroundObserver_.remove();
  if (ctrlPoint_) {
    ctrlPoint_->setDelegate(nullptr);
    ctrlPoint_->stop();
  }
  std::lock_guard lock(stopThreadsMutex_);
  // The stop threads lock devicesMutex_ through this, so they must end before the members are
  // destroyed.
  for (std::thread& thread : stopThreads_) thread.join();
}

UPnPDeviceManager& UPnPDeviceManager::sharedManager() {
  static UPnPDeviceManager* manager = [] {
    const std::string interfaceName = platform::Reachability().interfaceName();  // $ORVALO_NET_INTERFACE
    auto monitor = std::make_shared<UPnPInterfaceMonitor>(UPnPNetworkChangeSource::netlink(),
                                                          UPnPInterfaceMonitor::systemReaders(interfaceName));
    auto stack = std::make_shared<LibUPnPStack>(interfaceName);
    // Lives for the whole process: the stack's threads and the filtered managers refer to it.
    return new UPnPDeviceManager(stack, monitor);
  }();
  return *manager;
}

void UPnPDeviceManager::search() {
  if (!ctrlPoint_) return;
  const std::vector<std::string>& targets = searchTargets();
  ctrlPoint_->search();
  // Entry 0, the root device target, is skipped here: nine targets give one plain search() and
  // eight searchWithST calls.
  for (size_t i = 1; i < targets.size(); ++i) ctrlPoint_->searchWithST(targets[i]);
}

// Empties both lists without announcing it at once; listeners hear of it from the next device
// report or, failing that, from the post made one second later.
void UPnPDeviceManager::research() {
  {
    std::lock_guard lock(mutex_);
    allDeviceRemove(mutableDevices_);
    mutableDevices_.clear();
    std::lock_guard published(devicesMutex_);
    allDeviceRemove(devices_);
    devices_.clear();
  }
  search();
  // The delayed post runs only if its number is still current. If this call makes the counter 5
  // and a device report raises it to 6 within the second, the block finds 5 != 6 and does nothing.
  const uint64_t request = ++delayedPost_;
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::asyncAfter(std::chrono::milliseconds(1000), [this, alive, request] {
    if (auto living = alive.lock(); living && *living && request == delayedPost_) postNow();
  });
}

void UPnPDeviceManager::startSearch() {
  // A running control point is replaced, not kept, so a change of interfaces also leads to a fresh
  // start with empty lists.
  stopSearch();
  ctrlPoint_ = stack_->createControlPoint();
  if (!ctrlPoint_) {
    scheduleStartRetry();
    return;
  }
  startRetries_ = 0;
  // The delegate is set before the searches go out, so that no answer to them arrives without a
  // receiver.
  ctrlPoint_->setDelegate(this);
  search();
}

// Counts attempts across failures: with a limit of 5 and a delay of 2 seconds, the last retry
// comes about 10 seconds after the first failure. A successful start, a network change or enabling
// sets the count back to 0.
void UPnPDeviceManager::scheduleStartRetry() {
  if (startRetries_ >= kMaxStartRetries) return;
  ++startRetries_;
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::asyncAfter(kStartRetryDelay, [this, alive] {
    // Going through refreshSearchState checks enabled_ and the network again, so a retry does not
    // start discovery that was switched off meanwhile.
    if (auto living = alive.lock(); living && *living && !ctrlPoint_) refreshSearchState();
  });
}

// Does nothing, and posts nothing, when no control point is running. Otherwise the lists are empty
// on return, while removing the devices and stopping the control point go on in the background.
void UPnPDeviceManager::stopSearch() {
  if (!ctrlPoint_) return;
  // Detached first, so that later reports do not refill the lists cleared below.
  ctrlPoint_->setDelegate(nullptr);
  DeviceList copy;
  {
    std::lock_guard lock(mutex_);
    mutableDevices_.clear();
    std::lock_guard published(devicesMutex_);
    copy = std::move(devices_);
    devices_.clear();
  }
  std::shared_ptr<UPnPControlPoint> controlPoint(std::move(ctrlPoint_));
  {
    std::lock_guard lock(stopThreadsMutex_);
    // The thread owns the device copy and the control point, and removes the devices before it
    // stops the control point they came from.
    stopThreads_.emplace_back([this, copy = std::move(copy), controlPoint] {
      platform::setCurrentThreadName("upnp-stop");
      {
        std::lock_guard published(devicesMutex_);
        allDeviceRemove(copy);
      }
      controlPoint->stop();
    });
  }
  postUPnPDevicesDidChangeNotification();
}

void UPnPDeviceManager::refreshSearchState() {
  if (!enabled_) return;
  switch (monitor_->currentReachabilityStatus()) {
    case 1:
    case 2:
      startSearch();
      break;
    case 0:
      stopSearch();
      // Needed because stopSearch returns without a post when there was no control point.
      postUPnPDevicesDidChangeNotification();
      break;
    default:
      break;
  }
}

UPnPDeviceManager::DeviceList UPnPDeviceManager::devices() const {
  std::lock_guard published(devicesMutex_);
  return devices_;
}

void UPnPDeviceManager::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    startRetries_ = 0;
    refreshSearchState();
  } else {
    stopSearch();
  }
}

void UPnPDeviceManager::controlPointDeviceAdded(UPnPControlPoint& controlPoint, const std::string& udn) {
  reloadDevicesWithUpdateUdn(controlPoint, udn, {});
  postUPnPDevicesDidChangeNotification();
}

void UPnPDeviceManager::controlPointDeviceUpdated(UPnPControlPoint& controlPoint, const std::string& udn) {
  reloadDevicesWithUpdateUdn(controlPoint, udn, {});
  postUPnPDevicesDidChangeNotification();
}

void UPnPDeviceManager::controlPointDeviceRemoved(UPnPControlPoint& controlPoint, const std::string& udn) {
  reloadDevicesWithUpdateUdn(controlPoint, {}, udn);
  postUPnPDevicesDidChangeNotification();
}

void UPnPDeviceManager::controlPointDeviceInvalid(UPnPControlPoint& controlPoint, const std::string& udn) {
  reloadDevicesWithUpdateUdn(controlPoint, {}, udn);
  postUPnPDevicesDidChangeNotification();
}

void UPnPDeviceManager::reachabilityChange(const platform::Notification& notification) {
  if (notification.object != monitor_->sender()) return;
  startRetries_ = 0;
  refreshSearchState();
}

void UPnPDeviceManager::applicationWillEnterForeground(const platform::Notification&) { search(); }

// Applies one report and publishes the result; an empty UDN means that half is not wanted. A known
// stack device is updated in place, so its wrapper stays the same object. With entries A and B, a
// new stack device under A's UDN drops the old A and gives B, A.
void UPnPDeviceManager::reloadDevicesWithUpdateUdn(UPnPControlPoint& controlPoint, const std::string& updateUdn,
                                                   const std::string& removeUdn) {
  std::lock_guard lock(mutex_);
  if (!removeUdn.empty()) {
    // Walking backwards keeps the remaining indexes valid after an erase.
    for (size_t i = mutableDevices_.size(); i-- > 0;) {
      if (mutableDevices_[i]->udn() == removeUdn) {
        mutableDevices_[i]->remove();
        mutableDevices_.erase(mutableDevices_.begin() + std::ptrdiff_t(i));
      }
    }
  }
  std::shared_ptr<UPnPStackDevice> looked = updateUdn.empty() ? nullptr : controlPoint.deviceForUDN(updateUdn);
  if (looked) {
    for (const std::shared_ptr<UPnPDevice>& device : mutableDevices_) {
      if (device->cObject() == looked.get()) {
        device->update();
        // Marks the device as handled, so it is not appended a second time below.
        looked = nullptr;
        break;
      }
    }
  }
  const std::string lookedUdn = UPnPUDNOfDevice(looked.get());
  if (!lookedUdn.empty()) {
    // A device that came back under its UDN with a new stack device replaces the old entry.
    for (size_t i = mutableDevices_.size(); i-- > 0;) {
      if (UPnPUDNOfDevice(mutableDevices_[i]->stackDevice().get()) == lookedUdn) {
        mutableDevices_.erase(mutableDevices_.begin() + std::ptrdiff_t(i));
        break;
      }
    }
  }
  if (looked) mutableDevices_.push_back(UPnPDevice::deviceWithDevice(std::move(looked)));
  // Published while mutex_ is still held, so that of two reports on different threads the older
  // list cannot overwrite the newer one.
  std::lock_guard published(devicesMutex_);
  devices_ = mutableDevices_;
}

void UPnPDeviceManager::allDeviceRemove(const DeviceList& devices) {
  for (const std::shared_ptr<UPnPDevice>& device : devices) device->remove();
}

// Moves to the main thread, where postedDevices_ and delayedPost_ belong. The list is read when
// the block runs, so several queued posts may carry the same, latest list.
void UPnPDeviceManager::postUPnPDevicesDidChangeNotification() {
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::async([this, alive] {
    if (auto living = alive.lock(); living && *living) {
      ++delayedPost_;  // drops a delayed post still pending
      postNow();
    }
  });
}

void UPnPDeviceManager::postNow() {
  // Set before posting, so that observers calling postedDevices() get the objects matching the
  // posted UDNs, in the same order.
  postedDevices_ = devices();
  platform::Array udns;
  for (const std::shared_ptr<UPnPDevice>& device : postedDevices_) udns.emplace_back(device->udn());
  platform::NotificationCenter::defaultCenter().post(UPnPDevicesDidChangeNotification, this,
                                                     {{UPnPDevicesUserInfoKey, std::move(udns)}});
}
