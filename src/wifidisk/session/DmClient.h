// The client service and the session with one device: start and stop of the discovery and status
// threads, the session id kept in "session.json" of the kit directory, and the connect (login 2,
// function list 15, firmware information 54, status listener registration 17) and disconnect
// (logout 3), and the client commands no screen issues (1, 4, 8, 14, 16). Results: 0, -1 for a
// local failure or a reply without a required member, or the device's non-zero "error".
#pragma once

#include <array>
#include <string>

#include "wifidisk/discovery/DeviceList.h"
#include "wifidisk/session/DmServiceContext.h"
#include "wifidisk/transport/ClientInfo.h"

// The device and the user an app connects with; user name and password stay empty here.
struct DmConnectParams {
  DeviceRecord device;
  std::string username;
  std::string password;
};

// Loads the listing settings and the session, then starts the discovery and status threads.
// -1 when the service already runs. No process-wide signal handler is installed.
int dmStartService(dm_service_ctx& ctx);
// Sets the exit flag and returns once every thread has ended.
int dmStopService(dm_service_ctx& ctx);

// The stored session id and the device it came from (`owner`, see dm_session_owner): an id is
// only ever offered to the device that issued it.
int dm_get_session(std::string* session, const std::string& kitDirectory, std::string* owner = nullptr);
int dm_set_session(const std::string& session, const std::string& kitDirectory, const std::string& owner = "");
// Who a device is, for its session id: its MAC, id and address together.
std::string dm_session_owner(const DeviceRecord& device);

int dmConnectDevice(const DmConnectParams& params, dm_service_ctx& ctx);
int dmLoginDevice(const DmConnectParams& params, dm_service_ctx& ctx);
int DM_LoginHidisk(const DmConnectParams& params, dm_service_ctx& ctx);
int dmRGetFuncList(dm_service_ctx& ctx, int* flags);
int DM_SetStatusChangedListener(dm_service_ctx& ctx);
int DM_LogoutHidisk(dm_service_ctx& ctx);
int dmDisconnectDevice(dm_service_ctx& ctx);
// 0 when a device is connected, else -1.
int dmIsConnected(dm_service_ctx& ctx);

constexpr size_t kDmNamedPortMax = 8;
constexpr size_t kDmPortNameBytes = 32;

struct DmNamedPort {
  std::string name;  // 32
  int port = 0;
};

// The device's named TCP ports (command 4). A reply with more elements keeps its first
// kDmNamedPortMax and reads nothing past them.
struct DmNamedPortList {
  int count = 0;
  std::array<DmNamedPort, kDmNamedPortMax> ports;
};

// The device's status (command 16).
struct DmClientStatus {
  int status = 0;
  int statusCode = 0;
};

// Each fills its record only on 0; on any other result the record is left as it was. A reply
// naming another command than the one asked is -1 and changes nothing, here or in the connection.
// Command 1: the device's version ("ver", cut to 31 bytes of whole characters).
int DM_GetClientVersion(dm_service_ctx& ctx, std::string* version);
// Command 4: the device's named ports; a port outside 1-65535 among them fails the command (-1).
int DM_GetNamedPorts(dm_service_ctx& ctx, DmNamedPortList* list);
// Command 8: a user name and password (each cut to 63 bytes), sent without the session id.
int DM_SendUserPassword(dm_service_ctx& ctx, const std::string& username, const std::string& password);
// Command 14: the bare command with the session id; its reply carries nothing but the header.
int DM_ClientCommand14(dm_service_ctx& ctx);
// Command 16: the device's status and status code, both required.
int DM_GetClientStatus(dm_service_ctx& ctx, DmClientStatus* status);

// A record for one command to the connected device, filled from the connection state.
client_info dm_command_record(dm_service_ctx& ctx, int cmd, uint16_t port);
// Parses a reply's header into the record (cmd, error, session, seq); the root object on success.
struct json_object* dm_parse_reply_header(client_info& info);
// The reply parse of the client commands (info.context is the service context a login reply
// updates): -1 for a reply naming another command than info.cmd; exposed for the fuzz target.
int client_parse_process(client_info& info);
