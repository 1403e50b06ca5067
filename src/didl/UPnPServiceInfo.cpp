/*
 * Stores a service's description and answers lookups by linear search over its lists.
 */
#include "didl/UPnPServiceInfo.h"

#include <algorithm>
#include <utility>

// Also false when the variable lists no values, so check allowedValues() to tell that case from a
// refused value.
bool UPnPStateVariableInfo::isAllowedValue(std::string_view value) const {
  return std::find(allowedValues_.begin(), allowedValues_.end(), value) != allowedValues_.end();
}

UPnPServiceInfo::UPnPServiceInfo(std::string serviceType, std::vector<UPnPActionInfo> actionInfos,
                                 std::vector<UPnPStateVariableInfo> stateVariableInfos) {
  setServiceType(std::move(serviceType), std::move(actionInfos), std::move(stateVariableInfos));
}

// Replaces all three members together; pointers and references obtained earlier from the lists or
// the lookups must not be used afterwards.
void UPnPServiceInfo::setServiceType(std::string serviceType,
                                     std::vector<UPnPActionInfo> actionInfos,
                                     std::vector<UPnPStateVariableInfo> stateVariableInfos) {
  serviceType_ = std::move(serviceType);
  actionInfos_ = std::move(actionInfos);
  stateVariableInfos_ = std::move(stateVariableInfos);
}

// The pointer refers into actionInfos_ and the caller does not own it.
const UPnPActionInfo* UPnPServiceInfo::actionInfoOfName(std::string_view name) const {
  for (const UPnPActionInfo& info : actionInfos_)
    if (info.name() == name) return &info;
  return nullptr;
}

const UPnPStateVariableInfo* UPnPServiceInfo::stateVariableInfoOfName(std::string_view name) const {
  for (const UPnPStateVariableInfo& info : stateVariableInfos_)
    if (info.name() == name) return &info;
  return nullptr;
}
