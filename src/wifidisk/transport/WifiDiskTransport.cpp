/*
 * Opens the client's sockets and moves length-prefixed messages over them. On TCP a frame is read
 * in three steps, its first byte, the rest of its length and its text, each through the same
 * exact-size loop. On UDP one datagram holds one frame, whose length is checked against the size
 * received. Failures come back as negative codes, or as -1 from the set-up functions, which close
 * a socket they could not finish.
 */
#include "wifidisk/transport/WifiDiskTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "wifidisk/transport/WifiDiskCall.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Built from single bytes, so neither the host's byte order nor alignment matters: 05 01 00 00
// gives 261.
uint32_t readLengthLE(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool fillAddress(uint16_t port, const char* ip, sockaddr_in* address) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(port);
  if (ip == nullptr) return false;
  if (inet_pton(AF_INET, ip, &address->sin_addr) != 1) {
    std::perror(ip);
    return false;
  }
  return true;
}

// Waits for a time-out pointer as the frame readers take it: none or 0 waits without limit.
int waitFor(int fd, const int* timeoutMs) {
  const int ms = (timeoutMs == nullptr || *timeoutMs == 0) ? -1 : *timeoutMs;
  return DM_WaitReadable(fd, ms);
}

void pauseBeforeRetry() { std::this_thread::sleep_for(std::chrono::microseconds(kDmTryPauseMicros)); }

// Reads exactly size bytes. retryBusy: a would-block read counts as a retry (the "try" variants).
// Returns 0, DM_ERR_PEER_GONE when the peer closed before the first byte, DM_ERR_TIMEOUT, or DM_ERR_IO.
int readExactly(int fd, uint8_t* into, size_t size, const int* timeoutMs, bool retryBusy) {
  size_t got = 0;
  int retries = 0;
  while (got < size) {
    // The time-out covers each wait, not the whole read, so with 500 ms two pieces may take nearly
    // a second.
    const int ready = waitFor(fd, timeoutMs);
    if (ready == 0) {
      // When the surrounding call has ended, its own code is returned, so the caller can tell that
      // from a quiet device.
      const int ended = dm_call_end_code();
      return ended != 0 ? ended : DM_ERR_TIMEOUT;
    }
    if (ready < 0) return DM_ERR_TIMEOUT;
    const ssize_t n = ::recv(fd, into + got, size - got, 0);
    if (n > 0) {
      got += size_t(n);
      retries = 0;
      continue;
    }
    // A close before the first byte is an orderly end; one after it has cut the data short.
    if (n == 0) return got == 0 ? DM_ERR_PEER_GONE : DM_ERR_IO;
    if (errno == EINTR) continue;
    if (retryBusy && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      DM_DEBUG("try again");
      if (++retries >= kDmTryRetries) return DM_ERR_IO;
      pauseBeforeRetry();
      continue;
    }
    DM_ERROR("bad read, rc=%zd errno=%d reason:%s", n, errno, std::strerror(errno));
    return DM_ERR_IO;
  }
  return 0;
}

int receiveFrame(int fd, std::string* text, const int* timeoutMs, bool retryBusy, size_t maxBytes) {
  if (text == nullptr) {
    DM_ERROR("buf is NULL!");
    return DM_ERR_NO_BUFFER;
  }
  text->clear();
  uint8_t header[kDmFrameHeaderBytes];
  // The caller's time-out is for the frame to begin. Once it has, the rest is awaited with at
  // least kDmFrameRestWaitMs per wait: a reply in two parts is one reply, and a time-out inside
  // it would lose the frame's start and read its middle as the next frame's length.
  int rc = readExactly(fd, header, 1, timeoutMs, retryBusy);
  // No byte of the frame has been taken yet, so after a time-out here the same connection can be
  // read again.
  if (rc != 0) return rc;
  const bool unlimited = timeoutMs == nullptr || *timeoutMs == 0;
  // A caller's 500 becomes 10000 and 15000 stays; no limit stays 0, which the maximum would
  // otherwise turn into 10000.
  const int restMs = unlimited ? 0 : std::max(*timeoutMs, kDmFrameRestWaitMs);
  timeoutMs = &restMs;
  rc = readExactly(fd, header + 1, sizeof header - 1, timeoutMs, retryBusy);
  // The helper counts from its own first byte, so it reports a close here as a gone peer although
  // the frame has begun; for the frame that is a broken read.
  if (rc != 0) return rc == DM_ERR_PEER_GONE ? DM_ERR_IO : rc;
  const size_t length = readLengthLE(header);
  // A frame without text is valid: 0 with an empty string, not a close.
  if (length == 0) return 0;
  // A caller can lower the general cap but not raise it. The check comes before the resize, so a
  // claimed length alone allocates nothing.
  const size_t cap = std::min(maxBytes, kDmTcpMaxFrameBytes);
  if (length > cap) {
    DM_ERROR("frame of %zu bytes refused: over its cap of %zu", length, cap);
    return DM_ERR_TOO_LARGE;
  }
  try {
    text->resize(length);
  } catch (const std::bad_alloc&) {
    DM_ERROR("malloc to %zu bytes failed", length + 1);
    return DM_ERR_NO_MEMORY;
  }
  rc = readExactly(fd, reinterpret_cast<uint8_t*>(text->data()), length, timeoutMs, retryBusy);
  if (rc != 0) {
    // Part of the text may have arrived; it is dropped so that no caller sees half a message.
    text->clear();
    text->shrink_to_fit();
    return rc == DM_ERR_PEER_GONE ? DM_ERR_IO : rc;
  }
  return int(length);
}

// Reads errno, so it must be called straight after the failed send, before anything else can
// change it.
int sendResultForErrno(const char* what) {
  if (errno == EPIPE) {
    DM_ERROR("got EPIPE, dest app is dead, errno:%d reason:%s", errno, std::strerror(errno));
    return DM_ERR_PEER_GONE;
  }
  DM_ERROR("%s failed, errno=%d reason:%s", what, errno, std::strerror(errno));
  return DM_ERR_IO;
}

}  // namespace

int DM_InetClientInit(int family, uint16_t port, int type, const char* ip) {
  sockaddr_in address{};
  if (!fillAddress(port, ip, &address)) return -1;
  const int fd = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    DM_ERROR("Could not create socket");
    return -1;
  }
  // Non-blocking so that a device that never answers the handshake costs the connect time-out,
  // not the system's minutes of retries; the socket is blocking again once connected.
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno == EINPROGRESS) {
    // The socket turns writable when the handshake ends, well or badly; SO_ERROR then tells which.
    const int ready = dm_call_wait(fd, POLLOUT, dm_call_connect_timeout_ms());
    int failure = 0;
    socklen_t size = sizeof failure;
    if (ready <= 0) {
      DM_ERROR("connect gave no answer in time");
      failure = ETIMEDOUT;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
      failure = errno;
    }
    rc = failure == 0 ? 0 : -1;
    // getsockopt returns the connect's error as a value, so it is put in errno for the log line
    // below.
    errno = failure;
  }
  if (rc != 0) {
    DM_ERROR("connect failed, errno=%d reason:%s", errno, std::strerror(errno));
    // A connect ended by cancelling says nothing about the device, so it is not noted as
    // unanswered.
    if (dm_call_end_code() != DM_ERR_CANCELLED) dm_call_note_unanswered();
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears just this flag and keeps the others. DM_MsgSend relies on it: it sends once and takes a
  // short count for a failure.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void DM_InetClientClose(int fd) {
  if (fd >= 0) ::close(fd);
}

// The socket is not connected; the filled address goes back to the caller, who passes it to
// DM_UdpSend.
int DM_UdpClientInit(int family, uint16_t port, int type, const char* ip, sockaddr_in* address) {
  if (address == nullptr || !fillAddress(port, ip, address)) return -1;
  const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) DM_ERROR("Could not create socket");
  return fd < 0 ? -1 : fd;
}

int DM_UdpBroadcastClientInit(int family, uint16_t port, int type, const char* ip, sockaddr_in* address) {
  const int fd = DM_UdpClientInit(family, port, type, ip, address);
  if (fd < 0) return -1;
  const int on = 1;
  // Without this option the system refuses a send to a broadcast address.
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    DM_ERROR("setsockopt SO_BROADCAST errno=%d", errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int DM_UdpServerInit(int family, uint16_t port, int type, int backlog) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    DM_ERROR("socket errno=%d port=%d reason:%s", errno, port, std::strerror(errno));
    return -1;
  }
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose; DM_SocketPort then gives the chosen one.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      DM_ERROR("bind errno=%d port=%d fd=%d reason:%s", errno, port, fd, std::strerror(errno));
      ::close(fd);
      return -1;
    }
  }
  if (type == SOCK_STREAM && ::listen(fd, backlog) != 0) {
    DM_ERROR("listen errno=%d port=%d fd=%d reason:%s", errno, port, fd, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

int DM_UdpClose(int fd) {
  if (fd >= 0) ::close(fd);
  return 0;
}

uint16_t DM_SocketPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

int DM_WaitReadable(int fd, int timeoutMs) {
  // poll rather than select: a descriptor above FD_SETSIZE must not write past the set.
  return dm_call_wait(fd, POLLIN, timeoutMs);
}

std::string DM_MsgFrame(std::string_view text) {
  std::string frame(kDmFrameHeaderBytes + text.size(), '\0');
  const uint32_t length = uint32_t(text.size());
  // Lowest byte first: the text {} becomes 02 00 00 00 7B 7D.
  for (int i = 0; i < 4; ++i) frame[i] = char((length >> (8 * i)) & 0xff);
  std::memcpy(frame.data() + kDmFrameHeaderBytes, text.data(), text.size());
  return frame;
}

int DM_MsgSend(int fd, const char* text, size_t length) {
  if (text == nullptr) {
    DM_ERROR("Send buffer is null!");
    return DM_ERR_NO_BUFFER;
  }
  std::string frame;
  try {
    frame = DM_MsgFrame(std::string_view(text, length));
  } catch (const std::bad_alloc&) {
    DM_ERROR("malloc of msg header failed");
    return DM_ERR_NO_MEMORY;
  }
  // MSG_NOSIGNAL: a gone device gives EPIPE here instead of ending the process.
  const ssize_t rc = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  if (rc < 0) return sendResultForErrno("write");
  // Part of a frame may now be on the stream, and the peer would take the next frame's bytes for
  // the rest of it, so the connection must be dropped.
  if (size_t(rc) != frame.size()) {
    DM_ERROR("unexpected rc %zd, expected %zu", rc, frame.size());
    return DM_ERR_IO;
  }
  return 0;
}

int DM_MsgSend_Try(int fd, const char* text, size_t length) {
  if (text == nullptr) {
    DM_ERROR("Send buffer is null!");
    return DM_ERR_NO_BUFFER;
  }
  std::string frame;
  try {
    frame = DM_MsgFrame(std::string_view(text, length));
  } catch (const std::bad_alloc&) {
    DM_ERROR("malloc of msg header failed");
    return DM_ERR_NO_MEMORY;
  }
  size_t sent = 0;
  int retries = 0;
  while (sent < frame.size()) {
    // Goes on from the first unsent byte; starting over would put the frame's start on the stream
    // twice.
    const ssize_t rc = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (rc > 0) {
      sent += size_t(rc);
      retries = 0;
      continue;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (++retries >= kDmTryRetries) {
        DM_ERROR("send gave up after %d retries", retries);
        return DM_ERR_IO;
      }
      pauseBeforeRetry();
      continue;
    }
    return sendResultForErrno("write");
  }
  return 0;
}

int DM_MsgReceive(int fd, std::string* text, const int* timeoutMs, size_t maxBytes) {
  return receiveFrame(fd, text, timeoutMs, false, maxBytes);
}

int DM_MsgReceive_Try(int fd, std::string* text, const int* timeoutMs, size_t maxBytes) {
  return receiveFrame(fd, text, timeoutMs, true, maxBytes);
}

int DM_UdpSend(int fd, const char* text, size_t length, const sockaddr_in& address) {
  if (text == nullptr) {
    DM_ERROR("Send buffer is null!");
    return DM_ERR_NO_BUFFER;
  }
  // The limit includes the length field, so the text may have up to 8188 bytes.
  if (length + kDmFrameHeaderBytes > kDmUdpMaxDatagramBytes) {
    DM_ERROR("udp frame of %zu bytes too long", length);
    return DM_ERR_IO;
  }
  const std::string frame = DM_MsgFrame(std::string_view(text, length));
  const ssize_t rc = ::sendto(fd, frame.data(), frame.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc < 0 || size_t(rc) != frame.size()) {
    DM_ERROR("sendto fail,errno = %d", errno);
    return DM_ERR_IO;
  }
  return 0;
}

int DM_UdpFramePayload(std::span<const uint8_t> datagram, std::string* text) {
  if (text == nullptr) return DM_ERR_NO_BUFFER;
  text->clear();
  // Must come first: with fewer than 4 bytes the unsigned subtraction below would wrap to a huge
  // size.
  if (datagram.size() < kDmFrameHeaderBytes) return DM_ERR_IO;
  const size_t length = readLengthLE(datagram.data());
  // The length is trusted only up to what the datagram holds.
  if (length > datagram.size() - kDmFrameHeaderBytes) return DM_ERR_IO;
  // Bytes after the text are ignored: in a datagram of 10 with length 3, the last 3 are left out.
  // A length of 7 was refused above, as only 6 follow the field.
  text->assign(reinterpret_cast<const char*>(datagram.data()) + kDmFrameHeaderBytes, length);
  return 0;
}

int DM_UdpReceive(int fd, std::string* text, const int* timeoutMs, sockaddr_in* from) {
  if (text == nullptr) return DM_ERR_NO_BUFFER;
  text->clear();
  if (timeoutMs != nullptr && *timeoutMs != 0) {
    const int ready = DM_WaitReadable(fd, *timeoutMs);
    if (ready == 0) return DM_ERR_TIMEOUT;
    if (ready < 0) return DM_ERR_IO;
  }
  uint8_t buffer[kDmUdpMaxDatagramBytes];
  sockaddr_in sender{};
  socklen_t senderSize = sizeof sender;
  // MSG_TRUNC gives the datagram's real size, so an oversized one is refused, not cut.
  const ssize_t rc = ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC,
                                reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (rc < 0) return DM_ERR_PEER_GONE;
  // Set before the checks, so the sender is known for a dropped datagram too.
  if (from != nullptr) *from = sender;
  if (size_t(rc) > sizeof buffer) {
    DM_ERROR("datagram of %zd bytes dropped", rc);
    return DM_ERR_IO;
  }
  if (DM_UdpFramePayload(std::span<const uint8_t>(buffer, size_t(rc)), text) != 0) {
    DM_ERROR("datagram of %zd bytes holds no whole frame", rc);
    return DM_ERR_IO;
  }
  // The whole datagram's size, length field included: 6 for the text {}, and 4 for an empty text,
  // so 0 is never returned.
  return int(rc);
}
