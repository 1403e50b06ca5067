// Whether the machine can reach devices on its local network, and the local address that faces
// a given peer. The status comes from the interfaces (getifaddrs) and the IPv4 routing table,
// read at each question. Changes are watched by discovery's own monitor (UPnPInterfaceMonitor),
// which posts kReachabilityChangedNotification.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

class Reachability {
 public:
  enum Status : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

  // One interface as the status rule sees it.
  struct InterfaceState {
    std::string name;
    bool up = false;
    bool loopback = false;
    bool hasIPv4 = false;
    bool hasDefaultRoute = false;
  };

  // Watches `interfaceName` when given, else the interface named by $ORVALO_NET_INTERFACE, else
  // every interface.
  explicit Reachability(std::string interfaceName = {});

  // Read from the system at each call.
  Status currentReachabilityStatus() const;
  // The interface set explicitly (argument or environment); empty when every interface counts.
  const std::string& interfaceName() const { return interfaceName_; }

  // ReachableViaWiFi when an explicitly named interface is up with an IPv4 address, or, with
  // none named, when an up, non-loopback interface has an IPv4 address and a default route.
  static Status statusFrom(const std::vector<InterfaceState>& interfaces,
                           std::string_view explicitInterface);
  // The interfaces of this network namespace now.
  static std::vector<InterfaceState> readInterfaces();
  // The local IPv4 address of the interface the kernel routes `peerAddress` through (the name of
  // a UDP socket connected to it); none when the peer is no IPv4 address or has no route.
  static std::optional<std::string> localAddressForPeer(const std::string& peerAddress);
  // The first IPv4 address of an interface; none when it has none.
  static std::optional<std::string> addressOfInterface(const std::string& interfaceName);

 private:
  std::string interfaceName_;
};

}  // namespace platform
