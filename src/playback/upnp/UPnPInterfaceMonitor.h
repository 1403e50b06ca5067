// The network state discovery follows on its own: reachable when the platform's rule says so (an
// interface with a default route, or the interface named) or when any interface can be searched
// on (UPnPSearchInterfaces), which a direct link to a streamer without a default route can be.
// Every change its source reports is read again, and a change of the status or of the search
// interfaces (names and addresses) is posted as platform::kReachabilityChangedNotification on
// the main queue with this monitor as sender: discovery starts, stops or restarts on it also
// while no default route exists, and when an interface comes or goes beside the routed one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "playback/upnp/UPnPDeviceManager.h"
#include "playback/upnp/UPnPNetworkChangeSource.h"
#include "playback/upnp/stack/UPnPSearchInterfaces.h"

class UPnPInterfaceMonitor : public UPnPNetworkMonitor {
 public:
  // The state as read now: the platform's status (0 none, 1 local network) and the interfaces.
  struct Readers {
    std::function<int()> routeStatus;
    std::function<std::vector<UPnPSearchInterfaces::Interface>()> interfaces;
  };
  // The system's: platform::Reachability and getifaddrs, both limited to `interfaceName` when given.
  static Readers systemReaders(const std::string& interfaceName);

  // Starts watching at once.
  UPnPInterfaceMonitor(std::unique_ptr<UPnPNetworkChangeSource> source, Readers readers);
  ~UPnPInterfaceMonitor() override;
  UPnPInterfaceMonitor(const UPnPInterfaceMonitor&) = delete;
  UPnPInterfaceMonitor& operator=(const UPnPInterfaceMonitor&) = delete;

  int currentReachabilityStatus() const override;
  const void* sender() const override { return this; }

 private:
  struct State {
    int status = 0;
    std::vector<UPnPSearchInterfaces::Interface> interfaces;
    friend bool operator==(const State&, const State&) = default;
  };
  State read() const;
  void changed();

  const Readers readers_;
  std::mutex mutex_;
  State last_;
  std::unique_ptr<UPnPNetworkChangeSource> source_;
};
