// The UPnP stack on libupnp: SSDP searching and announcements through a libupnp client on the
// chosen interface, and through searches and an announcement listener of our own on every other
// interface (libupnp serves one interface only); descriptions and SCPDs fetched over HTTP and read by
// UPnPDescriptionParser; each device kept until its CACHE-CONTROL max-age runs out (refreshed
// by every alive or search answer, kept in a UPnPDeviceTable) or its byebye; actions posted as
// SOAP requests.
// libupnp keeps one client per process, so a new control point takes the client over from the
// previous one, whose later stop() then only ends its own threads.
#pragma once

#include <string>

#include "playback/upnp/stack/UPnPControlPoint.h"

class LibUPnPStack : public UPnPStack {
 public:
  // An empty interface name lets libupnp pick the first suitable interface.
  explicit LibUPnPStack(std::string interfaceName = {}) : interfaceName_(std::move(interfaceName)) {}
  std::unique_ptr<UPnPControlPoint> createControlPoint() override;

  // How long a search waits for answers (the MX of M-SEARCH), in seconds.
  static constexpr int kSearchWaitSeconds = 2;

 private:
  std::string interfaceName_;
};
