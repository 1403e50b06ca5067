/*
 * Lists the machine's IPv4 interface addresses and keeps those fit for multicast discovery.
 * current gathers them from the system, and select filters without any system call, so it can be
 * run on a made-up list.
 */
#include "playback/upnp/stack/UPnPSearchInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace UPnPSearchInterfaces {

std::vector<Interface> select(const std::vector<Interface>& all, const std::string& onlyName) {
  std::vector<Interface> chosen;
  for (const Interface& interface : all) {
    if (!onlyName.empty() && interface.name != onlyName) continue;
    const bool usable = (interface.flags & IFF_UP) && (interface.flags & IFF_RUNNING) &&
                        !(interface.flags & IFF_LOOPBACK) && (interface.flags & IFF_MULTICAST);
    if (usable && !interface.address.empty()) chosen.push_back(interface);
  }
  return chosen;
}

std::vector<Interface> current(const std::string& onlyName) {
  std::vector<Interface> all;
  ifaddrs* list = nullptr;
  // A failed query gives an empty list, the same as having no usable interface.
  if (::getifaddrs(&list) != 0) return all;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // ifa_addr can be null for an interface without an address. An interface with two IPv4
    // addresses yields two entries of the same name.
    if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text)) {
      continue;
    }
    all.push_back({entry->ifa_name, text, entry->ifa_flags});
  }
  ::freeifaddrs(list);
  return select(all, onlyName);
}

}  // namespace UPnPSearchInterfaces
