/*
 * Combines the route status with the searchable interfaces into one state, and posts a change only
 * when a fresh reading differs from the last.
 */
#include "playback/upnp/UPnPInterfaceMonitor.h"

#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"

UPnPInterfaceMonitor::Readers UPnPInterfaceMonitor::systemReaders(const std::string& interfaceName) {
  return {[interfaceName] {
            return int(platform::Reachability::statusFrom(platform::Reachability::readInterfaces(), interfaceName));
          },
          [interfaceName] { return UPnPSearchInterfaces::current(interfaceName); }};
}

UPnPInterfaceMonitor::UPnPInterfaceMonitor(std::unique_ptr<UPnPNetworkChangeSource> source, Readers readers)
    : readers_(std::move(readers)), source_(std::move(source)) {
  // Read before watching starts, so the first changed() call has a state to compare with.
  last_ = read();
  if (source_) source_->start([this] { changed(); });
}

UPnPInterfaceMonitor::~UPnPInterfaceMonitor() {
  // The source's callback captures this, so it must end before the members go.
  if (source_) source_->stop();
}

int UPnPInterfaceMonitor::currentReachabilityStatus() const { return read().status; }

UPnPInterfaceMonitor::State UPnPInterfaceMonitor::read() const {
  State state{readers_.routeStatus(), readers_.interfaces()};
  // Without a default route, one searchable interface is enough to turn NotReachable into
  // ReachableViaWiFi.
  if (state.status == platform::Reachability::NotReachable && !state.interfaces.empty()) {
    state.status = platform::Reachability::ReachableViaWiFi;
  }
  return state;
}

void UPnPInterfaceMonitor::changed() {
  State now = read();
  {
    std::lock_guard lock(mutex_);
    // Drops events that leave status and interfaces equal, which would otherwise restart
    // discovery.
    if (now == last_) return;
    last_ = std::move(now);
  }
  platform::NotificationCenter::defaultCenter().postOnMainQueue(platform::kReachabilityChangedNotification, this);
}
