// What a device's service description (SCPD) says of one service: its type, its actions and
// its state variables with their allowed values, copied once from the UPnP stack so the
// renderer's capabilities (seek modes, volume) can be asked without the stack's lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class UPnPActionInfo {
 public:
  explicit UPnPActionInfo(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class UPnPStateVariableInfo {
 public:
  UPnPStateVariableInfo(std::string name, std::vector<std::string> allowedValues)
      : name_(std::move(name)), allowedValues_(std::move(allowedValues)) {}

  const std::string& name() const { return name_; }
  // Empty when the variable lists no allowed values.
  const std::vector<std::string>& allowedValues() const { return allowedValues_; }
  // Exact comparison with each allowed value.
  bool isAllowedValue(std::string_view value) const;

 private:
  std::string name_;
  std::vector<std::string> allowedValues_;
};

class UPnPServiceInfo {
 public:
  UPnPServiceInfo() = default;
  UPnPServiceInfo(std::string serviceType, std::vector<UPnPActionInfo> actionInfos,
                  std::vector<UPnPStateVariableInfo> stateVariableInfos);

  void setServiceType(std::string serviceType, std::vector<UPnPActionInfo> actionInfos,
                      std::vector<UPnPStateVariableInfo> stateVariableInfos);

  const std::string& serviceType() const { return serviceType_; }
  const std::vector<UPnPActionInfo>& actionInfos() const { return actionInfos_; }
  const std::vector<UPnPStateVariableInfo>& stateVariableInfos() const {
    return stateVariableInfos_;
  }

  // The first entry of that name (exact comparison), none when there is none.
  const UPnPActionInfo* actionInfoOfName(std::string_view name) const;
  const UPnPStateVariableInfo* stateVariableInfoOfName(std::string_view name) const;

 private:
  std::string serviceType_;
  std::vector<UPnPActionInfo> actionInfos_;
  std::vector<UPnPStateVariableInfo> stateVariableInfos_;
};
