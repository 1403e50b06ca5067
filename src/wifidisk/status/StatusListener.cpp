/*
 * Receives datagrams on the context's status socket and turns each one into changes of the service
 * context. The loop notes the sender's address, drops what does not come from the connected
 * device, and passes the rest to the handler, which parses the header, picks a routine by command
 * and leaves any reply text in info.retstr for the loop to send back. Progress and search results
 * go into the listed records under ctx.mutex. State changes are written to the context without
 * that mutex and are meant to be read inside statusCallback, which runs on this same thread.
 */
#include "wifidisk/status/StatusListener.h"

#include <arpa/inet.h>

#include <cerrno>

#include "wifidisk/session/DmClient.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

constexpr int kCmdStateChange = 18;
constexpr int kCmdStateAnswer = 19;
constexpr int kCmdProgress = 112;
constexpr int kCmdSearch = 114;
constexpr int kCmdStatusOnly = 122;

// Gives null for a missing, non-array or empty "data" and for a first element that is not an
// object. The pointer is borrowed from root and must not be released or outlive it.
json_object* firstData(json_object* root) {
  json_object* data = nullptr;
  if (!json_object_object_get_ex(root, "data", &data) || !json_object_is_type(data, json_type_array) ||
      json_object_array_length(data) == 0)
    return nullptr;
  json_object* first = json_object_array_get_idx(data, 0);
  return json_object_is_type(first, json_type_object) ? first : nullptr;
}

// A missing or non-integer member gives nullopt, but a negative one gives 0: -5 would otherwise
// turn into a size of nearly 2^64.
std::optional<uint64_t> uint64Of(json_object* object, const char* key) {
  json_object* member = nullptr;
  if (!object || !json_object_object_get_ex(object, key, &member) || !json_object_is_type(member, json_type_int))
    return std::nullopt;
  const int64_t value = json_object_get_int64(member);
  return value < 0 ? 0 : uint64_t(value);
}

// The answer: { "data": [ { "status": S, "statusCode": C } ], "header": { "cmd": N, "seq": Q, "error": E } }.
std::string answer(int cmd, const client_info& info) {
  // Adding a child hands its reference to the parent, so root is the only object here that needs
  // an owner.
  DmJson root(json_object_new_object());
  json_object* d = json_object_new_object();
  json_object_object_add(d, "status", json_object_new_int(info.status));
  json_object_object_add(d, "statusCode", json_object_new_int(info.statusCode));
  json_object* array = json_object_new_array();
  json_object_array_add(array, d);
  json_object_object_add(root.get(), "data", array);
  json_object* header = json_object_new_object();
  json_object_object_add(header, "cmd", json_object_new_int(cmd));
  json_object_object_add(header, "seq", json_object_new_int(info.seq));
  json_object_object_add(header, "error", json_object_new_int(info.error));
  json_object_object_add(root.get(), "header", header);
  return dm_json_spaced(root.get());
}

// Each case reads and checks its members before it touches ctx, so a notification that returns -1
// leaves the context as it was. The answer echoes info.status and info.statusCode, which is why
// both are set before the switch.
int stateChange(json_object* d, client_info& info, dm_service_ctx& ctx) {
  auto status = dm_json_int(d, "status");
  auto statusCode = dm_json_int(d, "statusCode");
  if (!status || !statusCode) return -1;
  info.status = *status;
  info.statusCode = *statusCode;
  json_object* statusInfo = nullptr;
  if (d) json_object_object_get_ex(d, "statusInfo", &statusInfo);
  switch (*status) {
    case 1: {
      auto power = dm_json_int(statusInfo, "power");
      auto powerStatus = dm_json_int(statusInfo, "power_status");
      if (!power || !powerStatus) return -1;
      info.retstr = answer(kCmdStateAnswer, info);
      ctx.statusKind = 1;
      ctx.power = DmPowerRecord{*powerStatus, *power};
      if (ctx.statusCallback) ctx.statusCallback(ctx);
      // The reading is valid only while the callback runs; a callback that needs it later must
      // copy it. statusKind is not reset.
      ctx.power = DmPowerRecord{};
      return 0;
    }
    case 2: {
      auto diskDir = dm_json_int(statusInfo, "diskDir");
      json_object* disks = nullptr;
      if (!diskDir || !json_object_object_get_ex(statusInfo, "diskInfoList", &disks) ||
          !json_object_is_type(disks, json_type_array))
        return -1;
      // Read from the data element and not from each disk, so all disks of one notification share
      // it.
      const std::string fsType(dm_json_string(d, "fsType").value_or("UNKNOWN"));
      // Filled locally and moved into ctx only when every disk has parsed, so one bad disk cannot
      // leave half a list there.
      DiskList list;
      for (size_t i = 0; i < json_object_array_length(disks); ++i) {
        json_object* disk = json_object_array_get_idx(disks, i);
        auto name = dm_json_string(disk, "displayName");
        auto path = dm_json_string(disk, "path");
        auto size = uint64Of(disk, "size");
        auto avSize = uint64Of(disk, "avSize");
        if (!name || !path || !size || !avSize) return -1;
        if (add_disk_to_list(list, *name, *path, *size, *avSize, dm_json_int(disk, "diskType").value_or(0),
                             dm_json_int(disk, "auth").value_or(0), fsType) != 0) {
          DM_ERROR("add disk info to list error");
          return -1;
        }
      }
      info.retstr = answer(kCmdStateAnswer, info);
      ctx.statusKind = 2;
      ctx.diskFolderState = *diskDir;
      ctx.diskList = std::move(list);
      if (ctx.statusCallback) ctx.statusCallback(ctx);
      ctx.diskList.clear();
      return 0;
    }
    case 8: {
      // No callback runs for this status; the sequence number stays in ctx.databaseSeq for later
      // reading.
      auto sequence = dm_json_int(d, "dataBaseSeq");
      if (!sequence) return -1;
      info.retstr = answer(kCmdStateAnswer, info);
      ctx.statusKind = 8;
      ctx.databaseSeq = *sequence;
      return 0;
    }
    case 4:
    case 16:
      // These two carry nothing further that is read here: statusKind alone tells the callback
      // what happened.
      info.retstr = answer(kCmdStateAnswer, info);
      ctx.statusKind = *status;
      if (ctx.statusCallback) ctx.statusCallback(ctx);
      return 0;
    default:
      DM_ERROR("unknow status");
      // An unknown status is still acknowledged and noted in statusKind, but the callback is not
      // called.
      info.retstr = answer(kCmdStateAnswer, info);
      ctx.statusKind = *status;
      return 0;
  }
}

int progress(json_object* d, client_info& info, dm_service_ctx& ctx) {
  auto seq = dm_json_int(d, "seq");
  auto status = dm_json_int(d, "status");
  if (!seq || !status) return -1;
  std::string name;
  if (auto text = dm_json_string(d, "curName")) name = dm_bounded_text(*text, kDmCurrentNameBytes);
  // From here on 0 stands for "not given". After a totalSize of 1000, a notification without one
  // leaves totalProgress at 1000, while currentFiles is overwritten each time, even with 0.
  const uint64_t total = uint64Of(d, "totalSize").value_or(0);
  const int curCount = dm_json_int(d, "curCount").value_or(0);
  const int fileCount = dm_json_int(d, "fileCount").value_or(0);
  const uint64_t curProgress = uint64Of(d, "curProgress").value_or(0);
  // Held across the progress callbacks as well: the mutex is not recursive, so a callback must not
  // lock ctx.mutex again or call anything that does.
  std::lock_guard lock(ctx.mutex);
  for (DmCopyRecord* record : ctx.copyList) {
    // All records with this number are updated, not just the first. A negative status changes none
    // of them, yet the notification still counts as handled.
    if (record->seq != *seq || *status < 0) continue;
    DM_DEBUG("client_info->copy_seq = %u", unsigned(*seq));
    DM_DEBUG("fdi->seq = %u", unsigned(record->seq));
    record->status = *status;
    if (*status == 1 && !name.empty()) record->currentName = name;
    if (total != 0) record->totalProgress = total;
    if (fileCount != 0) record->fileCount = fileCount;
    if (curProgress != 0) record->currentProgress = curProgress;
    record->currentFiles = curCount;
    if (record->progress) {
      DM_DEBUG("file_transport_func is not null");
      record->progress(*record);
    }
  }
  info.status = *status;
  return 0;
}

int searchResult(json_object* d, client_info& info, dm_service_ctx& ctx) {
  auto seq = dm_json_int(d, "seq");
  auto status = dm_json_int(d, "status");
  if (!seq || !status) return -1;
  info.status = *status;
  FileListRecord results;
  // Only status 1 brings results; with another status the matching records get the status and keep
  // the results they have.
  if (*status == 1) {
    auto statusCode = dm_json_int(d, "statusCode");
    auto curCount = dm_json_int(d, "curCount");
    json_object* list = nullptr;
    if (!statusCode || !curCount || !json_object_object_get_ex(d, "fileList", &list) ||
        !json_object_is_type(list, json_type_array))
      return -1;
    info.statusCode = *statusCode;
    const size_t count = json_object_array_length(list);
    for (size_t i = 0; i < count; ++i) {
      json_object* element = json_object_array_get_idx(list, i);
      auto isFolder = dm_json_int(element, "isFolder");
      auto path = dm_json_string(element, "filePath");
      // One malformed entry rejects the whole notification before any search record is touched.
      if (!isFolder || !path) return -1;
      json_object* attr = nullptr;
      const bool hidden = element && json_object_object_get_ex(element, "attr", &attr) &&
                          json_object_is_type(attr, json_type_boolean) && json_object_get_boolean(attr);
      if (ctx.listing.hide_type == 1 || !hidden)
        add_file_to_list(results.nodes, *path, 0, 0, int8_t(*isFolder == 1 ? 1 : 0), *path, "", hidden ? 1 : 0);
    }
    // Counts what the device sent, before hidden entries are left out: 10 elements with 3 of them
    // hidden and skipped give a count of 10.
    results.count = int32_t(count);
    results.totalCount = *curCount;
  }
  // As with progress, the callbacks run under this lock and must not take it again.
  std::lock_guard lock(ctx.mutex);
  for (DmSearchRecord* record : ctx.searchList) {
    if (record->searchSeq != *seq || *status < 0) continue;
    DM_DEBUG("client_info->search_seq = %u, fdi->search_seq = %u", unsigned(*seq), unsigned(record->searchSeq));
    record->status = *status;
    if (*status == 1) record->results = results;
    if (record->callback) record->callback(*record);
  }
  // Built even when no record matched the sequence number, so the device gets its answer for a
  // search that is no longer listed too.
  info.retstr = answer(kCmdSearch, info);
  return 0;
}

// Compares the address only, not the port. With no device connected deviceIp is empty and every
// sender is refused.
bool fromConnectedDevice(const client_info& info, dm_service_ctx& ctx) {
  std::lock_guard lock(ctx.connectionMutex);
  return !ctx.connection.deviceIp.empty() && ctx.connection.deviceIp == info.ip;
}

}  // namespace

int udp_handle_client_json_req(client_info& info, dm_service_ctx& ctx) {
  info.retstr.clear();
  // The header parse fills info.cmd, which selects the case below, and the seq and error that
  // answer() echoes.
  DmJson root(dm_parse_reply_header(info));
  if (!root) {
    DM_ERROR("access NULL");
    return -1;
  }
  // Points into root, which is released on return, so the routines copy whatever they keep.
  json_object* d = firstData(root.get());
  int rc = 0;
  switch (info.cmd) {
    case kCmdStateChange: rc = stateChange(d, info, ctx); break;
    case kCmdProgress: rc = progress(d, info, ctx); break;
    case kCmdSearch: rc = searchResult(d, info, ctx); break;
    case kCmdStatusOnly: rc = dm_json_int(d, "status") ? 0 : -1; break;
    default: rc = 0; break;
  }
  if (rc != 0) {
    DM_ERROR("access NULL");
    info.retstr.clear();
  }
  return rc;
}

void client_listen_task(dm_service_ctx& ctx) {
  // Taken once at the start: a later change of ctx.statusFd does not reach a running loop, and a
  // negative descriptor ends it at once.
  const int fd = ctx.statusFd;
  DM_DEBUG("p_client_info.time_out = %d", ctx.config.listenTimeoutMs);
  while (fd >= 0 && !ctx.discovery.exitFlag) {
    // Made anew each round, so no command, status or answer carries over from the previous
    // notification.
    client_info info;
    info.client_fd = fd;
    info.time_out = ctx.config.listenTimeoutMs;
    const int rc = DM_UdpReceive(fd, &info.rcv_buf, &info.time_out, &info.peer);
    // A quiet period is normal; going round again is what lets the loop notice the exit flag.
    if (rc == DM_ERR_TIMEOUT) continue;
    if (rc < 0) {
      DM_ERROR("_recv_req_from_client failed!");
      continue;
    }
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &info.peer.sin_addr, ip, sizeof ip);
    info.ip = ip;
    // Only the connected device may report its state, progress or results, and only it is answered.
    if (!fromConnectedDevice(info, ctx)) {
      DM_ERROR("notification from %s dropped", ip);
      continue;
    }
    if (udp_handle_client_json_req(info, ctx) != 0) {
      DM_ERROR("udp_handle_client_json_req failed!");
      continue;
    }
    // Progress has no answer by design, so it leaves before the check for an empty one.
    if (info.cmd == kCmdProgress) continue;
    if (info.retstr.empty()) {
      DM_DEBUG("send result error");
      DM_ERROR("send_result_to_udp_client failed!");
      continue;
    }
    // Goes to the address and port the datagram came from. A failed send is logged and not
    // repeated, and the loop goes on.
    if (DM_UdpSend(fd, info.retstr.data(), info.retstr.size(), info.peer) != 0) {
      DM_ERROR("DM send failed with %d,acc_fd = %d", errno, fd);
      DM_ERROR("send_result_to_udp_client failed!");
    }
  }
  DM_DEBUG("_udp_listen_clients stop");
  DM_DEBUG("server_heart_beat_task quit!");
}
