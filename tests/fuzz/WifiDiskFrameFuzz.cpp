// Fuzz target: the Wi-Fi disk client's frame readers and its reading of every device message, on
// any bytes, within their caps and the parse budget. The bytes are read as a TCP stream (which then closes) and as one UDP datagram whose
// text is handled as a discovery answer from a listed device, as the reply to every client, file
// and Wi-Fi settings command, and as a status notification from the connected device. Any outcome but
// a crash, a hang or a sanitizer report is fine; a frame read never exceeds its cap, the list
// keeps its one device, and every text a device described holds to its field's size.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "wifidisk/discovery/DiscoveryService.h"
#include "wifidisk/file/FileMessages.h"
#include "wifidisk/router/DmRouter.h"
#include "wifidisk/session/DmClient.h"
#include "wifidisk/session/DmServiceContext.h"
#include "wifidisk/status/StatusListener.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "WifiDiskFrameFuzz: %s\n", what);
  std::abort();
}

void readAsStream(const uint8_t* data, size_t size) {
  // More than a socket pair holds would block the writer; such inputs say nothing new.
  if (size > 64 * 1024) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  if (size > 0 && ::write(fds[1], data, size) != ssize_t(size)) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::close(fds[1]);
  std::string text;
  const int timeoutMs = 1000;
  // A reply cap as small as a command's, taken from the first byte.
  const size_t cap = size > 0 && data[0] < 0x80 ? size_t(data[0]) * 64 : kDmTcpMaxFrameBytes;
  const int rc = DM_MsgReceive(fds[0], &text, &timeoutMs, cap);
  check(rc < 0 || (size_t(rc) == text.size() && text.size() + 4 <= size), "a frame read more than it was sent");
  check(rc < 0 || size_t(rc) <= cap, "a frame over its cap was taken");
  check(rc != DM_ERR_TIMEOUT, "a closed stream timed out");
  ::close(fds[0]);
}

void readAsDatagram(const uint8_t* data, size_t size) {
  client_info info;
  if (DM_UdpFramePayload(std::span<const uint8_t>(data, size), &info.rcv_buf) != 0) return;
  check(info.rcv_buf.size() + 4 <= size, "a datagram's text outgrew it");
  DeviceList list;
  dm_dev_list_init(list);
  DeviceRecord listed;
  listed.ip = info.ip = "127.0.0.2";
  dm_dev_update(list, &listed, DM_DEV_ADD);
  DeviceRecord details;
  dis_handle_client_json_req(list, info, &details);
  check(info.session.size() < kDmSessionBytes, "a session id outgrew its field");
  check(dm_dev_count(list) == 1, "an answer from a listed device changed the list's size");
  for (const DeviceRecord& d : dm_get_dev_detail_list(list)) {
    check(d.device_name.size() < kDmDeviceNameBytes && d.mac.size() < kDmMacBytes &&
              d.device_id.size() < kDmDeviceIdBytes && d.p2pUuid.size() < kDmP2pUuidBytes &&
              d.miscellaneous.size() < kDmMiscellaneousBytes,
          "a device text outgrew its field");
    check(d.type == 0 || d.type == 1, "a device of another type was described");
  }
}

void readAsReplies(const std::string& text) {
  for (int cmd : {100, 101, 102, 103, 104, 106, 107, 108, 109, 110, 139}) {
    file_client_info info;
    info.cmd = cmd;
    DiskList disks;
    FileListRecord list;
    info.diskList = &disks;
    info.fileList = &list;
    info.rcv_buf = text;
    dm_file_parse_reply(info);
    check(info.session.size() < kDmSessionBytes, "a reply's session outgrew its field");
  }
  for (int cmd : {21, 23, 28, 52, 54}) {
    client_info info;
    info.cmd = cmd;
    DmWifiInfo wifi;
    DmRemoteApInfo ap;
    DmScanList scan;
    std::string version;
    DmOtaInfo ota;
    void* records[] = {&wifi, &ap, &scan, &version, &ota};
    info.result = records[cmd == 21 ? 0 : cmd == 23 ? 1 : cmd == 28 ? 2 : cmd == 52 ? 3 : 4];
    info.rcv_buf = text;
    router_parse_process(info);
    check(scan.entries.size() <= size_t(kDmScanListMax) && version.size() < 32, "a router record outgrew its limit");
  }
  static dm_service_ctx ctx;
  for (int cmd : {1, 2, 4, 15, 16}) {
    client_info info;
    info.cmd = cmd;
    info.context = &ctx;
    std::string version;
    DmNamedPortList ports;
    int flags = 0;
    DmClientStatus status;
    void* records[] = {&version, nullptr, &ports, &flags, &status};
    info.result = records[cmd == 1 ? 0 : cmd == 2 ? 1 : cmd == 4 ? 2 : cmd == 15 ? 3 : 4];
    info.rcv_buf = text;
    client_parse_process(info);
    bool bounded = version.size() < kDmVersionBytes && ports.count >= 0 && ports.count <= int(kDmNamedPortMax) &&
                   ctx.connection.session.size() < kDmSessionBytes && ctx.connection.version.size() < kDmVersionBytes;
    for (const DmNamedPort& port : ports.ports) bounded = bounded && port.name.size() < kDmPortNameBytes;
    check(bounded, "a client record outgrew its limit");
  }
  DmCopyRecord copy;
  copy.seq = 5;
  DmSearchRecord search;
  search.searchSeq = 9;
  ctx.copyList = {&copy};
  ctx.searchList = {&search};
  client_info info;
  info.ip = "127.0.0.2";
  info.rcv_buf = text;
  udp_handle_client_json_req(info, ctx);
  check(copy.currentName.size() <= kDmCurrentNameBytes, "a copy's current name outgrew its field");
  ctx.copyList.clear();
  ctx.searchList.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    dm_set_log_sink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  readAsStream(data, size);
  readAsDatagram(data, size);
  readAsReplies(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
