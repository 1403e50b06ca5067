// The devices a control point knows, by UDN, with the description location each came from and
// the moment its announced lifetime (CACHE-CONTROL max-age) runs out. Alive announcements and
// search answers refresh the devices of their location or queue the location to be described
// (also when a UDN the location did not hold announces from it: another device took its address
// and port, as a renderer that crashed and started again under a new identity does);
// a byebye drops a device (a root device with its embedded ones); expiry drops what was not
// refreshed in time. A location whose description could not be read is paused for the devices
// that announced it then; another device announcing from it (a renderer started again under a new
// identity while the old one's description was being read), or a byebye of one of them, lifts the
// pause; a description read while its device said byebye adds nothing and sets no pause. Each
// change comes back as events for the control point's delegate. Not locked itself: the control
// point holds its own lock around it.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "playback/upnp/stack/UPnPStackDevice.h"

class UPnPDeviceTable {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Event { Added, Updated, Removed, Invalid };
  using Events = std::vector<std::pair<Event, std::string>>;

  // A description that could not be read is not asked for again sooner than this.
  static constexpr std::chrono::seconds kFailedFetchPause{30};
  // Lifetime of a device that announced none.
  static constexpr int kDefaultMaxAgeSeconds = 1800;

  // An alive announcement or a search answer; udn is the announcing device's, empty if unknown.
  void alive(const std::string& location, const std::string& udn, int maxAgeSeconds, Clock::time_point now);
  Events byebye(const std::string& udn);
  Events expire(Clock::time_point now);

  // The next location to describe, none when none is queued.
  std::optional<std::string> nextToDescribe() const;
  // The devices read from a queued location's description; none read means it failed.
  Events described(const std::string& location, std::vector<UPnPStackDeviceDescription> devices,
                   const std::shared_ptr<UPnPActionPoster>& poster, Clock::time_point now);

  std::shared_ptr<UPnPStackDevice> device(const std::string& udn) const;
  // When the next device runs out; Clock::time_point::max() when none is held.
  Clock::time_point nextExpiry() const;

 private:
  struct Entry {
    std::shared_ptr<UPnPStackDevice> device;
    std::string location;
    Clock::time_point expiry;
  };
  std::map<std::string, Entry> devices_;                  // by UDN
  std::map<std::string, std::string> rootOf_;             // location to its root device's UDN
  struct Queued {
    Clock::time_point expiry;
    std::set<std::string> announcers;  // UDNs heard announcing the location
    bool left = false;                 // one of them said byebye meanwhile
  };
  struct Failed {
    Clock::time_point until;
    std::set<std::string> announcers;
  };
  std::map<std::string, Queued> queued_;  // locations to describe
  std::map<std::string, Failed> failed_;
};
