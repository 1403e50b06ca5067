/*
 * Holds one UDP socket on the SSDP port and one thread that reads it. The constructor opens both
 * or leaves the object not listening; join then adds group memberships, and until one is added no
 * multicast arrives through this socket. Each datagram that parses as an announcement goes to the
 * handler on the listener's thread, so the handler must cope with being called from there.
 */
#include "playback/upnp/stack/UPnPSSDPListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Thread.h"

UPnPSSDPListener::UPnPSSDPListener(Handler handler, uint16_t port) : handler_(std::move(handler)) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // The port is shared: libupnp and any other SSDP listener of the machine bind it too.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Only the memberships of this socket count: without this it would also hear the group on
  // every interface another socket of the machine joined it on.
  int off = 0;
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Made before the bind so that one failure path covers both; socket_ then stays -1 and no thread
  // starts.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return;
  }
  // Set before the thread starts, because receive reads it without a lock.
  socket_ = fd;
  thread_ = std::thread([this] { receive(); });
}

// The flag is set before the write so the woken thread sees it, and the descriptors are closed
// only after the join because the thread polls them until then.
UPnPSSDPListener::~UPnPSSDPListener() {
  stopping_ = true;
  uint64_t one = 1;
  if (wake_ >= 0) (void)::write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
  if (wake_ >= 0) ::close(wake_);
}

// An address whose membership fails is not recorded, so a later call tries it again.
size_t UPnPSSDPListener::join(const std::vector<UPnPSearchInterfaces::Interface>& interfaces) {
  std::lock_guard lock(mutex_);
  if (socket_ < 0) return 0;
  for (const auto& interface : interfaces) {
    if (joined_.count(interface.address)) continue;
    ip_mreq membership{};
    if (::inet_pton(AF_INET, UPnPSSDPSearch::kMulticastAddress, &membership.imr_multiaddr) != 1 ||
        ::inet_pton(AF_INET, interface.address.c_str(), &membership.imr_interface) != 1) {
      continue;
    }
    if (::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0) {
      joined_.insert(interface.address);
    }
  }
  return joined_.size();
}

void UPnPSSDPListener::receive() {
  platform::setCurrentThreadName("upnp-notify");
  // The extra byte exposes oversized datagrams: they arrive as kMaxDatagramBytes + 1 and the
  // parser refuses them, instead of being cut to an acceptable size.
  std::vector<char> buffer(UPnPSSDPSearch::kMaxDatagramBytes + 1);
  while (!stopping_) {
    pollfd polls[2] = {{wake_, POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(polls, 2, -1) <= 0) continue;
    if (polls[0].revents & POLLIN) continue;  // only a stop wakes it
    if (!(polls[1].revents & POLLIN)) continue;
    for (;;) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n <= 0) break;
      char sender[INET_ADDRSTRLEN] = {};
      if (size < sizeof from || from.sin_family != AF_INET ||
          !::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender)) {
        continue;
      }
      if (auto announcement = UPnPSSDPSearch::parseAnnouncement(std::string_view(buffer.data(), size_t(n)))) {
        handler_(*announcement, sender);
      }
    }
  }
}
