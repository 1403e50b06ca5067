// The discovery of UPnP devices on the local network: one control point of the stack runs
// while discovery is enabled and the network is reachable, sends the SSDP searches, and every
// device it reports is kept as a UPnPDevice. The working list changes on the stack's threads
// under the manager's lock; a published copy, guarded by its own lock, is what readers get,
// and every change is announced on the main queue as UPnPDevicesDidChangeNotification.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/NotificationCenter.h"
#include "playback/upnp/UPnPDevice.h"
#include "playback/upnp/stack/UPnPControlPoint.h"

inline constexpr const char* UPnPDevicesDidChangeNotification = "UPnPDevicesDidChangeNotification";
// User info of UPnPDevicesDidChangeNotification: the UDNs of the posted list, in its order. The
// device objects themselves are postedDevices() of the posting manager.
inline constexpr const char* UPnPDevicesUserInfoKey = "UPnPDevicesUserInfoKey";
// Posted by the application when it comes back to the foreground.
inline constexpr const char* ApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";

// The network availability the discovery follows: status 0 not reachable, 1 reachable over the
// local network, 2 reachable over a cellular link; a change is posted as
// platform::kReachabilityChangedNotification with sender().
class UPnPNetworkMonitor {
 public:
  virtual ~UPnPNetworkMonitor() = default;
  virtual int currentReachabilityStatus() const = 0;
  virtual const void* sender() const = 0;
};

class UPnPDeviceManager : public UPnPControlPointDelegate {
 public:
  using DeviceList = std::vector<std::shared_ptr<UPnPDevice>>;

  // Searches 8 and 9: device types of our own URN namespace.
  static constexpr const char* kVendorURNNamespace = "urn:schemas-orvalo-org";
  static const std::vector<std::string>& searchTargets();
  // A control point that cannot start is tried again this often, this many times: an interface
  // that has just come up refuses the stack until its IPv6 link-local address has left its
  // tentative state, and no further network change may follow to start it.
  static constexpr std::chrono::milliseconds kStartRetryDelay{2000};
  static constexpr int kMaxStartRetries = 5;

  // Enabled, with empty lists; observes the monitor and the foreground notification and runs
  // refreshSearchState at once.
  UPnPDeviceManager(std::shared_ptr<UPnPStack> stack, std::shared_ptr<UPnPNetworkMonitor> monitor);
  ~UPnPDeviceManager() override;
  UPnPDeviceManager(const UPnPDeviceManager&) = delete;
  UPnPDeviceManager& operator=(const UPnPDeviceManager&) = delete;

  // On libupnp, watching the interface of $ORVALO_NET_INTERFACE or every interface.
  static UPnPDeviceManager& sharedManager();

  void search();
  void research();
  void startSearch();
  void stopSearch();
  void refreshSearchState();
  bool hasControlPoint() const { return ctrlPoint_ != nullptr; }

  // A copy of the published list.
  DeviceList devices() const;
  // The list of the notification being posted (main thread).
  const DeviceList& postedDevices() const { return postedDevices_; }

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  void controlPointDeviceAdded(UPnPControlPoint& controlPoint, const std::string& udn) override;
  void controlPointDeviceUpdated(UPnPControlPoint& controlPoint, const std::string& udn) override;
  void controlPointDeviceRemoved(UPnPControlPoint& controlPoint, const std::string& udn) override;
  void controlPointDeviceInvalid(UPnPControlPoint& controlPoint, const std::string& udn) override;

  void reachabilityChange(const platform::Notification& notification);
  void applicationWillEnterForeground(const platform::Notification& notification);

 private:
  void reloadDevicesWithUpdateUdn(UPnPControlPoint& controlPoint, const std::string& updateUdn,
                                  const std::string& removeUdn);
  static void allDeviceRemove(const DeviceList& devices);
  void postUPnPDevicesDidChangeNotification();
  void postNow();
  void scheduleStartRetry();

  const std::shared_ptr<UPnPStack> stack_;
  const std::shared_ptr<UPnPNetworkMonitor> monitor_;
  std::unique_ptr<UPnPControlPoint> ctrlPoint_;  // main thread

  std::recursive_mutex mutex_;  // the manager's lock over mutableDevices_
  DeviceList mutableDevices_;
  mutable std::mutex devicesMutex_;  // the published list's lock
  DeviceList devices_;

  DeviceList postedDevices_;  // main thread
  bool enabled_ = true;        // main thread
  uint64_t delayedPost_ = 0;   // main thread: a delayed post runs only while it is the latest
  int startRetries_ = 0;       // main thread

  std::mutex stopThreadsMutex_;
  std::vector<std::thread> stopThreads_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  platform::ObserverToken reachabilityObserver_;
  platform::ObserverToken foregroundObserver_;
};
