// One device found by the discovery: it wraps the stack's device, keeps copies of its
// description values for the screens, and runs the control actions the player sends (UPnP AV
// AVTransport and RenderingControl for renderers, ContentDirectory Browse for media servers).
// Every attempt runs on a background thread of its own, a failed attempt is repeated at once
// up to the given retry count, and the handler is called exactly once, on the main queue.
// Locks, always taken in this order: the removal lock, the stack device's mutex, the object's
// own lock over the copied values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"
#include "didl/UPnPBrowseResult.h"
#include "didl/UPnPIcon.h"
#include "didl/UPnPPositionInfo.h"
#include "didl/UPnPServiceInfo.h"
#include "didl/UPnPTransportInfo.h"
#include "playback/upnp/stack/UPnPStackDevice.h"

inline constexpr const char* UPnPNotFoundServiceErrorDomain = "UPnPNotFoundServiceErrorDomain";
inline constexpr const char* UPnPNotFoundActionErrorDomain = "UPnPNotFoundActionErrorDomain";
inline constexpr const char* UPnPFailedActionPostErrorDomain = "UPnPFailedActionPostErrorDomain";
// In the userInfo of a failed post the device took and never answered in time: not retried
// either, so a hung device ends an action within one time limit.
inline constexpr const char* UPnPTimedOutKey = UPnPStackTimedOutKey;
// A number the action cannot carry (a negative or non-finite seek target).
inline constexpr const char* UPnPInvalidArgumentErrorDomain = "UPnPInvalidArgumentErrorDomain";

class UPnPDevice : public std::enable_shared_from_this<UPnPDevice> {
 public:
  using Handler = std::function<void(bool success, std::optional<platform::Error> error)>;
  using PositionInfoHandler = std::function<void(bool success, std::shared_ptr<UPnPPositionInfo> positionInfo,
                                                 std::optional<platform::Error> error)>;
  using TransportInfoHandler = std::function<void(bool success, std::shared_ptr<UPnPTransportInfo> transportInfo,
                                                  std::optional<platform::Error> error)>;
  using VolumeHandler = std::function<void(bool success, int64_t volume, std::optional<platform::Error> error)>;
  using BrowseHandler = std::function<void(bool success, std::shared_ptr<UPnPBrowseResult> browseResult,
                                           std::optional<platform::Error> error)>;
  // The background step's answer: success, the action's whole argument list, the error.
  using ActionCompletion =
      std::function<void(bool success, const platform::Dictionary& arguments, std::optional<platform::Error> error)>;

  static constexpr uint64_t kMaxVolume = 100;
  // The largest seek target written (a little over 11 days).
  static constexpr double kMaxSeekSeconds = 999999;

  // initWithDevice: wraps the stack device and reads its values (update).
  static std::shared_ptr<UPnPDevice> deviceWithDevice(std::shared_ptr<UPnPStackDevice> device);
  explicit UPnPDevice(std::shared_ptr<UPnPStackDevice> device);
  UPnPDevice(const UPnPDevice&) = delete;
  UPnPDevice& operator=(const UPnPDevice&) = delete;

  // Copies read under the object's lock.
  std::string friendlyName() const;
  std::string deviceType() const;
  std::string modelName() const;
  std::string udn() const;
  std::string ipaddress() const;
  std::vector<UPnPIcon> icons() const;
  std::vector<UPnPServiceInfo> serviceInfos() const;
  // The stack device's handle: two wrappers of one stack device give the same value.
  const void* cObject() const { return device_.get(); }
  const std::shared_ptr<UPnPStackDevice>& stackDevice() const { return device_; }

  bool canActionRelTimeSeek() const;
  bool canActionSetVolume() const;
  uint64_t maxVolume() const { return kMaxVolume; }

  void update();
  void remove();
  bool isRemoved() const;
  // The stack device's mutex; lock() answers false when the stack device has none.
  bool lock();
  void unlock();

  // The live service whose type contains `serviceType`; none once removed.
  const UPnPStackService* serviceOfServiceType(const std::string& serviceType);
  // The same search without the removal test and without locks.
  const UPnPStackService* subServiceOfServiceType(const std::string& serviceType) const;
  // A copy of the first cached service record whose type contains `serviceType`.
  std::optional<UPnPServiceInfo> serviceInfoOfServiceType(const std::string& serviceType) const;
  // The stack's absolute URL of the device's icon written as `iconUrl`; none once removed.
  std::optional<std::string> absoluteIconUrl(const std::string& iconUrl);

  // Sets each valued entry of `argument` on the action, posts it, and on success leaves the
  // action's whole argument list in `argument`.
  bool postAction(const UPnPStackService& service, const UPnPStackAction& action, platform::Dictionary& argument,
                  platform::Error* error);
  // One attempt, on the calling (background) thread.
  void postActionThread(const std::string& serviceType, const std::string& actionName,
                        const platform::Dictionary& argument, const ActionCompletion& completion);

  void setAVTransportURI(const std::string& uri, const std::string& currentURIMetaData, int retryCount,
                         Handler handler);
  void play(int retryCount, Handler handler);
  void stop(int retryCount, Handler handler);
  void pause(int retryCount, Handler handler);
  void getPositionInfo(int retryCount, PositionInfoHandler handler);
  void getTransportInfo(int retryCount, TransportInfoHandler handler);
  // A negative or non-finite position fails (UPnPInvalidArgumentErrorDomain) without a post.
  void relativeSeek(double position, int retryCount, Handler handler);
  void getVolume(VolumeHandler handler);
  // Volumes above kMaxVolume are sent as kMaxVolume.
  void setVolume(uint64_t volume, Handler handler);
  void browseAtObjectId(const std::string& objectId, int retryCount, uint32_t startingIndex,
                        uint32_t requestedCount, BrowseHandler handler);

  // "H:MM:SS" of the whole seconds of `position` (a negative position counts as 0, one beyond
  // kMaxSeekSeconds as that).
  static std::string seekTargetFromPosition(double position);
  // The objects of a Browse answer's DIDL-Lite "Result"; `success` is the action's outcome.
  // None with *error filled when the text is not a document.
  static std::optional<std::vector<UPnPObject>> objectsFromResult(const std::string& result, bool success,
                                                                  platform::Error* error);

  std::string description();

 private:
  // Runs attempts on new threads until one succeeds or the retries are spent, then `finish`
  // on the last attempt's thread.
  void runAction(std::string serviceType, std::string actionName, platform::Dictionary argument, int retryCount,
                 ActionCompletion finish);

  const std::shared_ptr<UPnPStackDevice> device_;
  mutable std::mutex removeLock_;
  bool isRemoved_ = false;

  mutable std::mutex objectLock_;
  std::string friendlyName_;
  std::string deviceType_;
  std::string modelName_;
  std::string udn_;
  std::string ipaddress_;
  std::vector<UPnPIcon> icons_;
  std::vector<UPnPServiceInfo> serviceInfos_;
};
