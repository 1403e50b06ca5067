#include "app/PlayerMark.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>


namespace fs = std::filesystem;

namespace {

// Later starts queued while the player is busy; more wait for their turn to connect.
constexpr int kBacklog = 16;

// The abstract address of `name`: a leading NUL, then the name, no padding.
socklen_t addressOf(const std::string& name, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

std::string PlayerMark::identityOf(const fs::path& home) {
  // The folder itself, not the path to it: a bind mount or a second mount of one export leads
  // to the same device and inode.
  struct statx st {};
  if (::statx(AT_FDCWD, home.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_INO)) return {};
  // The birth time tells a home made again on a freed inode from one a running player still
  // has open, where the file system keeps it.
  const bool born = st.stx_mask & STATX_BTIME;
  char text[96];
  std::snprintf(text, sizeof text, "%x-%x-%llx-%llx.%x", st.stx_dev_major, st.stx_dev_minor,
                static_cast<unsigned long long>(st.stx_ino), born ? static_cast<unsigned long long>(st.stx_btime.tv_sec) : 0ULL,
                born ? unsigned(st.stx_btime.tv_nsec) : 0U);
  return text;
}

PlayerMark::PlayerMark(const fs::path& home) {
  const std::string identity = identityOf(home);
  if (identity.empty()) return;
  name_ = "orvalo-player-" + std::to_string(::getuid()) + "-" + identity;
}

PlayerMark::~PlayerMark() {
  // Closing the socket frees the name.
  if (listener_ >= 0) ::close(listener_);
}

bool PlayerMark::peerIsThisUser(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::getuid();
}

PlayerMark::State PlayerMark::tryTake(std::string* error) {
  if (listener_ >= 0) return State::Taken;
  if (name_.empty()) {
    if (error) *error = "the home folder cannot be identified";
    return State::Unavailable;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("no socket for the player's mark: ") + std::strerror(errno);
    return State::Unavailable;
  }
  sockaddr_un address;
  const socklen_t length = addressOf(name_, &address);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    if (::listen(fd, kBacklog) == 0) {
      listener_ = fd;
      return State::Taken;
    }
  } else if (errno == EADDRINUSE) {
    ::close(fd);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
      if (error) *error = std::string("no socket to reach the player's mark: ") + std::strerror(errno);
      return State::Unavailable;
    }
    State state = State::NotAccepting;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0)
      state = peerIsThisUser(probe) ? State::Held : State::HeldByAnotherUser;
    ::close(probe);
    if (error && state == State::HeldByAnotherUser)
      *error = "another user's program holds the name that marks the running player";
    if (error && state == State::NotAccepting)
      *error = "the name that marks the running player is taken, but nobody answers there";
    return state;
  }
  if (error) *error = std::string("the player's mark cannot be taken: ") + std::strerror(errno);
  ::close(fd);
  return State::Unavailable;
}

int PlayerMark::connectToHolder() const {
  if (name_.empty()) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address;
  const socklen_t length = addressOf(name_, &address);
  // Our files go only to our own player.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || !peerIsThisUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}
