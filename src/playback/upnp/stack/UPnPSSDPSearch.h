// SSDP searches (UPnP Device Architecture 1.1, section 1.3) sent from every search interface:
// one UDP socket per interface address, bound to it so the M-SEARCH leaves through it and the
// answers come back to it. libupnp searches on one interface only; these searches reach the
// devices behind the others. Answers are read on a thread of their own and handed to the
// handler with the address they came from.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "playback/upnp/stack/UPnPSearchInterfaces.h"

class UPnPSSDPSearch {
 public:
  struct Response {
    std::string location;  // an http URL
    std::string udn;       // "uuid:..." of USN, before any "::"
    int maxAge = 1800;     // CACHE-CONTROL max-age
  };
  // Answers larger than this are no SSDP answers.
  static constexpr size_t kMaxDatagramBytes = 8192;
  // The SSDP multicast group and port.
  static constexpr const char* kMulticastAddress = "239.255.255.250";
  static constexpr uint16_t kMulticastPort = 1900;

  // An "HTTP/1.1 200 OK" answer with a LOCATION and a USN; none for anything else. Header names
  // are matched without case; max-age outside 1 s...1 day is taken as the default 1800 s.
  static std::optional<Response> parseResponse(std::string_view datagram);
  // A device's NOTIFY (section 1.2): ssdp:alive with an http LOCATION, or ssdp:byebye; both name
  // their device by a "uuid:" USN. None for anything else (ssdp:update among them).
  struct Announcement {
    bool alive = true;
    std::string location;  // alive only
    std::string udn;
    int maxAge = 1800;  // alive only
  };
  static std::optional<Announcement> parseAnnouncement(std::string_view datagram);
  // The M-SEARCH request for `searchTarget`, asking for answers within `mx` seconds.
  static std::string request(const std::string& searchTarget, int mx);

  using Handler = std::function<void(const Response& response, const std::string& sender)>;
  explicit UPnPSSDPSearch(Handler handler);
  ~UPnPSSDPSearch();
  UPnPSSDPSearch(const UPnPSSDPSearch&) = delete;
  UPnPSSDPSearch& operator=(const UPnPSSDPSearch&) = delete;

  // Sends one M-SEARCH from each interface (a socket is opened for an address first seen).
  void search(const std::string& searchTarget, int mx, const std::vector<UPnPSearchInterfaces::Interface>& interfaces);

 private:
  void receive();

  Handler handler_;
  std::mutex mutex_;
  std::map<std::string, int> sockets_;  // by local address
  int wake_ = -1;                       // an eventfd: stop, or a new socket
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
