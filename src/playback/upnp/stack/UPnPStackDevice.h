// One UPnP device as the stack knows it from its description document and the service
// descriptions (SCPD) of its services: the values the device describes itself with, its icons
// with absolute URLs, and per service its actions (arguments in SCPD order) and state
// variables. The description is fixed once published; a device that describes itself anew is a
// new stack device. Actions are posted through the control point that found the device; the
// device's own mutex orders the posts and the wrapper's reads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

struct UPnPStackArgument {
  std::string name;
  bool isInput = true;
  std::string relatedStateVariable;
};

struct UPnPStackAction {
  std::string name;
  std::vector<UPnPStackArgument> arguments;  // in SCPD order
};

struct UPnPStackStateVariable {
  std::string name;
  std::string value;  // the default value the SCPD gives, empty when none
  std::vector<std::string> allowedValues;
};

struct UPnPStackService {
  std::string serviceType;
  std::string serviceId;
  std::string SCPDURL;  // URLs absolute, resolved against the description's base
  std::string controlURL;
  std::string eventSubURL;
  std::vector<UPnPStackAction> actions;
  std::vector<UPnPStackStateVariable> stateVariables;

  const UPnPStackAction* actionNamed(const std::string& name) const;
};

struct UPnPStackIcon {
  std::string url;  // as written in the description
  std::string absoluteURL;
  std::string mimeType;
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 0;
};

struct UPnPStackDeviceDescription {
  std::string udn;
  std::string friendlyName;
  std::string deviceType;
  std::string modelName;
  std::string ipaddress;  // host of the description's location
  std::string location;
  std::vector<UPnPStackIcon> icons;
  std::vector<UPnPStackService> services;
};

// Sends one action to a service and reads its answer; the control point's part of a device.
// Set in a failed post's userInfo when the device took the request and did not answer in time:
// a device that hung once is not asked again at once.
inline constexpr const char* UPnPStackTimedOutKey = "UPnPTimedOut";

class UPnPActionPoster {
 public:
  virtual ~UPnPActionPoster() = default;
  // `arguments` holds the input values by name; on success it holds every argument of the action,
  // outputs as answered (an output the answer left out as an empty text).
  virtual bool postAction(const UPnPStackService& service, const UPnPStackAction& action,
                          platform::Dictionary& arguments, platform::Error* error) = 0;
};

class UPnPStackDevice {
 public:
  UPnPStackDevice(UPnPStackDeviceDescription description, std::shared_ptr<UPnPActionPoster> poster,
                  bool hasMutex = true)
      : description_(std::move(description)),
        poster_(std::move(poster)),
        mutex_(hasMutex ? std::make_unique<std::recursive_mutex>() : nullptr) {}
  UPnPStackDevice(const UPnPStackDevice&) = delete;
  UPnPStackDevice& operator=(const UPnPStackDevice&) = delete;

  const UPnPStackDeviceDescription& description() const { return description_; }
  // None for a device the stack holds no lock for.
  std::recursive_mutex* mutex() const { return mutex_.get(); }

  // Sets each input argument from `arguments` (absent ones empty), in the action's SCPD order,
  // posts the action and fills `arguments` with the whole argument list on success.
  bool postAction(const UPnPStackService& service, const UPnPStackAction& action,
                  platform::Dictionary& arguments, platform::Error* error);

 private:
  const UPnPStackDeviceDescription description_;
  const std::shared_ptr<UPnPActionPoster> poster_;
  const std::unique_ptr<std::recursive_mutex> mutex_;
};
