/*
 * Two threads share one DiscoveryContext: the heartbeat thread sends, and the listener thread
 * turns each answer into a dm_dev_update call, so device state passes between them only through
 * the list and its mutex. An address enters the list by a search answer, is described once by a
 * detail answer, which fires deviceAdded, and then lives on beat answers until its counter runs
 * out, which fires deviceLost. The context must stay in place from dm_discovery_start to
 * dm_discovery_stop, because both threads hold its address.
 */
#include "wifidisk/discovery/DiscoveryService.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

constexpr int kCmdSearch = 1024;
constexpr int kCmdDetail = 1025;
constexpr int kCmdBeat = 1027;

// Sleeps up to ms, or less when a stop sets the exit flag.
void pause(DiscoveryContext& ctx, int ms) {
  std::unique_lock lock(ctx.wakeMutex);
  ctx.wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ctx.exitFlag.load(); });
}

int unicast(DiscoveryContext& ctx, client_info& info, int cmd) {
  info.cmd = cmd;
  const std::string request = dm_header_request(cmd, 0);
  sockaddr_in address{};
  // Each message gets a socket of its own, closed whether or not the send worked; the answer comes
  // to the listener's port, not here.
  const int fd = DM_UdpClientInit(AF_INET, ctx.config.deviceDiscoveryPort, SOCK_DGRAM, info.ip.c_str(), &address);
  if (fd < 0) {
    DM_ERROR("client_fd = %d", fd);
    return -1;
  }
  const int rc = DM_UdpSend(fd, request.data(), request.size(), address);
  DM_UdpClose(fd);
  if (rc < 0) {
    DM_ERROR("send udp buf error");
    return -1;
  }
  return 0;
}

int dis_search_reply(DeviceList& list, client_info& info) {
  DeviceRecord record;
  record.ip = info.ip;
  // ADD gives 1 for an address already listed, which is as good as 0 here; only -1, such as when
  // 64 undescribed entries are already held, is a failure.
  return dm_dev_update(list, &record, DM_DEV_ADD) < 0 ? -1 : 0;
}

// REFRESH changes only described entries that still have life, so a beat from an unlisted address
// adds nothing and still gives 0.
int dis_beat_reply(DeviceList& list, client_info& info) {
  DeviceRecord record;
  record.ip = info.ip;
  return dm_dev_update(list, &record, DM_DEV_REFRESH) < 0 ? -1 : 0;
}

void copyText(json_object* data, const char* key, size_t fieldBytes, std::string* into) {
  if (auto text = dm_json_string(data, key)) *into = dm_bounded_text(*text, fieldBytes);
}

int dm_dev_get_detail(DeviceList& list, client_info& info, DeviceRecord* details) {
  DmJson root = dm_json_parse(info.rcv_buf);
  if (!root) {
    DM_ERROR("### error:post data is not a json string");
    return -1;
  }
  json_object* array = nullptr;
  if (!json_object_object_get_ex(root.get(), "data", &array) || !json_object_is_type(array, json_type_array) ||
      json_object_array_length(array) == 0)
    return -1;
  json_object* data = json_object_array_get_idx(array, 0);
  if (!json_object_is_type(data, json_type_object)) return -1;

  DeviceRecord record;
  // The key is the sender's address, not a value from the JSON, so an answer describes only the
  // entry of the address it came from.
  record.ip = info.ip;
  copyText(data, "device_name", kDmDeviceNameBytes, &record.device_name);
  copyText(data, "mac", kDmMacBytes, &record.mac);
  copyText(data, "device_id", kDmDeviceIdBytes, &record.device_id);
  copyText(data, "p2pUuid", kDmP2pUuidBytes, &record.p2pUuid);
  copyText(data, "miscellaneous", kDmMiscellaneousBytes, &record.miscellaneous);
  record.port = dm_json_int(data, "port").value_or(0);
  record.suppServ = dm_json_int(data, "suppServ").value_or(0);
  const std::optional<int> type = dm_json_int(data, "type");
  // A missing type, or one other than 0 and 1, gives 0 without storing anything: the entry stays
  // undescribed and deviceAdded is not called.
  if (!type || (*type != 0 && *type != 1)) return 0;
  record.type = *type;
  if (*type == 1) record.typeName = dm_bounded_text(dm_dev_type_name(1), kDmTypeNameBytes);
  if (dm_dev_update(list, &record, DM_DEV_DESCRIBE) < 0) return -1;
  // DESCRIBE sets record.known to 1 only the first time an entry is described. A repeated detail
  // answer, or one for an address not listed, leaves it 0, and the listener then announces
  // nothing.
  if (details) *details = record;
  return 0;
}

void client_heart_beat_task(DiscoveryContext* ctx) {
  client_info info;
  info.ip = ctx->broadcastAddress;
  ctx->broadcastFd = DM_UdpBroadcastClientInit(AF_INET, ctx->config.deviceDiscoveryPort, SOCK_DGRAM,
                                               ctx->broadcastAddress.c_str(), &info.broadcast);
  if (ctx->broadcastFd < 0) {
    DM_ERROR("client_bro_fd = %d", ctx->broadcastFd);
    return;
  }
  // Starting at the interval makes the first cycle search at once. With an interval of 2 the
  // counter runs 2 (search, back to 0), 1, 2 (search).
  int cycleCounter = ctx->config.broadcastEveryCycles;
  while (!ctx->exitFlag) {
    client_heart_beat_cycle(*ctx, info, &cycleCounter);
    pause(*ctx, ctx->config.cycleMs);
    ++cycleCounter;
  }
  DM_UdpClose(ctx->broadcastFd);
  ctx->broadcastFd = -1;
  DM_DEBUG("client_heart_beat_task quit!");
}

void dis_udp_listen_clients(DiscoveryContext* ctx) {
  while (!ctx->exitFlag) {
    client_info info;
    info.client_fd = ctx->listenFd;
    info.time_out = ctx->config.listenTimeoutMs;
    const int rc = DM_UdpReceive(info.client_fd, &info.rcv_buf, &info.time_out, &info.peer);
    if (rc == DM_ERR_TIMEOUT) continue;
    if (rc < 0) {
      DM_ERROR("_recv_req_from_client failed!");
      continue;
    }
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &info.peer.sin_addr, ip, sizeof ip);
    info.ip = ip;
    DeviceRecord details;
    if (dis_handle_client_json_req(ctx->devices, info, &details) != 0) {
      DM_ERROR("dis_handle_client_json_req error");
      continue;
    }
    if (details.known == 1) {
      DM_DEBUG("detail ip = %s", details.ip.c_str());
      if (ctx->deviceAdded) ctx->deviceAdded(details);
      // Description gave the entry describedLife cycles (100 by default), which run on while
      // deviceAdded works; from here it has the ordinary heartbeatLife (20).
      dm_dev_update(ctx->devices, &details, DM_DEV_REFRESH);
    }
  }
  DM_DEBUG("dis_udp_listen_clients stop");
}

void dis_client_listen_task(DiscoveryContext* ctx) {
  // A stop wakes the receive at once rather than after its time-out.
  DmCallScope stoppable(0, 0, ctx->listenStop.get(), false);
  if (ctx->listenFd >= 0) dis_udp_listen_clients(ctx);
  DM_DEBUG("client_listen_task quit!");
}

}  // namespace

int client_search_broadcast(DiscoveryContext& ctx, client_info& info) {
  info.cmd = kCmdSearch;
  const std::string request = dm_header_request(kCmdSearch, 0);
  const int rc = DM_UdpSend(ctx.broadcastFd, request.data(), request.size(), info.broadcast);
  if (rc < 0) DM_ERROR("sendto fail,errno = %d", errno);
  pause(ctx, ctx.config.broadcastPauseMs);
  return rc < 0 ? -1 : 0;
}

int client_detail_unicast(DiscoveryContext& ctx, client_info& info) { return unicast(ctx, info, kCmdDetail); }

int client_beat_unicast(DiscoveryContext& ctx, client_info& info) { return unicast(ctx, info, kCmdBeat); }

int dis_handle_client_json_req(DeviceList& list, client_info& info, DeviceRecord* details) {
  if (details) details->known = 0;
  info.cmd = 0;
  if (dm_parse_header(info) != 0) {
    DM_ERROR("dis parse client header json error");
    return -1;
  }
  int rc = -1;
  switch (info.cmd) {
    case kCmdSearch: rc = dis_search_reply(list, info); break;
    case kCmdDetail: rc = dm_dev_get_detail(list, info, details); break;
    case kCmdBeat: rc = dis_beat_reply(list, info); break;
    default: rc = -1; break;  // 1026 and every other number have no handler
  }
  if (rc != 0) DM_ERROR("dis api process error");
  return rc;
}

void client_heart_beat_cycle(DiscoveryContext& ctx, client_info& info, int* cycleCounter) {
  if (*cycleCounter >= ctx.config.broadcastEveryCycles) {
    // The search also waits broadcastPauseMs, so devices that answer in that time are in the
    // snapshot taken next and get their detail request in this same cycle.
    if (client_search_broadcast(ctx, info) != 0) DM_ERROR("client search broadcast error");
    *cycleCounter = 0;
  }
  for (const DeviceRecord& listed : dm_dev_snapshot(ctx.devices)) {
    if (ctx.exitFlag) return;
    client_info unicastInfo;
    unicastInfo.ip = listed.ip;
    DeviceRecord key;
    key.ip = listed.ip;
    if (listed.known != 1) {
      // Never announced as found, so its going is not announced either.
      if (dm_dev_update(ctx.devices, &key, DM_DEV_TICK) == 1) {
        dm_dev_update(ctx.devices, &key, DM_DEV_REMOVE);
        continue;
      }
      if (client_detail_unicast(ctx, unicastInfo) != 0) DM_ERROR("client detail unicast error");
      continue;
    }
    // With a life of 20, twenty ticks without an answer take it to 0 and each still sends a beat;
    // the next tick gives 1 and the device is lost.
    const int tick = dm_dev_update(ctx.devices, &key, DM_DEV_TICK);
    if (tick == 0) {
      if (client_beat_unicast(ctx, unicastInfo) != 0) DM_ERROR("client beat unicast error");
    } else if (tick == 1) {
      // deviceLost gets a record in which only the ip is filled in.
      if (dm_dev_update(ctx.devices, &key, DM_DEV_REMOVE) == 0 && ctx.deviceLost) ctx.deviceLost(key);
    }
  }
}

// Set config, broadcastAddress and the callbacks before this call: the threads read them without a
// lock.
int dm_discovery_start(DiscoveryContext& ctx) {
  if (ctx.heartbeatThread.joinable() || ctx.listenerThread.joinable()) return -1;
  if (ctx.broadcastAddress.empty()) return -1;
  dm_dev_list_init(ctx.devices, ctx.config.heartbeatLife, ctx.config.describedLife);
  ctx.exitFlag = false;
  ctx.listenStop = std::make_unique<DmCancel>();
  ctx.listenFd = DM_UdpServerInit(AF_INET, ctx.config.phoneDiscoveryPort, SOCK_DGRAM, 0);
  ctx.listenerThread = std::thread(dis_client_listen_task, &ctx);
  ctx.heartbeatThread = std::thread(client_heart_beat_task, &ctx);
  return 0;
}

// A callback must not call this, because it would join the thread it runs on.
void dm_discovery_stop(DiscoveryContext& ctx) {
  {
    std::lock_guard lock(ctx.wakeMutex);
    // Set under wakeMutex so that it cannot fall between pause's check of the flag and its sleep,
    // where the notify would be missed and the stop would wait out the pause.
    ctx.exitFlag = true;
  }
  ctx.wake.notify_all();
  if (ctx.listenStop) ctx.listenStop->cancel();
  if (ctx.heartbeatThread.joinable()) ctx.heartbeatThread.join();
  if (ctx.listenerThread.joinable()) ctx.listenerThread.join();
  // Only after the joins: the listener uses the cancel object and its socket until it ends.
  ctx.listenStop.reset();
  DM_UdpClose(ctx.listenFd);
  ctx.listenFd = -1;
  dm_dev_list_free(ctx.devices);
}

uint16_t dm_discovery_listen_port(const DiscoveryContext& ctx) { return DM_SocketPort(ctx.listenFd); }
