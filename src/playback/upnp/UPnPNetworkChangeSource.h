// What tells discovery that the network may have changed: a link, an address or a route came,
// went or changed. It says only that something changed; the listener reads the new state itself.
// The system's source is an rtnetlink socket (links, IPv4 addresses, IPv4 routes) read on a
// thread of its own.
#pragma once

#include <functional>
#include <memory>

class UPnPNetworkChangeSource {
 public:
  virtual ~UPnPNetworkChangeSource() = default;
  // Calls `changed` on a thread of the source's after each change until stop(); false when it
  // cannot watch.
  virtual bool start(std::function<void()> changed) = 0;
  // Once it returns, `changed` is not called again.
  virtual void stop() = 0;

  static std::unique_ptr<UPnPNetworkChangeSource> netlink();
};
