// The device's Wi-Fi settings ("router" commands): its own access point (21 get, 22 set), the
// network it joins (23 get, 24 set), the networks it sees (28), its firmware version (52) and
// firmware information (54). Each is one exchange on the router port with the session id.
#pragma once

#include <string>
#include <vector>

#include "wifidisk/session/DmServiceContext.h"

constexpr int kDmScanListMax = 100;
// The longest reply of a scan (28), which lists up to kDmScanListMax networks and may list more;
// the other router replies take kDmCommandReplyMaxBytes.
constexpr size_t kDmScanReplyMaxBytes = 256 * 1024;

struct DmWifiInfo {
  int wifi_type = 0;  // 1 and 2 are the modes the set command sends
  int disabled = 0;
  std::string ssid;           // 64
  std::string encrypt;        // 32
  std::string tkip_aes;       // 16
  std::string wifi_password;  // 64
  int channel = 0;
  int encrypt_len = 0;
  std::string format;  // 32
  std::string mac;     // 32
  std::string addr, netmask, bcast;  // 16 each
};

struct DmRemoteApInfo {
  std::string ssid;      // 64
  std::string mac;       // 32
  std::string password;  // 64
  int channel = 0;
  std::string encrypt;   // 32
  std::string tkip_aes;  // 16
  std::string addr, netmask, gateway, bcast;  // 16 each
  int is_connect = 0;
};

struct DmScanEntry {
  std::string ssid;  // 64
  int ssid_len = 0;
  std::string mac;  // 32
  int channel = 0;
  std::string encrypt;   // 32
  std::string tkip_aes;  // 16
  int wifi_signal = 0;
  int record = 0;  // not 0: the device remembers this network and sends its password
  std::string password;  // 64
};

struct DmScanList {
  int count = 0;
  std::vector<DmScanEntry> entries;
};

struct DmOtaInfo {
  std::string customCode;   // 32
  std::string versionCode;  // 32
  std::string mac;          // 32
  int version_flag = 0;
  int time = 0;
};

int DM_RouterGetWifiSetting(dm_service_ctx& ctx, DmWifiInfo* info);
int DM_RouterSetWifiSetting(dm_service_ctx& ctx, const DmWifiInfo* info);
int DM_RouterGetRemoteAP(dm_service_ctx& ctx, DmRemoteApInfo* info);
int DM_RouterSetRemoteAP(dm_service_ctx& ctx, const DmRemoteApInfo* info);
int DM_RouterGetRemoteAPList(dm_service_ctx& ctx, DmScanList* list);
// The version cut to the caller's 32-byte buffer (31 bytes, whole characters).
int DM_RouterGetFwVersion(dm_service_ctx& ctx, std::string* version);
int DM_RouterGetOtaInfo(dm_service_ctx& ctx, DmOtaInfo* info);

inline int dmRGetWifiSetting(dm_service_ctx& ctx, DmWifiInfo* info) { return DM_RouterGetWifiSetting(ctx, info); }
inline int dmRSetWifiSetting(dm_service_ctx& ctx, const DmWifiInfo* info) { return DM_RouterSetWifiSetting(ctx, info); }
inline int dmRGetRemoteAP(dm_service_ctx& ctx, DmRemoteApInfo* info) { return DM_RouterGetRemoteAP(ctx, info); }
inline int dmRSetRemoteAP(dm_service_ctx& ctx, const DmRemoteApInfo* info) { return DM_RouterSetRemoteAP(ctx, info); }
inline int dmRGetRemoteAPList(dm_service_ctx& ctx, DmScanList* list) { return DM_RouterGetRemoteAPList(ctx, list); }
inline int dmRGetFwVersion(dm_service_ctx& ctx, std::string* version) { return DM_RouterGetFwVersion(ctx, version); }
inline int dmRGetOtaInfo(dm_service_ctx& ctx, DmOtaInfo* info) { return DM_RouterGetOtaInfo(ctx, info); }

// The reply parse of the router table, by the reply's cmd; exposed for the fuzz target.
int router_parse_process(client_info& info);
