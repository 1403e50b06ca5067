/*
 * Builds the JSON requests of the router commands, runs them and parses the replies into records.
 * Each DM_Router function takes a command record from dm_command_record, fills in the request text
 * and, for a get, points info.result at the destination, then calls run. run hands
 * router_parse_process to dm_client_prcs_task as the reply parser, which writes through
 * info.result, so that destination has to live until run returns. The result is 0 on success; a
 * parse failure gives -1 and a refusal the device's own error number.
 */
#include "wifidisk/router/DmRouter.h"

#include "wifidisk/session/DmClient.h"
#include "wifidisk/transport/WifiDiskExchange.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Cuts before building, so no text longer than its field goes out. The caller owns the new object
// until it is added to a parent, which takes the reference over.
json_object* newString(const std::string& text, size_t fieldBytes) {
  const std::string bounded = dm_bounded_text(text, fieldBytes);
  return json_object_new_string_len(bounded.data(), int(bounded.size()));
}

// Router requests: "data" (when given) before a header of "cmd", "session", "seq", "error".
std::string routerRequest(int cmd, json_object* dataArray, const std::string& session) {
  DM_DEBUG("p_client_info->cmd = %d", cmd);
  DmJson root(json_object_new_object());
  // The add call takes over the array's reference, so callers must not release or reuse it
  // afterwards. json-c prints members in the order they were added, which is why the order of
  // these calls matters.
  if (dataArray) json_object_object_add(root.get(), "data", dataArray);
  json_object* header = json_object_new_object();
  json_object_object_add(header, "cmd", json_object_new_int(cmd));
  json_object_object_add(header, "session", json_object_new_string_len(session.data(), int(session.size())));
  json_object_object_add(header, "seq", json_object_new_int(0));
  json_object_object_add(header, "error", json_object_new_int(0));
  json_object_object_add(root.get(), "header", header);
  return dm_json_spaced(root.get());
}

// The first element of "data", borrowed from root and valid only as long as root is. A missing
// "data", one that is not an array, an empty array and a first element that is not an object all
// give nullptr.
json_object* firstData(json_object* root) {
  json_object* data = nullptr;
  if (!json_object_object_get_ex(root, "data", &data) || !json_object_is_type(data, json_type_array) ||
      json_object_array_length(data) == 0)
    return nullptr;
  json_object* first = json_object_array_get_idx(data, 0);
  return json_object_is_type(first, json_type_object) ? first : nullptr;
}

// A missing member returns false and leaves *into as it was; a present one is cut to the field
// size and never refused for its length.
bool required(json_object* object, const char* key, size_t fieldBytes, std::string* into) {
  auto text = dm_json_string(object, key);
  if (!text) return false;
  *into = dm_bounded_text(*text, fieldBytes);
  return true;
}

// A missing member is no failure: the field keeps the value it had before the parse.
void optional(json_object* object, const char* key, size_t fieldBytes, std::string* into) {
  if (auto text = dm_json_string(object, key)) *into = dm_bounded_text(*text, fieldBytes);
}

// Fields are written as they are read, so a reply that lacks "encrypt" fails with mac, ssid and
// wifi_password already replaced. DM_RouterGetWifiSetting therefore parses into a copy.
int parseWifi(json_object* root, DmWifiInfo* out) {
  json_object* d = firstData(root);
  if (!d) return -1;
  if (!required(d, "mac", 32, &out->mac) || !required(d, "ssid", 64, &out->ssid) ||
      !required(d, "wifi_password", 64, &out->wifi_password) || !required(d, "encrypt", 32, &out->encrypt))
    return -1;
  if (auto v = dm_json_int(d, "disabled")) out->disabled = *v;
  if (auto v = dm_json_int(d, "wifi_type")) out->wifi_type = *v;
  optional(d, "addr", 16, &out->addr);
  optional(d, "netmask", 16, &out->netmask);
  optional(d, "bcast", 16, &out->bcast);
  return 0;
}

int parseRemoteAp(json_object* root, DmRemoteApInfo* out) {
  json_object* d = firstData(root);
  auto isConnect = dm_json_int(d, "is_connect");
  if (!isConnect) return -1;
  out->is_connect = *isConnect;
  // With is_connect 0 the reply counts as complete and the other members are not read. They keep
  // what the record held before: an ssid already in the caller's record is still there afterwards,
  // so is_connect has to be looked at first.
  if (*isConnect == 0) return 0;
  if (!required(d, "mac", 32, &out->mac) || !required(d, "ssid", 64, &out->ssid) ||
      !required(d, "password", 64, &out->password) || !required(d, "encrypt", 32, &out->encrypt) ||
      !required(d, "tkip_aes", 16, &out->tkip_aes))
    return -1;
  // Unlike the optional texts below, a missing channel is reset to 0 and does not keep its earlier
  // value.
  out->channel = dm_json_int(d, "channel").value_or(0);
  optional(d, "addr", 16, &out->addr);
  optional(d, "netmask", 16, &out->netmask);
  optional(d, "bcast", 16, &out->bcast);
  optional(d, "gateway", 16, &out->gateway);
  return 0;
}

int parseScan(json_object* root, DmScanList* out) {
  json_object* data = nullptr;
  if (!json_object_object_get_ex(root, "data", &data) || !json_object_is_type(data, json_type_array)) return -1;
  // Of 130 networks the first 100 are read; the other 30 are neither stored nor checked, so a
  // malformed entry among them does no harm.
  const size_t count = std::min<size_t>(json_object_array_length(data), kDmScanListMax);
  // Collected aside and moved to out only at the end: one bad entry among those read fails the
  // whole scan and leaves the caller's list as it was.
  std::vector<DmScanEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    json_object* e = json_object_array_get_idx(data, i);
    DmScanEntry entry;
    auto channel = dm_json_int(e, "channel");
    auto signal = dm_json_int(e, "wifi_signal");
    auto record = dm_json_int(e, "record");
    if (!required(e, "ssid", 64, &entry.ssid) || !required(e, "mac", 32, &entry.mac) || !channel ||
        !required(e, "encrypt", 32, &entry.encrypt) || !required(e, "tkip_aes", 16, &entry.tkip_aes) || !signal ||
        !record)
      return -1;
    entry.channel = *channel;
    entry.wifi_signal = *signal;
    entry.record = *record;
    // The password is demanded only where record is not 0; for other networks the entry's password
    // stays empty.
    if (entry.record != 0 && !required(e, "password", 64, &entry.password)) return -1;
    entries.push_back(std::move(entry));
  }
  out->entries = std::move(entries);
  out->count = int(count);
  return 0;
}

int parseOta(json_object* root, DmOtaInfo* out) {
  json_object* d = firstData(root);
  if (!required(d, "customCode", 32, &out->customCode) || !required(d, "versionCode", 32, &out->versionCode))
    return -1;
  // Only the two codes above are needed. The mac and both numbers keep their earlier values when
  // the reply leaves them out.
  optional(d, "mac", 32, &out->mac);
  if (auto v = dm_json_int(d, "version_flag")) out->version_flag = *v;
  if (auto v = dm_json_int(d, "time")) out->time = *v;
  return 0;
}

// Shared last step of the router commands: does the exchange, logs the outcome and passes the
// result on unchanged, so callers can tell a device error from -1.
int run(dm_service_ctx& ctx, client_info& info) {
  const int rc = dm_client_prcs_task(info, router_parse_process, ctx.config, "client init error");
  if (rc == 0) DM_DEBUG("handle router finish! ok.");
  else DM_ERROR("handle router! errno=%d", rc);
  return rc;
}

}  // namespace

int router_parse_process(client_info& info) {
  // Saved first, because dm_parse_reply_header overwrites info.cmd with the command the reply
  // names.
  const int requested = info.cmd;
  DmJson root(dm_parse_reply_header(info));
  if (!root) {
    DM_ERROR("access NULL");
    return -1;
  }
  DM_DEBUG("header.cmd = %d,p_client_info->error=%d", info.cmd, info.error);
  // Checked before any parser runs, so a refusal never touches the record behind info.result.
  if (info.error != 0) return info.error;
  // The reply's cmd picks its parser; a parser only fills the record its request handed over.
  int rc = 0;
  // info.result has no type, and the cases below cast it by the reply's cmd. If 21 was asked and
  // the reply says 23, writing a DmRemoteApInfo through a pointer to a DmWifiInfo would corrupt
  // memory, so such a reply is parsed into a scratch record instead.
  void* out = info.cmd == requested ? info.result : nullptr;
  switch (info.cmd) {
    case 21: { DmWifiInfo scratch; rc = parseWifi(root.get(), out ? static_cast<DmWifiInfo*>(out) : &scratch); break; }
    case 23: { DmRemoteApInfo scratch; rc = parseRemoteAp(root.get(), out ? static_cast<DmRemoteApInfo*>(out) : &scratch); break; }
    case 28: { DmScanList scratch; rc = parseScan(root.get(), out ? static_cast<DmScanList*>(out) : &scratch); break; }
    case 52: {
      std::string version;
      rc = required(firstData(root.get()), "fw_version", 32, &version) ? 0 : -1;
      if (rc == 0 && out) *static_cast<std::string*>(out) = version;
      break;
    }
    case 54: { DmOtaInfo scratch; rc = parseOta(root.get(), out ? static_cast<DmOtaInfo*>(out) : &scratch); break; }
    default: rc = 0; break;  // 22, 24 and rows this system never asks for
  }
  if (rc != 0) DM_ERROR("parser json error");
  return rc;
}

int DM_RouterGetWifiSetting(dm_service_ctx& ctx, DmWifiInfo* out) {
  if (!out) return -1;
  client_info info = dm_command_record(ctx, 21, ctx.connection.routerPort);
  // Parsed into a copy so that a device error leaves the caller's record untouched.
  DmWifiInfo scratch = *out;
  info.result = &scratch;
  info.retstr = routerRequest(21, nullptr, info.session);
  const int rc = run(ctx, info);
  if (rc == 0) *out = scratch;
  return rc;
}

int DM_RouterSetWifiSetting(dm_service_ctx& ctx, const DmWifiInfo* in) {
  if (!in) return -1;
  DM_DEBUG("access DM_RouterSetWifiSetting");
  DM_DEBUG("p_wifi_info->ssid = %s", in->ssid.c_str());
  client_info info = dm_command_record(ctx, 22, ctx.connection.routerPort);
  DM_DEBUG("p_client_info.p_wifi_info->ssid = %s", dm_bounded_text(in->ssid, 64).c_str());
  json_object* array = json_object_new_array();
  // For any other type nothing is added, and the request goes out with an empty "data" array.
  if (in->wifi_type == 1 || in->wifi_type == 2) {
    json_object* d = json_object_new_object();
    json_object_object_add(d, "wifi_type", json_object_new_int(in->wifi_type));
    // Sent as a JSON boolean: 0 becomes false, any other number true.
    json_object_object_add(d, "disabled", json_object_new_boolean(in->disabled != 0));
    json_object_object_add(d, "ssid", newString(in->ssid, 64));
    json_object_object_add(d, "encrypt", newString(in->encrypt, 32));
    json_object_object_add(d, "tkip_aes", newString(in->tkip_aes, 16));
    json_object_object_add(d, "wifi_password", newString(in->wifi_password, 64));
    json_object_array_add(array, d);
  }
  info.retstr = routerRequest(22, array, info.session);
  return run(ctx, info);
}

int DM_RouterGetRemoteAP(dm_service_ctx& ctx, DmRemoteApInfo* out) {
  if (!out) return -1;
  client_info info = dm_command_record(ctx, 23, ctx.connection.routerPort);
  // A copy for the same reason as in DM_RouterGetWifiSetting: parseRemoteAp stores members before
  // it knows whether the later ones are there.
  DmRemoteApInfo scratch = *out;
  info.result = &scratch;
  info.retstr = routerRequest(23, nullptr, info.session);
  const int rc = run(ctx, info);
  if (rc == 0) *out = scratch;
  return rc;
}

int DM_RouterSetRemoteAP(dm_service_ctx& ctx, const DmRemoteApInfo* in) {
  if (!in) return -1;
  client_info info = dm_command_record(ctx, 24, ctx.connection.routerPort);
  json_object* d = json_object_new_object();
  json_object_object_add(d, "ssid", newString(in->ssid, 64));
  json_object_object_add(d, "password", newString(in->password, 64));
  json_object_object_add(d, "mac", newString(in->mac, 32));
  json_object_object_add(d, "channel", json_object_new_int(in->channel));
  json_object_object_add(d, "tkip_aes", newString(in->tkip_aes, 16));
  json_object_object_add(d, "encrypt", newString(in->encrypt, 32));
  // The settings travel as an array holding one object, the shape that firstData expects in
  // replies.
  json_object* array = json_object_new_array();
  json_object_array_add(array, d);
  info.retstr = routerRequest(24, array, info.session);
  return run(ctx, info);
}

int DM_RouterGetRemoteAPList(dm_service_ctx& ctx, DmScanList* out) {
  if (!out) return -1;
  client_info info = dm_command_record(ctx, 28, ctx.connection.routerPort);
  // Has to follow dm_command_record, which sets the smaller limit shared by the other commands.
  info.max_reply = kDmScanReplyMaxBytes;
  // No copy is needed here, since parseScan replaces the list only after the last entry has been
  // read.
  info.result = out;
  info.retstr = routerRequest(28, nullptr, info.session);
  return run(ctx, info);
}

int DM_RouterGetFwVersion(dm_service_ctx& ctx, std::string* version) {
  if (!version) return -1;
  client_info info = dm_command_record(ctx, 52, ctx.connection.routerPort);
  // Handed over directly: the parser assigns the string only when "fw_version" was found.
  info.result = version;
  info.retstr = routerRequest(52, nullptr, info.session);
  return run(ctx, info);
}

int DM_RouterGetOtaInfo(dm_service_ctx& ctx, DmOtaInfo* out) {
  if (!out) return -1;
  client_info info = dm_command_record(ctx, 54, ctx.connection.routerPort);
  info.result = out;
  info.retstr = routerRequest(54, nullptr, info.session);
  return run(ctx, info);
}
