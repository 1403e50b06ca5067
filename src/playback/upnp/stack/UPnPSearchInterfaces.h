// The interfaces discovery searches on: every one that is up and running, not loopback, can
// send multicast and has an IPv4 address, whether or not a default route leads through it (a
// streamer on a direct cable has none).
#pragma once

#include <string>
#include <vector>

namespace UPnPSearchInterfaces {

struct Interface {
  std::string name;
  std::string address;  // IPv4, dotted
  unsigned flags = 0;   // IFF_* of the interface
  friend bool operator==(const Interface&, const Interface&) = default;
};

// Those of `all` to search on, in their order; only `onlyName`'s when it is given.
std::vector<Interface> select(const std::vector<Interface>& all, const std::string& onlyName = {});

// The IPv4 addresses of this network namespace's interfaces (getifaddrs), then select().
std::vector<Interface> current(const std::string& onlyName = {});

}  // namespace UPnPSearchInterfaces
