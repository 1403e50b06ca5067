/*
 * Keeps the client's session with one device: starts and stops the background services, logs in
 * and out, stores the session id and sends the client commands. Each command takes a record from
 * dm_command_record, gets its text from request and goes through runClientCommand, where
 * client_parse_process reads the reply into info.result or, for a login, into ctx. dmStartService
 * comes first, since it loads the stored session and opens the status socket; dmConnectDevice then
 * sets the address and ports the commands use. connectionMutex is held here wherever the shared
 * address, session id or its owner is read or written; startMutex keeps start and stop apart.
 */
#include "wifidisk/session/DmClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "wifidisk/router/DmRouter.h"
#include "wifidisk/status/StatusListener.h"
#include "wifidisk/transport/WifiDiskExchange.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

constexpr int kCmdVersion = 1;
constexpr int kCmdLogin = 2;
constexpr int kCmdLogout = 3;
constexpr int kCmdNamedPorts = 4;
constexpr int kCmdUserPassword = 8;
constexpr int kCmd14 = 14;
constexpr int kCmdFuncList = 15;
constexpr int kCmdStatus = 16;
constexpr int kCmdStatusListener = 17;
constexpr size_t kCredentialBytes = 64;
constexpr size_t kSessionPathMax = 255;

std::string sessionPath(const std::string& kitDirectory) { return kitDirectory + "/session.json"; }

// Does not cut the text; callers whose field has a size pass it through dm_bounded_text first.
json_object* newString(const std::string& text) { return json_object_new_string_len(text.data(), int(text.size())); }

// Header members in the order each command's row gives.
enum class HeaderOrder { CmdSessionSeqError, CmdSeqSessionIfSetError, CmdSeqErrorSessionIfSet, CmdSeqError };

// With CmdSeqSessionIfSetError the header reads cmd, seq, session, error, or cmd, seq, error when
// the session is empty. CmdSessionSeqError sends even an empty session, and CmdSeqError never
// sends one. A given data object is wrapped in a one-element array and belongs to the request from
// then on.
std::string request(int cmd, json_object* data, HeaderOrder order, const std::string& session) {
  DmJson root(json_object_new_object());
  if (data) {
    json_object* array = json_object_new_array();
    json_object_array_add(array, data);
    json_object_object_add(root.get(), "data", array);
  }
  json_object* header = json_object_new_object();
  json_object_object_add(header, "cmd", json_object_new_int(cmd));
  if (order == HeaderOrder::CmdSessionSeqError) json_object_object_add(header, "session", newString(session));
  json_object_object_add(header, "seq", json_object_new_int(0));
  if (order == HeaderOrder::CmdSeqSessionIfSetError && !session.empty())
    json_object_object_add(header, "session", newString(session));
  json_object_object_add(header, "error", json_object_new_int(0));
  if (order == HeaderOrder::CmdSeqErrorSessionIfSet && !session.empty())
    json_object_object_add(header, "session", newString(session));
  json_object_object_add(root.get(), "header", header);
  return dm_json_spaced(root.get());
}

// The index-th object of "data", borrowed from root. An index past the end or an element that is
// not an object gives nullptr.
json_object* dataAt(json_object* root, size_t index) {
  json_object* data = nullptr;
  if (!json_object_object_get_ex(root, "data", &data) || !json_object_is_type(data, json_type_array) ||
      json_object_array_length(data) <= index)
    return nullptr;
  json_object* element = json_object_array_get_idx(data, index);
  return json_object_is_type(element, json_type_object) ? element : nullptr;
}

// The login reply: each member stored as soon as it is read, so a session id survives a later gap.
int parseLogin(json_object* root, dm_service_ctx& ctx) {
  // The members are found by position: element 0 holds the session, 1 the version, 2 statusFlag, 3
  // funcListFlag and 4 databaseSign. A reply with only three elements returns -1, yet its session,
  // version and statusFlag are already stored.
  json_object* first = dataAt(root, 0);
  if (!first) return -1;
  {
    std::lock_guard lock(ctx.connectionMutex);
    // A missing session is no failure; the id held so far stays. The lock is needed because
    // dm_command_record copies this string under the same mutex.
    if (auto session = dm_json_string(first, "session")) ctx.connection.session = dm_bounded_text(*session, kDmSessionBytes);
  }
  auto ver = dm_json_string(dataAt(root, 1), "ver");
  if (!ver) return -1;
  ctx.connection.version = dm_bounded_text(*ver, kDmVersionBytes);
  DM_DEBUG("ver = %s", ctx.connection.version.c_str());
  auto statusFlag = dm_json_int(dataAt(root, 2), "statusFlag");
  if (!statusFlag) return -1;
  // Only the low 8 bits are kept, so 256 would be stored as 0.
  ctx.connection.statusChangeFlag = uint8_t(*statusFlag);
  DM_DEBUG("cmd = %d,statusChangeFlag = %d", kCmdLogin, int(ctx.connection.statusChangeFlag));
  auto funcListFlag = dm_json_int(dataAt(root, 3), "funcListFlag");
  if (!funcListFlag) return -1;
  ctx.connection.funcListFlag = uint8_t(*funcListFlag);
  auto databaseSign = dm_json_int(dataAt(root, 4), "databaseSign");
  if (!databaseSign) return -1;
  // Only the low 16 bits are kept, so 65537 would be stored as 1.
  ctx.connection.databaseSign = uint16_t(*databaseSign);
  return 0;
}

int parseVersion(json_object* root, std::string* out) {
  auto ver = dm_json_string(dataAt(root, 0), "ver");
  if (!ver) return -1;
  *out = dm_bounded_text(*ver, kDmVersionBytes);
  return 0;
}

int parseNamedPorts(json_object* root, DmNamedPortList* out) {
  json_object* data = nullptr;
  if (!json_object_object_get_ex(root, "data", &data) || !json_object_is_type(data, json_type_array)) return -1;
  // The list has room for so many; what a device sends past them is not read.
  const size_t count = std::min(json_object_array_length(data), kDmNamedPortMax);
  // Filled aside and handed over after the last entry, so a single bad name or port fails the
  // whole list and leaves the caller's list unchanged.
  DmNamedPortList list;
  for (size_t i = 0; i < count; ++i) {
    json_object* element = json_object_array_get_idx(data, i);
    auto name = dm_json_string(element, "name");
    auto port = dm_json_int(element, "port");
    // A port outside 1-65535 names nothing to connect to.
    if (!name || !port || *port < 1 || *port > 65535) return -1;
    list.ports[i] = DmNamedPort{dm_bounded_text(*name, kDmPortNameBytes), *port};
  }
  list.count = int(count);
  *out = std::move(list);
  return 0;
}

int parseStatus(json_object* root, client_info& info, DmClientStatus* out) {
  json_object* first = dataAt(root, 0);
  auto status = dm_json_int(first, "status");
  auto statusCode = dm_json_int(first, "statusCode");
  if (!status || !statusCode) return -1;
  // Reached only when both numbers are present, so neither info nor out is ever half filled. The
  // values go to both.
  info.status = *status;
  info.statusCode = *statusCode;
  *out = DmClientStatus{*status, *statusCode};
  return 0;
}

}  // namespace

int client_parse_process(client_info& info) {
  // Saved first, because dm_parse_reply_header overwrites info.cmd with the reply's number.
  const int requested = info.cmd;
  DmJson root(dm_parse_reply_header(info));
  if (!root) {
    DM_ERROR("access NULL");
    return -1;
  }
  // A reply naming another command is no answer to this one: it neither succeeds nor changes
  // anything (a login reply would rewrite the session id and version).
  if (info.cmd != requested) {
    DM_ERROR("reply names cmd %d, not the cmd %d asked", info.cmd, requested);
    // Puts the asked number back, so the record still names its own command after the failure.
    info.cmd = requested;
    return -1;
  }
  auto& ctx = *static_cast<dm_service_ctx*>(info.context);
  // Null when the caller wants no value; the parsers then fill a scratch. Otherwise it must point
  // at the type its case casts to: a string for the version, a DmNamedPortList for the named
  // ports, an int for the function list and a DmClientStatus for the status.
  void* out = info.result;
  int rc = 0;
  // Parsing comes before the error check below, so rc is only provisional. A status reply with
  // error 5 and no data sets rc to -1 here, but the function returns 5.
  switch (info.cmd) {
    case kCmdLogin:
      if (parseLogin(root.get(), ctx) != 0) rc = -1;
      break;
    case kCmdVersion: {
      std::string scratch;
      if (parseVersion(root.get(), out ? static_cast<std::string*>(out) : &scratch) != 0) rc = -1;
      break;
    }
    case kCmdNamedPorts: {
      DmNamedPortList scratch;
      if (parseNamedPorts(root.get(), out ? static_cast<DmNamedPortList*>(out) : &scratch) != 0) rc = -1;
      break;
    }
    case kCmdFuncList: {
      auto flags = dm_json_int(dataAt(root.get(), 0), "statusFlag");
      if (!flags) rc = -1;
      else if (out) *static_cast<int*>(out) = *flags;
      break;
    }
    case kCmdStatus: {
      DmClientStatus scratch;
      if (parseStatus(root.get(), info, out ? static_cast<DmClientStatus*>(out) : &scratch) != 0) rc = -1;
      break;
    }
    // The remaining commands have no values to read; the error in the header alone decides their
    // result.
    default: break;
  }
  // A refusal carries no values: the device's error, not the missing member, is the answer.
  if (info.error != 0) return info.error;
  if (rc != 0) {
    DM_ERROR("access NULL");
    return -1;
  }
  return 0;
}

namespace {

int runClientCommand(client_info& info, dm_service_ctx& ctx) {
  // client_parse_process casts this pointer back without a check, so it has to be set before the
  // exchange starts.
  info.context = &ctx;
  const int rc = dm_client_prcs_task(info, client_parse_process, ctx.config);
  DM_DEBUG("cmd = %d,ret = %d", info.cmd, rc);
  return rc;
}

// Body of statusThread. It reads statusStop through ctx, so that object must exist before the
// thread starts and last until the thread has been joined.
void statusListenTask(dm_service_ctx* ctx) {
  // A stop wakes the receive at once rather than after its time-out.
  DmCallScope stoppable(0, 0, ctx->statusStop.get(), false);
  client_listen_task(*ctx);
}

}  // namespace

// Reads the header into info and returns the whole tree, which the caller owns and must release;
// both parse functions wrap it in a DmJson at once. A reply that is not an object with a "header"
// object gives nullptr and leaves info as it was.
json_object* dm_parse_reply_header(client_info& info) {
  DmJson root = dm_json_parse(info.rcv_buf);
  json_object* header = nullptr;
  if (!root || !json_object_is_type(root.get(), json_type_object) ||
      !json_object_object_get_ex(root.get(), "header", &header) || !json_object_is_type(header, json_type_object))
    return nullptr;
  // A header without "cmd" keeps the asked number, so the reply counts as an answer to that
  // command. A header without "error" counts as error 0.
  if (auto cmd = dm_json_int(header, "cmd")) info.cmd = *cmd;
  info.error = dm_json_int(header, "error").value_or(0);
  // Changes only this record; the session id shared by later commands is replaced by parseLogin.
  if (auto session = dm_json_string(header, "session")) info.session = dm_bounded_text(*session, kDmSessionBytes);
  if (auto seq = dm_json_int(header, "seq")) info.seq = *seq;
  return root.release();
}

// The address and session id are copied under the lock, so a connect or disconnect on another
// thread does not change a command already under way. The lock is taken in here, and callers in
// this code do not hold it when they call.
client_info dm_command_record(dm_service_ctx& ctx, int cmd, uint16_t port) {
  client_info info;
  info.cmd = cmd;
  info.error = 0;
  info.port = port;
  info.max_reply = kDmCommandReplyMaxBytes;
  std::lock_guard lock(ctx.connectionMutex);
  info.ip = ctx.connection.deviceIp;
  info.session = ctx.connection.session;
  info.context = &ctx;
  return info;
}

// The address is part of the key: the same device under a new ip counts as another owner, and
// dmConnectDevice then drops the stored session id.
std::string dm_session_owner(const DeviceRecord& device) {
  return device.mac + "|" + device.device_id + "|" + device.ip;
}

int dm_get_session(std::string* session, const std::string& kitDirectory, std::string* owner) {
  if (session == nullptr || kitDirectory.empty()) {
    DM_ERROR("para is null");
    return -1;
  }
  const std::optional<std::string> text = dm_read_state_file(sessionPath(kitDirectory));
  if (!text) return -1;
  DmJson root = dm_json_parse(*text);
  if (!root || !json_object_is_type(root.get(), json_type_object)) return -1;
  // A file without "session" still returns 0 and leaves *session as it was. Only an unreadable
  // file, or one that is no JSON object, fails.
  if (auto stored = dm_json_string(root.get(), "session")) *session = dm_bounded_text(*stored, kDmSessionBytes);
  // A file without its device names none: its id goes to no device.
  if (owner) *owner = std::string(dm_json_string(root.get(), "device").value_or(""));
  return 0;
}

int dm_set_session(const std::string& session, const std::string& kitDirectory, const std::string& owner) {
  if (kitDirectory.empty()) {
    DM_ERROR("para is null");
    return -1;
  }
  const std::string path = sessionPath(kitDirectory);
  // A path over 255 bytes is refused before anything is written.
  if (path.size() > kSessionPathMax) return -1;
  DmJson root(json_object_new_object());
  json_object_object_add(root.get(), "session", newString(session));
  json_object_object_add(root.get(), "device", newString(owner));
  // The session id lets anyone on the network act as this client: readable by its owner only.
  return dm_write_state_file(path, dm_json_plain(root.get()), true) ? 0 : -1;
}

int dmStartService(dm_service_ctx& ctx) {
  std::lock_guard start(ctx.startMutex);
  // One service per context: a second start fails until dmStopService has set the counter back to
  // 0.
  if (ctx.startCounter >= 1) {
    DM_ERROR("the service is running and you should destroy surplus services");
    return -1;
  }
  if (ctx.kitDirectory.size() > kDmKitDirectoryMax) return -1;
  init_sort_module(ctx.kitDirectory, ctx.listing);
  init_hide_module(ctx.kitDirectory, ctx.listing);
  {
    std::lock_guard lock(ctx.connectionMutex);
    // The result is not needed: without a usable file the session and its owner stay as they were,
    // and a login can still fetch a new id.
    dm_get_session(&ctx.connection.session, ctx.kitDirectory, &ctx.connection.sessionOwner);
  }
  DM_DEBUG("start dm udp client");
  ctx.discovery.config = ctx.config;
  // On failure the status thread has not been started and startCounter is still 0, so the start
  // can be tried again.
  if (dm_discovery_start(ctx.discovery) != 0) return -1;
  ctx.statusFd = DM_UdpServerInit(AF_INET, ctx.config.phoneStatusPort, SOCK_DGRAM, 0);
  DM_DEBUG("g_socket = %d", ctx.statusFd);
  // Must come before the thread is created, since statusListenTask takes the pointer out of it as
  // its first step.
  ctx.statusStop = std::make_unique<DmCancel>();
  ctx.statusThread = std::thread(statusListenTask, &ctx);
  ctx.startCounter = 1;
  return 0;
}

int dmStopService(dm_service_ctx& ctx) {
  std::lock_guard start(ctx.startMutex);
  DM_DEBUG("client_exit_list");
  dm_discovery_stop(ctx.discovery);
  // After the exit flag is set, so the woken listener ends rather than waits again.
  if (ctx.statusStop) ctx.statusStop->cancel();
  // The join has to come before the reset and the close below, or the listener could still be
  // using the cancel object and the socket. Without a running listener joinable() is false and the
  // step is skipped.
  if (ctx.statusThread.joinable()) ctx.statusThread.join();
  ctx.statusStop.reset();
  DM_UdpClose(ctx.statusFd);
  ctx.statusFd = -1;
  ctx.startCounter = 0;
  return 0;
}

int DM_LoginHidisk(const DmConnectParams& params, dm_service_ctx& ctx) {
  client_info info = dm_command_record(ctx, kCmdLogin, ctx.connection.clientPort);
  json_object* data = json_object_new_object();
  json_object_object_add(data, "username", newString(dm_bounded_text(params.username, 64)));
  json_object_object_add(data, "password", newString(dm_bounded_text(params.password, 64)));
  // Sends the low 8 bits of the type: 257 would go out as 1.
  json_object_object_add(data, "deviceType", json_object_new_int(params.device.type & 0xff));
  json_object_object_add(data, "deviceUuid", newString(dm_bounded_text(params.device.device_id, kDmDeviceIdBytes)));
  json_object_object_add(data, "deviceName", newString(dm_bounded_text(params.device.device_name, kDmDeviceNameBytes)));
  // An id already held goes along with the login; without one the header has no "session" member.
  info.retstr = request(kCmdLogin, data, HeaderOrder::CmdSeqSessionIfSetError, info.session);
  const int rc = runClientCommand(info, ctx);
  if (rc != 0) DM_ERROR("login error");
  std::string session, owner;
  {
    std::lock_guard lock(ctx.connectionMutex);
    // Recorded whether or not the login succeeded. dmConnectDevice has already cleared an id that
    // belonged to another device, so after a connect the id and this owner match.
    ctx.connection.sessionOwner = dm_session_owner(params.device);
    // Copied under the lock so that the file is written without holding it.
    session = ctx.connection.session;
    owner = ctx.connection.sessionOwner;
  }
  // A failed save is only logged: the session goes on in memory and the caller still gets the
  // login's own result.
  if (dm_set_session(session, ctx.kitDirectory, owner) != 0) DM_ERROR("save session error");
  ctx.databaseSeq = ctx.connection.databaseSign;
  return rc;
}

int dmLoginDevice(const DmConnectParams& params, dm_service_ctx& ctx) { return DM_LoginHidisk(params, ctx); }

int dmRGetFuncList(dm_service_ctx& ctx, int* flags) {
  client_info info = dm_command_record(ctx, kCmdFuncList, ctx.connection.clientPort);
  info.retstr = request(kCmdFuncList, nullptr, HeaderOrder::CmdSessionSeqError, info.session);
  int received = 0;
  info.result = &received;
  // The reply is read into a local, so *flags changes only on success. With a null flags the
  // command still runs and only its result counts.
  const int rc = runClientCommand(info, ctx);
  if (rc != 0) DM_ERROR("get hidisk list error");
  else if (flags) *flags = received;
  return rc;
}

int DM_SetStatusChangedListener(dm_service_ctx& ctx) {
  DM_DEBUG("start dm udp client");
  // Goes to filePort, whereas the other commands in this code use clientPort.
  client_info info = dm_command_record(ctx, kCmdStatusListener, ctx.connection.filePort);
  json_object* data = json_object_new_object();
  // The device sends its notifications to the port our listener is bound to.
  uint16_t port = DM_SocketPort(ctx.statusFd);
  // 0 means no bound port is known for the socket; the configured status port is announced
  // instead.
  if (port == 0) port = ctx.config.phoneStatusPort;
  json_object_object_add(data, "port", json_object_new_int(port));
  json_object_object_add(data, "statusFlag", json_object_new_int(ctx.config.statusMask));
  info.retstr = request(kCmdStatusListener, data, HeaderOrder::CmdSessionSeqError, info.session);
  const int rc = runClientCommand(info, ctx);
  DM_DEBUG("DM_SetStatusUdpListener initiation!");
  return rc;
}

int dmConnectDevice(const DmConnectParams& params, dm_service_ctx& ctx) {
  {
    // The lists have a mutex of their own, released before connectionMutex is taken, so the two
    // are never held together here.
    std::lock_guard lists(ctx.mutex);
    ctx.copyList.clear();
    ctx.searchList.clear();
  }
  {
    std::lock_guard lock(ctx.connectionMutex);
    ctx.connection.deviceIp = dm_bounded_text(params.device.ip, kDmIpBytes);
    // All three ports start out as the one configured command port.
    ctx.connection.clientPort = ctx.connection.routerPort = ctx.connection.filePort = ctx.config.deviceCommandPort;
    // Another device's session id would let that device act as this client on the first one.
    if (ctx.connection.sessionOwner != dm_session_owner(params.device)) ctx.connection.session.clear();
  }
  // The login's result does not decide: a stored session id may still be accepted.
  DM_LoginHidisk(params, ctx);
  int flags = 0;
  // The first step whose failure ends the connect; a session the device no longer accepts shows up
  // here.
  int rc = dmRGetFuncList(ctx, &flags);
  if (rc != 0) {
    DM_ERROR("get functionlist error");
    return rc;
  }
  ctx.connection.functionList = flags;
  DM_DEBUG("functionlist = %d", flags);
  DmOtaInfo ota;
  // A failure here returns before the status listener is registered, so the device has not been
  // asked for notifications.
  rc = dmRGetOtaInfo(ctx, &ota);
  if (rc != 0) {
    DM_ERROR("dm get ota info error");
    return rc;
  }
  DM_DEBUG("pFWInfo.name = %s,pFWInfo.version = %s,pFWInfo.versionFlag = %d", ota.customCode.c_str(),
           ota.versionCode.c_str(), int(ota.version_flag));
  ctx.firmware = DmFirmwareCache{ota.customCode, ota.versionCode, ota.version_flag};
  // The last step, and its result is the result of the whole connect.
  rc = DM_SetStatusChangedListener(ctx);
  if (rc != 0) DM_ERROR("DM_SetStatusChangedListener error");
  return rc;
}

int DM_LogoutHidisk(dm_service_ctx& ctx) {
  client_info info = dm_command_record(ctx, kCmdLogout, ctx.connection.clientPort);
  json_object* data = json_object_new_object();
  // Logout carries the session id in its data, since CmdSeqError leaves it out of the header.
  json_object_object_add(data, "session", newString(info.session));
  info.retstr = request(kCmdLogout, data, HeaderOrder::CmdSeqError, info.session);
  return runClientCommand(info, ctx);
}

int dmDisconnectDevice(dm_service_ctx& ctx) {
  const int rc = DM_LogoutHidisk(ctx);
  if (rc != 0) {
    DM_ERROR("logout error");
  } else {
    // These flags are cleared only when the device accepted the logout. The version and address
    // below go in either case, while the session id and its owner stay for a later connect to the
    // same device.
    ctx.connection.statusChangeFlag = 0;
    ctx.connection.funcListFlag = 0;
  }
  // Taken only after the logout, because dm_command_record locks the same mutex itself.
  std::lock_guard lock(ctx.connectionMutex);
  ctx.connection.version.clear();
  ctx.connection.deviceIp.clear();
  return rc;
}

// Answers 0 as long as an address is set and -1 otherwise, without asking the device.
// dmConnectDevice sets the address before its login, and dmDisconnectDevice clears it.
int dmIsConnected(dm_service_ctx& ctx) {
  std::lock_guard lock(ctx.connectionMutex);
  return ctx.connection.deviceIp.empty() ? -1 : 0;
}

namespace {

// A command without data whose reply's data is parsed into `out`, which is left as it was on failure.
template <class Result>
int askForResult(dm_service_ctx& ctx, int cmd, HeaderOrder order, Result* out) {
  if (!out) return -1;
  client_info info = dm_command_record(ctx, cmd, ctx.connection.clientPort);
  info.retstr = request(cmd, nullptr, order, info.session);
  // Result must be the type client_parse_process casts to for this cmd. The pointer travels
  // untyped through info.result, so the compiler does not catch a mismatch.
  Result received{};
  info.result = &received;
  const int rc = runClientCommand(info, ctx);
  if (rc == 0) *out = std::move(received);
  return rc;
}

}  // namespace

int DM_GetClientVersion(dm_service_ctx& ctx, std::string* version) {
  return askForResult(ctx, kCmdVersion, HeaderOrder::CmdSeqErrorSessionIfSet, version);
}

int DM_GetNamedPorts(dm_service_ctx& ctx, DmNamedPortList* list) {
  return askForResult(ctx, kCmdNamedPorts, HeaderOrder::CmdSeqErrorSessionIfSet, list);
}

int DM_SendUserPassword(dm_service_ctx& ctx, const std::string& username, const std::string& password) {
  client_info info = dm_command_record(ctx, kCmdUserPassword, ctx.connection.clientPort);
  json_object* data = json_object_new_object();
  json_object_object_add(data, "username", newString(dm_bounded_text(username, kCredentialBytes)));
  json_object_object_add(data, "password", newString(dm_bounded_text(password, kCredentialBytes)));
  info.retstr = request(kCmdUserPassword, data, HeaderOrder::CmdSeqError, info.session);
  // No result is set: the reply falls into the parser's default branch, and 0 means the device
  // reported no error.
  return runClientCommand(info, ctx);
}

int DM_ClientCommand14(dm_service_ctx& ctx) {
  client_info info = dm_command_record(ctx, kCmd14, ctx.connection.clientPort);
  // Sent without data, and as no values are read back, only the header's error decides the result.
  info.retstr = request(kCmd14, nullptr, HeaderOrder::CmdSessionSeqError, info.session);
  return runClientCommand(info, ctx);
}

int DM_GetClientStatus(dm_service_ctx& ctx, DmClientStatus* status) {
  return askForResult(ctx, kCmdStatus, HeaderOrder::CmdSessionSeqError, status);
}
