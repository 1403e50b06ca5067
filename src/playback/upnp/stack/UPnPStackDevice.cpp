/*
 * Finds a service's action by its exact name and hands a device's posts to its poster, taking no
 * lock on the way: a caller that needs its posts ordered holds `mutex()` itself.
 */
#include "playback/upnp/stack/UPnPStackDevice.h"

// The result points into `actions`, so it lasts only as long as that vector is left unchanged;
// null when no name matches.
const UPnPStackAction* UPnPStackService::actionNamed(const std::string& name) const {
  for (const UPnPStackAction& action : actions) {
    if (action.name == name) return &action;
  }
  return nullptr;
}

bool UPnPStackDevice::postAction(const UPnPStackService& service, const UPnPStackAction& action,
                                 platform::Dictionary& arguments, platform::Error* error) {
  if (!poster_) return platform::setError(error, "UPnPStackErrorDomain", 0, "the device has no control point");
  return poster_->postAction(service, action, arguments, error);
}
