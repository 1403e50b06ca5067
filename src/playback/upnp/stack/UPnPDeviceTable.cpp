/*
 * Keeps the known devices by UDN and decides which locations need reading and which events to
 * report. alive() queues a location, nextToDescribe() hands it out, and described() takes it off
 * the queue, storing its devices or noting the failure in failed_. rootOf_ holds the first UDN of
 * each location's description, which byebye() uses to drop the devices there together. Nothing
 * here locks: the control point calls in under its mutex_ and passes the returned events to its
 * delegate after unlocking.
 */
#include "playback/upnp/stack/UPnPDeviceTable.h"

#include <algorithm>

void UPnPDeviceTable::alive(const std::string& location, const std::string& udn, int maxAgeSeconds,
                            Clock::time_point now) {
  if (location.empty()) return;
  const Clock::time_point expiry =
      now + std::chrono::seconds(maxAgeSeconds > 0 ? maxAgeSeconds : kDefaultMaxAgeSeconds);
  bool known = false;
  // An announcement without a UDN can name no new device, so at a known location it merely renews.
  bool holdsUdn = udn.empty();
  for (auto& [held, entry] : devices_) {
    if (entry.location == location) {
      known = true;
      if (held == udn) holdsUdn = true;
    }
  }
  // A known location announcing a UDN not held there falls through and is queued to be read again.
  if (known && holdsUdn) {
    for (auto& [held, entry] : devices_) {
      // One device's announcement renews all from its location. max keeps a short lifetime from
      // cutting a longer one: with 1800 s left, a max-age of 60 changes nothing.
      if (entry.location == location) entry.expiry = std::max(entry.expiry, expiry);
    }
    return;
  }
  if (auto queued = queued_.find(location); queued != queued_.end()) {
    queued->second.expiry = std::max(queued->second.expiry, expiry);
    if (!udn.empty()) {
      queued->second.announcers.insert(udn);
      queued->second.left = false;  // back after its byebye
    }
    return;
  }
  if (auto failed = failed_.find(location); failed != failed_.end()) {
    // Only the devices whose description failed wait; a device new to the location is read now.
    const bool sameDevices = udn.empty() || failed->second.announcers.count(udn) != 0;
    // Holds back repeats until the pause ends; after that the location is queued afresh.
    if (now < failed->second.until && sameDevices) return;
    failed_.erase(failed);
  }
  Queued& entry = queued_[location];
  entry.expiry = expiry;
  if (!udn.empty()) entry.announcers.insert(udn);
}

UPnPDeviceTable::Events UPnPDeviceTable::byebye(const std::string& udn) {
  Events events;
  // A device that could not be described has gone: whatever announces from there next is new.
  std::erase_if(failed_, [&](const auto& entry) { return entry.second.announcers.count(udn) != 0; });
  // The entry is marked, not erased, because its description may be downloading right now;
  // described() then discards the result.
  for (auto& [location, queued] : queued_) queued.left = queued.left || queued.announcers.count(udn) != 0;
  auto found = devices_.find(udn);
  if (found == devices_.end()) return events;
  // A copy, since the loop below erases the entry it comes from.
  const std::string location = found->second.location;
  auto root = rootOf_.find(location);
  // The root's byebye removes every device of its location; an embedded device's removes just
  // itself.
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
    // Inclusive, so a device is already expired at the instant nextExpiry() names, which is when
    // work() wakes.
    if (it->second.expiry <= now) {
      events.emplace_back(Event::Invalid, it->first);
      it = devices_.erase(it);
    } else {
      ++it;
    }
  }
  // Forgets roots whose device is no longer held.
  for (auto it = rootOf_.begin(); it != rootOf_.end();) {
    it = devices_.count(it->second) ? std::next(it) : rootOf_.erase(it);
  }
  return events;
}

// The location stays queued until described() is called for it, so the caller must report failed
// reads too or it would get the same one again.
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
  // Taken from the announcements, so the time spent downloading does not lengthen the lifetime.
  const Clock::time_point expiry = queued->second.expiry;
  std::set<std::string> announcers = std::move(queued->second.announcers);
  const bool left = queued->second.left;
  queued_.erase(queued);
  // A description read while its device said byebye is of a device that has gone.
  if (left) return events;
  if (devices.empty()) {
    failed_[location] = Failed{now + kFailedFetchPause, std::move(announcers)};
    return events;
  }
  rootOf_[location] = devices.front().udn;
  // What the location held before and its new description lacks is gone.
  for (auto it = devices_.begin(); it != devices_.end();) {
    const bool described = std::any_of(devices.begin(), devices.end(),
                                       [&](const UPnPStackDeviceDescription& d) { return d.udn == it->first; });
    // A device that moved here from another location is not removed; the loop below replaces its
    // entry and reports Updated.
    if (it->second.location == location && !described) {
      events.emplace_back(Event::Removed, it->first);
      it = devices_.erase(it);
    } else {
      ++it;
    }
  }
  for (UPnPStackDeviceDescription& description : devices) {
    // Copied before the description is moved into the device.
    const std::string udn = description.udn;
    const bool existed = devices_.count(udn) != 0;
    // Makes a new object instead of changing the old one, which stays valid for whoever still
    // holds its shared_ptr.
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
  // With no devices this remains the clock's maximum, so work() waits for a notify.
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [udn, entry] : devices_) next = std::min(next, entry.expiry);
  return next;
}
