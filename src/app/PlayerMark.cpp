#include "app/PlayerMark.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>

#include "platform/Crypto.h"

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

PlayerMark::PlayerMark(const fs::path& home) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(home, ec);
  struct stat st {};
  if (ec || ::stat(resolved.c_str(), &st) != 0) return;
  // The inode tells spellings and bind mounts apart from another folder; the path tells a home
  // made again on a freed inode from one a running player still has open.
  const std::string path = resolved.string();
  const platform::Crypto::Sha256Digest digest =
      platform::Crypto::sha256(std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
  char text[96];
  std::snprintf(text, sizeof text, "orvalo-player-%u-%llx-%llx-%02x%02x%02x%02x%02x%02x%02x%02x", unsigned(::getuid()),
                static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7]);
  name_ = text;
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
