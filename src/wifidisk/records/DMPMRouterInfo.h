// The Wi-Fi records of the kit: the storage device's own access point, the upstream access point
// it joins, and one access point of its scan. Pass phrases never appear in a description.
#pragma once

#include "wifidisk/router/DmRouter.h"
#include "wifidisk/records/KitRecordText.h"

struct DMPMWifiInfo {
  int wifi_type = 0;
  int disabled = 0;
  KitText ssid;
  KitText encrypt;
  KitText tkip_aes;
  KitText wifi_password;
  int channel = 0;
  int encrypt_len = 0;
  KitText format;
  KitText addr;
  KitText netmask;
  KitText bcast;
  KitText mac;

  // Every field but the cipher, which the device's read never fills.
  static DMPMWifiInfo from(const DmWifiInfo& core);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};

struct DMPMRemoteAPInfo {
  KitText ssid;
  KitText mac;
  KitText password;
  int channel = 0;
  KitText encrypt;
  KitText tkip_aes;
  KitText addr;
  KitText netmask;
  KitText gateway;
  KitText bcast;
  int is_connect = 0;

  // An empty record when the device is joined to no network (its network name is empty).
  static DMPMRemoteAPInfo from(const DmRemoteApInfo& core);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};

struct DMPMScanApInfo {
  KitText ssid;
  int ssid_len = 0;
  KitText mac;
  int channel = 0;
  KitText encrypt;
  KitText tkip_aes;
  int wifi_signal = 0;
  bool record = false;  // the device remembers this network
  KitText password;

  static DMPMScanApInfo from(const DmScanEntry& core);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};
