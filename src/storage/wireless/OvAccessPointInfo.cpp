/*
 * Builds access points from the kit's two record types, turning absent texts into empty strings so
 * that readers need no null checks.
 */
#include "storage/wireless/OvAccessPointInfo.h"

OvAccessPointInfo OvAccessPointInfo::initWithScanInfo(const DMPMScanApInfo& scan) {
  OvAccessPointInfo info;
  info.ssid_ = scan.ssid.value_or("");
  info.macAddress_ = scan.mac.value_or("");
  info.channel_ = scan.channel;
  info.encrypt_ = scan.encrypt.value_or("");
  info.tkipAES_ = scan.tkip_aes.value_or("");
  // Only a scan carries a signal strength; the other factory leaves it at 0.
  info.wifiSignal_ = scan.wifi_signal;
  info.password_ = scan.password.value_or("");
  return info;
}

OvAccessPointInfo OvAccessPointInfo::initWithRemoteAccessPointInfo(const DMPMRemoteAPInfo& remote) {
  OvAccessPointInfo info;
  info.ssid_ = remote.ssid.value_or("");
  info.macAddress_ = remote.mac.value_or("");
  info.channel_ = remote.channel;
  info.encrypt_ = remote.encrypt.value_or("");
  info.tkipAES_ = remote.tkip_aes.value_or("");
  info.password_ = remote.password.value_or("");
  // Only this record tells whether the device has joined; scanned entries start as not connected.
  info.connected_ = remote.is_connect != 0;
  return info;
}
