// The status notification listener: the device's state changes (18, answered with 19), copy and
// delete progress (112) and search results (114, answered with 114) on the phone's status port,
// accepted only from the connected device. State changes reach the service's status callback on
// this thread; progress goes into the file layer's copy and search records under the context's mutex.
#pragma once

#include "wifidisk/session/DmServiceContext.h"
#include "wifidisk/transport/ClientInfo.h"

// The thread body: receives until the service's exit flag is set.
void client_listen_task(dm_service_ctx& ctx);
// Handles one notification held in info.rcv_buf; on success info.retstr holds the answer for
// 18 and 114 (empty for the others). 0, or -1 when it is dropped.
int udp_handle_client_json_req(client_info& info, dm_service_ctx& ctx);
