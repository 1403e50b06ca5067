/*
 * Copies the core's three kinds of Wi-Fi data into kit records: the device's own access point, the
 * network it joins, and a scan result. Each from function carries the pass phrase into the record
 * for callers to use, and the matching debugDescription leaves it out. A field added to these
 * records needs a line in both, unless it is secret, when it belongs in from alone.
 */
#include "wifidisk/records/DMPMRouterInfo.h"

DMPMWifiInfo DMPMWifiInfo::from(const DmWifiInfo& core) {
  DMPMWifiInfo info;
  info.wifi_type = core.wifi_type;
  info.disabled = core.disabled;
  info.ssid = kitText(core.ssid);
  info.encrypt = kitText(core.encrypt);
  info.wifi_password = kitText(core.wifi_password);
  info.channel = core.channel;
  info.encrypt_len = core.encrypt_len;
  info.format = kitText(core.format);
  info.addr = kitText(core.addr);
  info.netmask = kitText(core.netmask);
  info.bcast = kitText(core.bcast);
  info.mac = kitText(core.mac);
  return info;
}

std::string DMPMWifiInfo::debugDescription() const {
  return KitDescription("DMPMWifiInfo", this)
      .add("wifi_type", wifi_type)
      .add("disabled", disabled)
      .add("ssid", ssid)
      .add("encrypt", encrypt)
      .add("tkip_aes", tkip_aes)
      .add("channel", channel)
      .add("encrypt_len", encrypt_len)
      .add("format", format)
      .add("addr", addr)
      .add("netmask", netmask)
      .add("bcast", bcast)
      .add("mac", mac)
      .text();
}

// The network name decides whether there is anything to report.
DMPMRemoteAPInfo DMPMRemoteAPInfo::from(const DmRemoteApInfo& core) {
  DMPMRemoteAPInfo info;
  // With an empty name, the other values are not copied even if the core holds some, so no
  // leftover address or pass phrase reaches the caller.
  if (core.ssid.empty()) return info;
  info.ssid = kitText(core.ssid);
  info.mac = kitText(core.mac);
  info.password = kitText(core.password);
  info.channel = core.channel;
  info.encrypt = kitText(core.encrypt);
  info.tkip_aes = kitText(core.tkip_aes);
  info.addr = kitText(core.addr);
  info.netmask = kitText(core.netmask);
  info.gateway = kitText(core.gateway);
  info.bcast = kitText(core.bcast);
  info.is_connect = core.is_connect;
  return info;
}

std::string DMPMRemoteAPInfo::debugDescription() const {
  return KitDescription("DMPMRemoteAPInfo", this)
      .add("ssid", ssid)
      .add("mac", mac)
      .add("channel", channel)
      .add("encrypt", encrypt)
      .add("tkip_aes", tkip_aes)
      .add("addr", addr)
      .add("netmask", netmask)
      .add("gateway", gateway)
      .add("bcast", bcast)
      .add("is_connect", is_connect)
      .text();
}

// Unlike the joined network above, a scan entry with an empty name is still converted in full.
DMPMScanApInfo DMPMScanApInfo::from(const DmScanEntry& core) {
  DMPMScanApInfo info;
  info.ssid = kitText(core.ssid);
  info.ssid_len = core.ssid_len;
  info.mac = kitText(core.mac);
  info.channel = core.channel;
  info.encrypt = kitText(core.encrypt);
  info.tkip_aes = kitText(core.tkip_aes);
  info.wifi_signal = core.wifi_signal;
  // Only the value 1 counts as remembered; 0, 2 or -1 all give false.
  info.record = core.record == 1;
  info.password = kitText(core.password);
  return info;
}

// Neither record nor password is printed, so a log does not show whether the device remembers the
// network.
std::string DMPMScanApInfo::debugDescription() const {
  return KitDescription("DMPMScanApInfo", this)
      .add("ssid", ssid)
      .add("ssid_len", ssid_len)
      .add("mac", mac)
      .add("channel", channel)
      .add("encrypt", encrypt)
      .add("tkip_aes", tkip_aes)
      .add("wifi_signal", wifi_signal)
      .text();
}
