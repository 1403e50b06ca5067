// Message transport of the Wi-Fi disk client: IPv4 TCP and UDP sockets and the frame every message
// travels in (a 32-bit little-endian length of the JSON text, then the text, no terminating zero),
// sent and received with time-outs, and with retries on a busy non-blocking socket in the "try"
// variants. Functions return 0 or a byte count, or one of the negative transport codes below.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr int DM_ERR_NO_MEMORY = -9001;   // allocating the frame failed
constexpr int DM_ERR_IO = -9002;          // a read or write failed or was short; a frame refused
constexpr int DM_ERR_PEER_GONE = -9003;   // EPIPE, a TCP read of 0 bytes, a failed UDP receive
constexpr int DM_ERR_TIMEOUT = -9004;     // nothing arrived within the time-out
constexpr int DM_ERR_NO_BUFFER = -9005;   // the caller passed no buffer
constexpr int DM_ERR_TOO_LARGE = -9007;   // a frame longer than its cap was refused unread

constexpr size_t kDmFrameHeaderBytes = 4;
// A datagram is at most this size, its length field included.
constexpr size_t kDmUdpMaxDatagramBytes = 8192;
// Longest TCP frame text accepted: the length is the peer's word, so it is capped before any
// allocation (the largest reply the device sends, a long listing, is far below it).
constexpr size_t kDmTcpMaxFrameBytes = 16u * 1024 * 1024;
// Once a frame has begun, each wait for the rest of it lasts at least this long.
constexpr int kDmFrameRestWaitMs = 10000;
// Consecutive would-block results after which the "try" variants give up, and the pause after each.
constexpr int kDmTryRetries = 100;
constexpr int kDmTryPauseMicros = 100;

// Socket set-up (IPv4 only). Every socket is close-on-exec.
int DM_InetClientInit(int family, uint16_t port, int type, const char* ip);
void DM_InetClientClose(int fd);
int DM_UdpClientInit(int family, uint16_t port, int type, const char* ip, sockaddr_in* address);
int DM_UdpBroadcastClientInit(int family, uint16_t port, int type, const char* ip, sockaddr_in* address);
int DM_UdpServerInit(int family, uint16_t port, int type, int backlog);
int DM_UdpClose(int fd);
// The local port a socket is bound to (0 when unknown).
uint16_t DM_SocketPort(int fd);
// Waits until fd is readable: >0 ready, 0 time-out, <0 error. A negative time-out waits without limit.
int DM_WaitReadable(int fd, int timeoutMs);

// The frame of a text: the 4-byte little-endian length, then the text.
std::string DM_MsgFrame(std::string_view text);

// Framed TCP. timeoutMs == nullptr (or *timeoutMs == 0) waits without limit. A received frame
// longer than maxBytes (never more than kDmTcpMaxFrameBytes) is refused with DM_ERR_TOO_LARGE
// before its text is read, so the connection is of no further use.
int DM_MsgSend(int fd, const char* text, size_t length);
int DM_MsgSend_Try(int fd, const char* text, size_t length);
int DM_MsgReceive(int fd, std::string* text, const int* timeoutMs, size_t maxBytes = kDmTcpMaxFrameBytes);
int DM_MsgReceive_Try(int fd, std::string* text, const int* timeoutMs, size_t maxBytes = kDmTcpMaxFrameBytes);

// Framed UDP.
int DM_UdpSend(int fd, const char* text, size_t length, const sockaddr_in& address);
int DM_UdpReceive(int fd, std::string* text, const int* timeoutMs, sockaddr_in* from);

// The text of one received datagram, or DM_ERR_IO when it holds no whole frame: shorter than the
// length field, or a length that claims more than the datagram holds after the field.
int DM_UdpFramePayload(std::span<const uint8_t> datagram, std::string* text);
