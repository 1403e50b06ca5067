// Listens for the devices' SSDP announcements (UPnP Device Architecture 1.1, section 1.2: NOTIFY
// ssdp:alive and ssdp:byebye to 239.255.255.250:1900) on every interface it is asked to join.
// libupnp joins the group on its one interface only, so a device behind any other interface
// would be heard neither coming nor leaving. One UDP socket bound to the SSDP port, shared with
// any other listener of the machine, holds one group membership per interface address and hears
// the group on those interfaces only. Announcements are read on a thread of their own and handed
// to the handler with the address they came from.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "playback/upnp/stack/UPnPSSDPSearch.h"
#include "playback/upnp/stack/UPnPSearchInterfaces.h"

class UPnPSSDPListener {
 public:
  static constexpr uint16_t kSSDPPort = 1900;

  using Handler = std::function<void(const UPnPSSDPSearch::Announcement& announcement, const std::string& sender)>;
  // Not listening when the port cannot be bound (listening() says so); `port` is for tests.
  explicit UPnPSSDPListener(Handler handler, uint16_t port = kSSDPPort);
  ~UPnPSSDPListener();
  UPnPSSDPListener(const UPnPSSDPListener&) = delete;
  UPnPSSDPListener& operator=(const UPnPSSDPListener&) = delete;

  bool listening() const { return socket_ >= 0; }
  // Joins the group on each interface address not yet joined; the number of addresses joined so far.
  size_t join(const std::vector<UPnPSearchInterfaces::Interface>& interfaces);

 private:
  void receive();

  Handler handler_;
  int socket_ = -1;
  int wake_ = -1;  // an eventfd: stop
  std::mutex mutex_;
  std::set<std::string> joined_;  // local addresses
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
