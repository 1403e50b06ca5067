// The one-shot request/reply exchange every device command uses: a fresh TCP connection to the
// device, the record's request out as one frame, one framed reply in, the connection closed.
#pragma once

#include "wifidisk/transport/ClientInfo.h"
#include "wifidisk/transport/WifiDiskConfig.h"

// The longest reply of a client or router command: they are a few hundred bytes, and what a
// device sends past this is refused before it is read or parsed.
constexpr size_t kDmCommandReplyMaxBytes = 16 * 1024;

// A command layer's reply parser: -1 when the reply is no JSON or lacks a required member,
// otherwise the reply header's "error".
using DmReplyParser = int (*)(client_info& info);

int send_result_to_tcp_client(client_info& info);
// 0, DM_ERR_TOO_LARGE for a reply over info.max_reply, -1 for any other failure.
int recv_req_from_tcp_client(client_info& info);
// Connects to info.ip:info.port, sends info.retstr, waits up to timeoutMs for the reply and runs
// the parser on it; DM_ERR_TOO_LARGE for a reply longer than info.max_reply, -1 on any other
// transport failure. The socket is closed and the texts dropped.
int dm_client_prcs_task(client_info& info, DmReplyParser parser, int timeoutMs = 10000, const char* connectFailed = nullptr);
// The same within the configuration's call deadline and connect time-out.
int dm_client_prcs_task(client_info& info, DmReplyParser parser, const WifiDiskConfig& config,
                        const char* connectFailed = nullptr);
void tcp_exit_client(client_info& info);
