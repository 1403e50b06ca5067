/*
 * Wraps a stack device: update() copies its description into fields the getters read under
 * objectLock_, while actions run on detached threads. A call such as play() goes through
 * runAction() to postActionThread(), which looks up the service and action and hands them to
 * postAction(). The answer returns through the completion, becomes a typed result where one is
 * needed, and reaches the handler on the main queue. Locks are taken in the order removeLock_,
 * stack mutex, objectLock_, and none is held while a completion runs. Actions use
 * shared_from_this(), so a shared_ptr must already own the object.
 */
#include "playback/upnp/UPnPDevice.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "didl/UPnPActionArguments.h"
#include "didl/XmlParser.h"

namespace {

// Leaves userInfo empty, so runAction() finds no timeout mark and treats such an error as one that
// may be tried again.
platform::Error errorOfDomain(const char* domain, std::string description = {}) {
  return platform::Error{domain, 0, std::move(description), {}};
}

UPnPActionArguments actionArguments(const platform::Dictionary& arguments) {
  UPnPActionArguments result;
  for (const auto& [name, value] : arguments) result.emplace(name, value.toString());
  return result;
}

// A missing argument and text without a leading number both give 0, so a caller cannot tell them
// from a real 0. Trailing text is ignored: "12abc" gives 12.
int64_t integerArgument(const platform::Dictionary& arguments, const std::string& name) {
  auto found = arguments.find(name);
  if (found == arguments.end()) return 0;
  const std::string text = found->second.toString();
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : int64_t(value);
}

// Clamps instead of wrapping: "-3" gives 0 and "5000000000" gives 4294967295.
uint32_t unsignedArgument(const platform::Dictionary& arguments, const std::string& name) {
  const int64_t value = integerArgument(arguments, name);
  return value < 0 ? 0 : value > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(value);
}

}  // namespace

std::shared_ptr<UPnPDevice> UPnPDevice::deviceWithDevice(std::shared_ptr<UPnPStackDevice> device) {
  return std::make_shared<UPnPDevice>(std::move(device));
}

// The first update() runs here, so the getters have values as soon as the object exists. It
// dereferences the stack device, which therefore must not be null.
UPnPDevice::UPnPDevice(std::shared_ptr<UPnPStackDevice> device) : device_(std::move(device)) { update(); }

std::string UPnPDevice::friendlyName() const {
  std::lock_guard lock(objectLock_);
  return friendlyName_;
}
std::string UPnPDevice::deviceType() const {
  std::lock_guard lock(objectLock_);
  return deviceType_;
}
std::string UPnPDevice::modelName() const {
  std::lock_guard lock(objectLock_);
  return modelName_;
}
std::string UPnPDevice::udn() const {
  std::lock_guard lock(objectLock_);
  return udn_;
}
std::string UPnPDevice::ipaddress() const {
  std::lock_guard lock(objectLock_);
  return ipaddress_;
}
std::vector<UPnPIcon> UPnPDevice::icons() const {
  std::lock_guard lock(objectLock_);
  return icons_;
}
std::vector<UPnPServiceInfo> UPnPDevice::serviceInfos() const {
  std::lock_guard lock(objectLock_);
  return serviceInfos_;
}

// Answers from the copied service list, so it needs neither the stack mutex nor a request to the
// device. A missing service or state variable counts as no support.
bool UPnPDevice::canActionRelTimeSeek() const {
  const std::optional<UPnPServiceInfo> service = serviceInfoOfServiceType("AVTransport");
  if (!service) return false;
  const UPnPStateVariableInfo* seekMode = service->stateVariableInfoOfName("A_ARG_TYPE_SeekMode");
  return seekMode && seekMode->isAllowedValue("REL_TIME");
}

bool UPnPDevice::canActionSetVolume() const {
  const std::optional<UPnPServiceInfo> service = serviceInfoOfServiceType("RenderingControl");
  return service && service->actionInfoOfName("SetVolume");
}

// Copies the whole description in one go. It waits for a running post, because that holds the
// stack mutex.
void UPnPDevice::update() {
  std::lock_guard removal(removeLock_);
  const bool locked = lock();
  {
    // Taken only once the stack mutex is held, so getters do not wait behind a running post. Each
    // getter locks for itself, so two calls in a row may see values from before and after an
    // update.
    std::lock_guard object(objectLock_);
    const UPnPStackDeviceDescription& description = device_->description();
    friendlyName_ = description.friendlyName;
    deviceType_ = description.deviceType;
    modelName_ = description.modelName;
    udn_ = description.udn;
    ipaddress_ = description.ipaddress;
    // Both lists are emptied before filling; otherwise each further update() would append the same
    // icons and services again.
    icons_.clear();
    for (const UPnPStackIcon& icon : description.icons) {
      icons_.emplace_back(icon.url, icon.absoluteURL, icon.mimeType, icon.width, icon.height, icon.depth);
    }
    serviceInfos_.clear();
    for (const UPnPStackService& service : description.services) {
      std::vector<UPnPActionInfo> actions;
      for (const UPnPStackAction& action : service.actions) actions.emplace_back(action.name);
      std::vector<UPnPStateVariableInfo> variables;
      for (const UPnPStackStateVariable& variable : service.stateVariables) {
        variables.emplace_back(variable.name, variable.allowedValues);
      }
      serviceInfos_.emplace_back(service.serviceType, std::move(actions), std::move(variables));
    }
  }
  if (locked) unlock();
}

// Returns only after a post under way has released the stack mutex. Actions that check the flag
// afterwards fail with the service-not-found error.
void UPnPDevice::remove() {
  std::lock_guard removal(removeLock_);
  const bool locked = lock();
  isRemoved_ = true;
  if (locked) unlock();
}

bool UPnPDevice::isRemoved() const {
  std::lock_guard removal(removeLock_);
  return isRemoved_;
}

// Returns false when the stack device has no mutex. Callers keep the result and call unlock() only
// after true, so that each lock is released exactly once.
bool UPnPDevice::lock() {
  std::recursive_mutex* mutex = device_->mutex();
  if (!mutex) return false;
  mutex->lock();
  return true;
}

void UPnPDevice::unlock() {
  if (std::recursive_mutex* mutex = device_->mutex()) mutex->unlock();
}

// Matches by substring, so "AVTransport" finds a longer type such as one ending in
// "AVTransport:1"; the first match wins. The result points into the stack device's description
// rather than to a copy, so the caller holds the stack mutex while using it.
const UPnPStackService* UPnPDevice::subServiceOfServiceType(const std::string& serviceType) const {
  for (const UPnPStackService& service : device_->description().services) {
    if (service.serviceType.find(serviceType) != std::string::npos) return &service;
  }
  return nullptr;
}

const UPnPStackService* UPnPDevice::serviceOfServiceType(const std::string& serviceType) {
  std::lock_guard removal(removeLock_);
  if (isRemoved_) return nullptr;
  const bool locked = lock();
  const UPnPStackService* service = subServiceOfServiceType(serviceType);
  if (locked) unlock();
  return service;
}

// Uses the same substring rule as subServiceOfServiceType(), but on the copied list, and returns a
// copy that stays valid after objectLock_ is released.
std::optional<UPnPServiceInfo> UPnPDevice::serviceInfoOfServiceType(const std::string& serviceType) const {
  std::lock_guard object(objectLock_);
  for (const UPnPServiceInfo& info : serviceInfos_) {
    if (info.serviceType().find(serviceType) != std::string::npos) return info;
  }
  return std::nullopt;
}

// Compares the icon's URL as the description gives it, character for character, and returns the
// absolute form stored beside it. A removed device or an unknown URL gives none.
std::optional<std::string> UPnPDevice::absoluteIconUrl(const std::string& iconUrl) {
  std::lock_guard removal(removeLock_);
  if (isRemoved_) return std::nullopt;
  for (const UPnPStackIcon& icon : device_->description().icons) {
    if (icon.url == iconUrl) return icon.absoluteURL;
  }
  return std::nullopt;
}

// `argument` serves as input and output: it is replaced by the stack's dictionary on success and
// left untouched on failure. The caller must hold the stack mutex.
bool UPnPDevice::postAction(const UPnPStackService& service, const UPnPStackAction& action,
                            platform::Dictionary& argument, platform::Error* error) {
  platform::Dictionary values;
  for (const auto& [name, value] : argument) {
    // Null values are left out of the request altogether rather than sent as empty text.
    if (!value.isNull()) values.emplace(name, value);
  }
  platform::Error stackError;
  if (!device_->postAction(service, action, values, &stackError)) {
    if (error) {
      // The device's own code (a fault's 701) and whether it answered at all are kept.
      *error = platform::Error{UPnPFailedActionPostErrorDomain, stackError.code, stackError.description, {}};
      // Translates the stack's timeout mark into this class's own key, which runAction() reads to
      // decide against another try.
      if (stackError.userInfo.count(UPnPStackTimedOutKey) > 0) error->userInfo[UPnPTimedOutKey] = true;
    }
    return false;
  }
  argument = std::move(values);
  return true;
}

// Calls the completion exactly once on every path, on the calling thread and after releasing the
// locks, so the completion may start another action on this device.
void UPnPDevice::postActionThread(const std::string& serviceType, const std::string& actionName,
                                  const platform::Dictionary& argument, const ActionCompletion& completion) {
  std::unique_lock removal(removeLock_);
  // The order matters: for a removed device lock() is not tried, so this branch has no stack mutex
  // to release. A device without a mutex ends here too.
  if (isRemoved_ || !lock()) {
    removal.unlock();
    completion(false, {}, errorOfDomain(UPnPNotFoundServiceErrorDomain));
    return;
  }
  // Released only after the stack mutex is held, which leaves no gap for remove() to finish
  // between the check above and the post.
  removal.unlock();
  // The stack mutex stays held until the post has ended, so remove() and update() wait for it.
  const UPnPStackService* service = subServiceOfServiceType(serviceType);
  if (!service) {
    unlock();
    completion(false, {}, errorOfDomain(UPnPNotFoundServiceErrorDomain));
    return;
  }
  const UPnPStackAction* action = service->actionNamed(actionName);
  if (!action) {
    unlock();
    completion(false, {}, errorOfDomain(UPnPNotFoundActionErrorDomain));
    return;
  }
  // A working copy, since postAction() rewrites its dictionary while the caller's original is
  // still needed for a retry.
  platform::Dictionary arguments = argument;
  platform::Error error;
  const bool success = postAction(*service, *action, arguments, &error);
  unlock();
  if (success) {
    completion(true, arguments, std::nullopt);
  } else {
    completion(false, {}, error);
  }
}

// Starts one detached thread per try; `self` keeps the device alive until that thread ends. A
// retryCount of 3 allows up to four tries, each passing on one less, and `finish` is called once,
// after the last of them.
void UPnPDevice::runAction(std::string serviceType, std::string actionName, platform::Dictionary argument,
                           int retryCount, ActionCompletion finish) {
  std::thread([self = shared_from_this(), serviceType = std::move(serviceType), actionName = std::move(actionName),
               argument = std::move(argument), retryCount, finish = std::move(finish)]() mutable {
    platform::setCurrentThreadName("upnp-action");
    // Capturing by reference works because postActionThread() calls the completion before it
    // returns, while the thread's captured values still exist.
    self->postActionThread(serviceType, actionName, argument,
                           [&](bool success, const platform::Dictionary& arguments, std::optional<platform::Error> error) {
                             // A fault is asked again too (a renderer answers 701 while it is
                             // still changing state); a hung device is not, or each try would
                             // wait out its whole time limit again.
                             const bool final = error && error->userInfo.count(UPnPTimedOutKey) > 0;
                             // Errors made in this class, such as a missing service or a removed
                             // device, carry no timeout mark and so use up the retries as well.
                             // The next try starts at once, without a pause.
                             if (!success && retryCount > 0 && !final) {
                               self->runAction(serviceType, actionName, argument, retryCount - 1, std::move(finish));
                             } else {
                               finish(success, arguments, std::move(error));
                             }
                           });
  }).detach();
}

namespace {

// Adapts a handler that needs only success and error: the returned arguments are dropped and the
// call moves from the action thread to the main queue. An empty handler is allowed, for callers
// that do not care about the outcome.
UPnPDevice::ActionCompletion plainCompletion(UPnPDevice::Handler handler) {
  return [handler = std::move(handler)](bool success, const platform::Dictionary&,
                                        std::optional<platform::Error> error) {
    platform::MainQueue::async([handler, success, error = std::move(error)] {
      if (handler) handler(success, error);
    });
  };
}

}  // namespace

void UPnPDevice::setAVTransportURI(const std::string& uri, const std::string& currentURIMetaData, int retryCount,
                                   Handler handler) {
  runAction("AVTransport", "SetAVTransportURI",
            {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", currentURIMetaData}}, retryCount,
            plainCompletion(std::move(handler)));
}

void UPnPDevice::play(int retryCount, Handler handler) {
  runAction("AVTransport", "Play", {{"InstanceID", "0"}, {"Speed", "1"}}, retryCount,
            plainCompletion(std::move(handler)));
}

void UPnPDevice::stop(int retryCount, Handler handler) {
  runAction("AVTransport", "Stop", {{"InstanceID", "0"}}, retryCount, plainCompletion(std::move(handler)));
}

void UPnPDevice::pause(int retryCount, Handler handler) {
  runAction("AVTransport", "Pause", {{"InstanceID", "0"}}, retryCount, plainCompletion(std::move(handler)));
}

void UPnPDevice::getPositionInfo(int retryCount, PositionInfoHandler handler) {
  runAction("AVTransport", "GetPositionInfo", {{"InstanceID", "0"}}, retryCount,
            [handler = std::move(handler)](bool success, const platform::Dictionary& arguments,
                                           std::optional<platform::Error> error) {
              // Stays null on failure, so the handler must check success or the pointer before
              // reading a position.
              std::shared_ptr<UPnPPositionInfo> info;
              if (success) {
                const UPnPActionArguments values = actionArguments(arguments);
                info = std::make_shared<UPnPPositionInfo>(&values);
              }
              platform::MainQueue::async([handler, success, info, error = std::move(error)] {
                if (handler) handler(success, info, error);
              });
            });
}

void UPnPDevice::getTransportInfo(int retryCount, TransportInfoHandler handler) {
  runAction("AVTransport", "GetTransportInfo", {{"InstanceID", "0"}}, retryCount,
            [handler = std::move(handler)](bool success, const platform::Dictionary& arguments,
                                           std::optional<platform::Error> error) {
              std::shared_ptr<UPnPTransportInfo> info;
              if (success) {
                const UPnPActionArguments values = actionArguments(arguments);
                info = std::make_shared<UPnPTransportInfo>(&values);
              } else {
                // Unlike getPositionInfo(), a failure still hands over an object, built without
                // any values, so the handler's pointer is not null.
                info = std::make_shared<UPnPTransportInfo>(nullptr);
              }
              platform::MainQueue::async([handler, success, info, error = std::move(error)] {
                if (handler) handler(success, info, error);
              });
            });
}

// Formats whole seconds as hours, minutes and seconds, dropping the fraction and leaving the hours
// unpadded: 3725.9 becomes "1:02:05". Negative and non-finite positions give "0:00:00".
std::string UPnPDevice::seekTargetFromPosition(double position) {
  // The cap comes before the conversion, because converting a double too large for uint64_t is
  // undefined behaviour.
  const uint64_t seconds =
      std::isfinite(position) && position > 0 ? uint64_t(std::min(position, kMaxSeekSeconds)) : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, (seconds % 3600) / 60,
                seconds % 60);
  return text;
}

void UPnPDevice::relativeSeek(double position, int retryCount, Handler handler) {
  // Refused here, since seekTargetFromPosition() would turn such a value into a jump to the start.
  // Zero itself is accepted. The handler is still called through the main queue, so it does not
  // run inside this call.
  if (!std::isfinite(position) || position < 0) {
    platform::MainQueue::async([handler = std::move(handler)] {
      if (handler) handler(false, errorOfDomain(UPnPInvalidArgumentErrorDomain, "no seek position"));
    });
    return;
  }
  runAction("AVTransport", "Seek",
            {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", seekTargetFromPosition(position)}}, retryCount,
            plainCompletion(std::move(handler)));
}

// Tries once only. The volume passed on is 0 after a failure and also when the answer lacks a
// readable CurrentVolume, so success alone does not prove that a level was read.
void UPnPDevice::getVolume(VolumeHandler handler) {
  runAction("RenderingControl", "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}}, 0,
            [handler = std::move(handler)](bool success, const platform::Dictionary& arguments,
                                           std::optional<platform::Error> error) {
              const int64_t volume = success ? integerArgument(arguments, "CurrentVolume") : 0;
              platform::MainQueue::async([handler, success, volume, error = std::move(error)] {
                if (handler) handler(success, volume, error);
              });
            });
}

// Values above kMaxVolume are cut to it before sending. No retry is made.
void UPnPDevice::setVolume(uint64_t volume, Handler handler) {
  runAction("RenderingControl", "SetVolume",
            {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", std::to_string(std::min(volume, kMaxVolume))}},
            0,
            plainCompletion(std::move(handler)));
}

// Keeps "no objects" apart from "no answer": an empty result gives an empty list on success but
// none on failure. Text that does not parse gives none, with `error` passed to the parser for the
// details.
std::optional<std::vector<UPnPObject>> UPnPDevice::objectsFromResult(const std::string& result, bool success,
                                                                     platform::Error* error) {
  if (result.empty()) {
    if (!success) return std::nullopt;
    return std::vector<UPnPObject>{};
  }
  std::optional<XmlElement> root = XmlParser::parserWithData(result, error);
  if (!root) return std::nullopt;
  std::vector<UPnPObject> objects;
  // Looks only at the root's direct children and takes those with a upnp:class element directly
  // inside, in document order. Others are skipped without an error.
  for (const XmlElement& child : root->children) {
    for (const XmlElement& grandchild : child.children) {
      if (grandchild.name == "upnp:class") {
        // One object per element, however many classes it names: taken twice, the server's one
        // object would show as two rows, and the next page, which starts after the objects read,
        // would begin one object too far and never show that one.
        objects.emplace_back(child);
        break;
      }
    }
  }
  return objects;
}

// Asks for one page of a container's direct children; an empty objectId stands for the root "0".
// The Result text is parsed on the action thread, so a large page does not hold up the main queue.
void UPnPDevice::browseAtObjectId(const std::string& objectId, int retryCount, uint32_t startingIndex,
                                  uint32_t requestedCount, BrowseHandler handler) {
  runAction("ContentDirectory", "Browse",
            {{"ObjectID", objectId.empty() ? std::string("0") : objectId},
             {"BrowseFlag", "BrowseDirectChildren"},
             {"Filter", "*"},
             {"StartingIndex", std::to_string(startingIndex)},
             {"RequestedCount", std::to_string(requestedCount)}},
            retryCount,
            [handler = std::move(handler)](bool success, const platform::Dictionary& arguments,
                                           std::optional<platform::Error> error) {
              // After a failed action the dictionary is empty, so the result text is empty, no
              // objects come out and the error from the action is kept.
              auto found = arguments.find("Result");
              const std::string result = found == arguments.end() ? std::string() : found->second.toString();
              platform::Error parseError;
              std::optional<std::vector<UPnPObject>> objects = objectsFromResult(result, success, &parseError);
              if (success && !objects) {
                // An answer whose Result is no document is no answer.
                success = false;
                error = parseError;
              }
              // Built for failures too, then with 0 for all four numbers and no objects, so the
              // handler has to go by success.
              auto browseResult = UPnPBrowseResult::browseResultWithStartingIndex(
                  unsignedArgument(arguments, "StartingIndex"), unsignedArgument(arguments, "RequestedCount"),
                  unsignedArgument(arguments, "NumberReturned"), unsignedArgument(arguments, "TotalMatches"),
                  std::move(objects));
              platform::MainQueue::async([handler, success, browseResult, error = std::move(error)] {
                if (handler) handler(success, browseResult, error);
              });
            });
}

// Lists services, actions and state variables from the stack device itself rather than the copied
// fields, so it waits for a post under way. A removed device gives empty text.
std::string UPnPDevice::description() {
  std::string text;
  std::lock_guard removal(removeLock_);
  if (isRemoved_) return text;
  const bool locked = lock();
  for (const UPnPStackService& service : device_->description().services) {
    text += "service " + service.serviceId + " " + service.serviceType + "\n";
    for (const UPnPStackAction& action : service.actions) text += "  action " + action.name + "\n";
    text += "\n";
    for (const UPnPStackStateVariable& variable : service.stateVariables) {
      text += "  stateVariable " + variable.name + " " + variable.value + "\n";
      for (const std::string& value : variable.allowedValues) text += "    allowValue " + value + "\n";
    }
    text += "\n";
  }
  if (locked) unlock();
  return text;
}
