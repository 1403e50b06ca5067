// An access point the Wi-Fi storage device can join, from its scan or from the network it is set
// to join. Locked means it asks for a pass phrase.
#pragma once

#include <cstdint>
#include <string>

#include "wifidisk/records/DMPMRouterInfo.h"

// A plain value, copied freely and holding no link to the device: a setter changes this copy
// alone. To make the device join the network, the values have to go through the file manager's
// setAccessPoint.
class OvAccessPointInfo {
 public:
  OvAccessPointInfo() = default;
  static OvAccessPointInfo initWithScanInfo(const DMPMScanApInfo& scan);
  static OvAccessPointInfo initWithRemoteAccessPointInfo(const DMPMRemoteAPInfo& remote);

  bool connected() const { return connected_; }
  void setConnected(bool value) { connected_ = value; }
  int32_t channel() const { return channel_; }
  void setChannel(int32_t value) { channel_ = value; }
  int32_t wifiSignal() const { return wifiSignal_; }
  void setWifiSignal(int32_t value) { wifiSignal_ = value; }
  const std::string& ssid() const { return ssid_; }
  void setSsid(std::string value) { ssid_ = std::move(value); }
  const std::string& macAddress() const { return macAddress_; }
  void setMacAddress(std::string value) { macAddress_ = std::move(value); }
  const std::string& encrypt() const { return encrypt_; }
  void setEncrypt(std::string value) { encrypt_ = std::move(value); }
  const std::string& tkipAES() const { return tkipAES_; }
  void setTkipAES(std::string value) { tkipAES_ = std::move(value); }
  const std::string& password() const { return password_; }
  // An empty encryption text counts as open, so a record that came without one is not locked. The
  // comparison is exact: "NONE" is open, while "none" would be locked.
  bool locked() const { return !encrypt_.empty() && encrypt_ != "NONE"; }

 private:
  bool connected_ = false;
  int32_t channel_ = 0;
  int32_t wifiSignal_ = 0;
  std::string ssid_;
  std::string macAddress_;
  std::string encrypt_;
  std::string tkipAES_;
  // Filled only by the two factories. setAccessPoint takes the pass phrase as its own argument and
  // does not read this one.
  std::string password_;
};
