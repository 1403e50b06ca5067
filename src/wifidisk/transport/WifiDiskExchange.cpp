/*
 * Runs one device command over its own TCP connection: connect, send, receive, parse, close, all
 * on one client_info record that holds the socket, the request and the reply between the steps. A
 * step runs only when the one before it succeeded, and the closing step runs on every path.
 */
#include "wifidisk/transport/WifiDiskExchange.h"

#include <sys/socket.h>

#include "wifidisk/transport/WifiDiskCall.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

int send_result_to_tcp_client(client_info& info) {
  const int rc = DM_MsgSend(info.client_fd, info.retstr.data(), info.retstr.size());
  if (rc != 0) {
    DM_ERROR("DM send failed with %d,acc_fd = %d", rc, info.client_fd);
    return -1;
  }
  return 0;
}

int recv_req_from_tcp_client(client_info& info) {
  const int rc = DM_MsgReceive(info.client_fd, &info.rcv_buf, &info.time_out, info.max_reply);
  // Only the size: replies carry session ids and Wi-Fi pass phrases.
  DM_DEBUG("ret = %d,cmd = %d", rc, info.cmd);
  if (rc == DM_ERR_TOO_LARGE) {
    DM_ERROR("reply to cmd %d refused: longer than its %zu bytes", info.cmd, info.max_reply);
    return DM_ERR_TOO_LARGE;
  }
  // An empty frame makes the receive return 0 and fails here too, as it leaves nothing to parse.
  return rc > 0 ? 0 : -1;
}

void tcp_exit_client(client_info& info) {
  DM_InetClientClose(info.client_fd);
  info.client_fd = -1;
  info.rcv_buf.clear();
  info.retstr.clear();
}

// The parser must copy what it needs into other members, because the reply text is dropped before
// this returns. Without a parser the result is -1 even after a good reply.
int dm_client_prcs_task(client_info& info, DmReplyParser parser, int timeoutMs, const char* connectFailed) {
  info.time_out = timeoutMs;
  int result = -1;
  info.client_fd = DM_InetClientInit(AF_INET, uint16_t(info.port), SOCK_STREAM, info.ip.c_str());
  if (info.client_fd < 0) {
    if (connectFailed) DM_ERROR("%s", connectFailed);
  } else if (send_result_to_tcp_client(info) != 0) {
    DM_ERROR("send result to client failed, We will exit thread now!");
  } else if (const int received = recv_req_from_tcp_client(info); received != 0) {
    DM_ERROR("_recv_req_from_client failed!");
    if (received == DM_ERR_TOO_LARGE) result = DM_ERR_TOO_LARGE;
  } else {
    result = parser ? parser(info) : -1;
  }
  tcp_exit_client(info);
  return result;
}

int dm_client_prcs_task(client_info& info, DmReplyParser parser, const WifiDiskConfig& config,
                        const char* connectFailed) {
  // A named object, so the limits hold until the exchange has returned.
  DmCallScope call(config.callDeadlineMs, config.connectTimeoutMs);
  return dm_client_prcs_task(info, parser, config.exchangeTimeoutMs, connectFailed);
}
