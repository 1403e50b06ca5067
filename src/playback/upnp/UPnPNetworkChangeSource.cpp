/*
 * Turns rtnetlink messages into plain change calls: a watcher thread sleeps in poll on a netlink
 * socket and an eventfd, which stop() uses to wake it.
 */
#include "playback/upnp/UPnPNetworkChangeSource.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/Thread.h"

namespace {

class NetlinkChangeSource final : public UPnPNetworkChangeSource {
 public:
  ~NetlinkChangeSource() override { stop(); }

  bool start(std::function<void()> changed) override {
    // A second start keeps the running watcher and ignores the new callback.
    if (watcher_.joinable()) return true;
    netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (netlink_ < 0 || wake_ < 0 || ::bind(netlink_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      // No thread exists yet, so this only closes whichever descriptors were opened.
      stop();
      return false;
    }
    watcher_ = std::thread([this, changed = std::move(changed)] { watch(changed); });
    return true;
  }

  // Must not be called from the callback, since it joins the thread that runs it. Descriptors are
  // closed after the join, while nobody polls them; a repeated call finds -1 and does nothing.
  void stop() override {
    if (watcher_.joinable()) {
      uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
      watcher_.join();
    }
    if (netlink_ >= 0) ::close(netlink_);
    if (wake_ >= 0) ::close(wake_);
    netlink_ = wake_ = -1;
  }

 private:
  void watch(const std::function<void()>& changed) {
    platform::setCurrentThreadName("upnp-netwatch");
    char buffer[8192];
    for (;;) {
      pollfd fds[2] = {{netlink_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // Tested before the socket, so a pending stop wins over unread messages.
      if (fds[1].revents) return;
      // A burst of messages (or an overrun, ENOBUFS) is one change: the state is read afterwards.
      while (::recv(netlink_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
      changed();
    }
  }

  int netlink_ = -1;
  int wake_ = -1;
  std::thread watcher_;
};

}  // namespace

std::unique_ptr<UPnPNetworkChangeSource> UPnPNetworkChangeSource::netlink() {
  return std::make_unique<NetlinkChangeSource>();
}
