// The per-request record every command layer fills: the socket of one exchange, the request as
// sent, the reply as received and the reply header's fields. One record lives for one request
// or one received datagram; its socket is closed and its texts dropped when the exchange ends.
#pragma once

#include <netinet/in.h>

#include <string>

#include "wifidisk/transport/WifiDiskTransport.h"

// Caps of the record's texts, in bytes with room for the C terminator the device's fields have.
constexpr size_t kDmSessionBytes = 64;
constexpr size_t kDmIpBytes = 32;

struct client_info {
  sockaddr_in peer{};       // sender of the last received datagram; target of a UDP reply
  sockaddr_in broadcast{};  // target of the discovery broadcast
  int client_fd = -1;
  std::string rcv_buf;  // received JSON text
  // The longest reply text this request takes (its command's kind decides); a longer frame is
  // refused unread.
  size_t max_reply = kDmTcpMaxFrameBytes;
  int cmd = 0;
  int seq = 0;
  std::string session;
  int error = 0;
  std::string retstr;  // the serialised request
  int time_out = 0;    // receive time-out in ms; 0 waits without limit
  int port = 0;
  std::string ip;  // device address, dotted IPv4
  int status = 0;
  int statusCode = 0;
  // The command layers' own parts: the service context and the caller's result record.
  void* context = nullptr;
  void* result = nullptr;
};
