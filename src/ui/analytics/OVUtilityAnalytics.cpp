/*
 * Turns string-table keys into localised text and reports it through the shared
 * FirebaseAnalyticsManager. The event functions go through sendUserEvent, which fixes the category
 * and leaves only the action key and the label to its callers.
 */
#include "ui/analytics/OVUtilityAnalytics.h"

#include "platform/LocalizedString.h"
#include "ui/analytics/FirebaseAnalyticsManager.h"

namespace OVUtility {

namespace {

// No value is passed on, so the manager reports 0.
void sendUserEvent(const char* actionKey, const std::string& label) {
  const std::string action = platform::localizedString(actionKey);
  FirebaseAnalyticsManager::sharedManager().sendEventWtihCategory(
      action, platform::localizedString("GA_EVENT_CATEGORY_USER"), action, label);
}

}  // namespace

void fbSendScreenName(const char* screenKey) {
  FirebaseAnalyticsManager::sharedManager().sendScreenWithName(platform::localizedString(screenKey));
}

void fbSendEventWithFormat(const std::string& label) { sendUserEvent("GA_EVENT_ACTION_FORMAT", label); }

void fbSendEventWithSamplingRate(const std::string& label) {
  sendUserEvent("GA_EVENT_ACTION_SAMPLINGRATE", label);
}

void fbSendEventWithDACName(const std::optional<std::string>& dacName) {
  // The emptiness test runs only when a name is present, so *dacName is not read from an empty
  // optional.
  sendUserEvent("GA_EVENT_ACTION_DAC", dacName && !dacName->empty()
                                           ? *dacName
                                           : platform::localizedString("GA_EVENT_LABEL_NODAC"));
}

void fbSendSelectedDLNADACEvent() { sendUserEvent("GA_EVENT_ACTION_DLNADAC", ""); }

}  // namespace OVUtility
