/*
 * Answers reachability questions from fresh system state, keeping no result between calls.
 * readInterfaces() joins the getifaddrs list with the kernel's route table into one record per
 * interface name, and statusFrom() judges those records without touching the system, so the rule
 * can be run on made-up lists. The only stored state is the interface name, settled in the
 * constructor. The two address lookups are independent of it and of each other.
 */
#include "platform/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>


namespace platform {

namespace {

// Interfaces holding an IPv4 default route, from the kernel's table of this namespace.
std::set<std::string> interfacesWithDefaultRoute() {
  std::set<std::string> names;
  // If the table cannot be opened the set stays empty, so no interface counts as routed and only
  // an explicitly named one can be reachable.
  std::ifstream table("/proc/net/route");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    if (destination == "00000000" && mask == "00000000") names.insert(name);
  }
  return names;
}

}  // namespace

Reachability::Reachability(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {
  if (interfaceName_.empty()) {
    // Read once, at construction; a variable set to the empty string counts as unset.
    if (const char* name = std::getenv("ORVALO_NET_INTERFACE"); name && *name) interfaceName_ = name;
  }
}

Reachability::Status Reachability::statusFrom(const std::vector<InterfaceState>& interfaces,
                                              std::string_view explicitInterface) {
  for (const InterfaceState& state : interfaces) {
    if (!state.up || !state.hasIPv4) continue;
    if (!explicitInterface.empty()) {
      // A named interface needs neither a default route nor to be non-loopback: naming "lo" gives
      // ReachableViaWiFi while it is up with 127.0.0.1.
      if (state.name == explicitInterface) return ReachableViaWiFi;
    } else if (!state.loopback && state.hasDefaultRoute) {
      return ReachableViaWiFi;
    }
  }
  return NotReachable;
}

std::vector<Reachability::InterfaceState> Reachability::readInterfaces() {
  std::vector<InterfaceState> states;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return states;
  const std::set<std::string> routed = interfacesWithDefaultRoute();
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    // getifaddrs gives an entry per address, so eth0 with an IPv4 and an IPv6 address appears more
    // than once; its entries are merged by name. The pointer is looked up afresh for each entry
    // because emplace_back may move the records.
    InterfaceState* state = nullptr;
    for (InterfaceState& known : states) {
      if (known.name == entry->ifa_name) state = &known;
    }
    if (!state) {
      state = &states.emplace_back();
      state->name = entry->ifa_name;
      state->hasDefaultRoute = routed.count(state->name) != 0;
    }
    // IFF_RUNNING too: a cable pulled or a veth whose peer is down has no carrier.
    state->up = state->up || ((entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING));
    state->loopback = state->loopback || (entry->ifa_flags & IFF_LOOPBACK);
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) state->hasIPv4 = true;
  }
  freeifaddrs(list);
  return states;
}

Reachability::Status Reachability::currentReachabilityStatus() const {
  return statusFrom(readInterfaces(), interfaceName_);
}

std::optional<std::string> Reachability::localAddressForPeer(const std::string& peerAddress) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);  // any port: a UDP connect sends nothing
  if (inet_pton(AF_INET, peerAddress.c_str(), &peer.sin_addr) != 1) return std::nullopt;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Connecting makes the kernel pick a route and bind the matching source address, which
  // getsockname then reads back.
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) result = text;
  }
  close(fd);
  return result;
}

std::optional<std::string> Reachability::addressOfInterface(const std::string& interfaceName) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> result;
  // Stops at the first address converted; the list is freed after the loop on either result.
  for (ifaddrs* entry = list; entry && !result; entry = entry->ifa_next) {
    if (!entry->ifa_name || interfaceName != entry->ifa_name || !entry->ifa_addr ||
        entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text)) {
      result = text;
    }
  }
  freeifaddrs(list);
  return result;
}

}  // namespace platform
