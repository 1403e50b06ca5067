// Socket helpers the fake device's command and file conversations share.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace fakewire {

// Ends a connection without discarding what the client still sends (a copy's pokes): closing
// with unread bytes would reset it and lose the reply on the client's side.
inline void closeGently(int fd) {
  ::shutdown(fd, SHUT_WR);
  char sink[512];
  pollfd entry{fd, POLLIN, 0};
  while (::poll(&entry, 1, 5000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
  }
  ::close(fd);
}

inline bool readAll(int fd, char* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, into + got, size - got, 0);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}


}  // namespace fakewire
