#include "playback/upnp/stack/UPnPDeviceTable.h"

#include <algorithm>

void UPnPDeviceTable::alive(const std::string& location, const std::string& udn, int maxAgeSeconds,
                            Clock::time_point now) {
  if (location.empty()) return;
  const Clock::time_point expiry =
      now + std::chrono::seconds(maxAgeSeconds > 0 ? maxAgeSeconds : kDefaultMaxAgeSeconds);
  bool known = false;
  bool holdsUdn = udn.empty();
  for (auto& [held, entry] : devices_) {
    if (entry.location == location) {
      known = true;
      if (held == udn) holdsUdn = true;
    }
  }
  if (known && holdsUdn) {
    for (auto& [held, entry] : devices_) {
      if (entry.location == location) entry.expiry = std::max(entry.expiry, expiry);
    }
    return;
  }
  if (auto queued = queued_.find(location); queued != queued_.end()) {
    queued->second = std::max(queued->second, expiry);
    return;
  }
  if (auto failed = failedUntil_.find(location); failed != failedUntil_.end()) {
    if (now < failed->second) return;
    failedUntil_.erase(failed);
  }
  queued_[location] = expiry;
}

UPnPDeviceTable::Events UPnPDeviceTable::byebye(const std::string& udn) {
  Events events;
  auto found = devices_.find(udn);
  if (found == devices_.end()) return events;
  const std::string location = found->second.location;
  auto root = rootOf_.find(location);
  const bool isRoot = root != rootOf_.end() && root->second == udn;
  for (auto it = devices_.begin(); it != devices_.end();) {
    if (it->first == udn || (isRoot && it->second.location == location)) {
      events.emplace_back(Event::Removed, it->first);
      it = devices_.erase(it);
    } else {
      ++it;
    }
  }
  if (isRoot) rootOf_.erase(root);
  return events;
}

UPnPDeviceTable::Events UPnPDeviceTable::expire(Clock::time_point now) {
  Events events;
  for (auto it = devices_.begin(); it != devices_.end();) {
    if (it->second.expiry <= now) {
      events.emplace_back(Event::Invalid, it->first);
      it = devices_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = rootOf_.begin(); it != rootOf_.end();) {
    it = devices_.count(it->second) ? std::next(it) : rootOf_.erase(it);
  }
  return events;
}

std::optional<std::string> UPnPDeviceTable::nextToDescribe() const {
  if (queued_.empty()) return std::nullopt;
  return queued_.begin()->first;
}

UPnPDeviceTable::Events UPnPDeviceTable::described(const std::string& location,
                                                   std::vector<UPnPStackDeviceDescription> devices,
                                                   const std::shared_ptr<UPnPActionPoster>& poster,
                                                   Clock::time_point now) {
  Events events;
  auto queued = queued_.find(location);
  if (queued == queued_.end()) return events;
  const Clock::time_point expiry = queued->second;
  queued_.erase(queued);
  if (devices.empty()) {
    failedUntil_[location] = now + kFailedFetchPause;
    return events;
  }
  rootOf_[location] = devices.front().udn;
  // What the location held before and its new description lacks is gone.
  for (auto it = devices_.begin(); it != devices_.end();) {
    const bool described = std::any_of(devices.begin(), devices.end(),
                                       [&](const UPnPStackDeviceDescription& d) { return d.udn == it->first; });
    if (it->second.location == location && !described) {
      events.emplace_back(Event::Removed, it->first);
      it = devices_.erase(it);
    } else {
      ++it;
    }
  }
  for (UPnPStackDeviceDescription& description : devices) {
    const std::string udn = description.udn;
    const bool existed = devices_.count(udn) != 0;
    devices_[udn] = Entry{std::make_shared<UPnPStackDevice>(std::move(description), poster), location, expiry};
    events.emplace_back(existed ? Event::Updated : Event::Added, udn);
  }
  return events;
}

std::shared_ptr<UPnPStackDevice> UPnPDeviceTable::device(const std::string& udn) const {
  auto found = devices_.find(udn);
  return found == devices_.end() ? nullptr : found->second.device;
}

UPnPDeviceTable::Clock::time_point UPnPDeviceTable::nextExpiry() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [udn, entry] : devices_) next = std::min(next, entry.expiry);
  return next;
}
