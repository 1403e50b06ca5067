/*
 * Connects the shared connectivity, responder and sender objects and starts the session; an atomic
 * flag makes a stop without a start, or a second stop, do nothing.
 */
#include "extras/watch/WatchCompanion.h"

#include <atomic>

#include "extras/watch/WatchConnectivityManager.h"
#include "extras/watch/WatchResponderManager.h"
#include "extras/watch/WatchSenderManager.h"
#include "extras/watch/WatchSocketSession.h"
#include "platform/UserDefaults.h"

namespace {
std::atomic<bool> started{false};
}  // namespace

void stopWatchCompanion() {
  if (started.exchange(false)) defaultWatchSession().deactivate();
}

bool startWatchCompanionIfEnabled() {
  if (!platform::UserDefaults::standard().boolForKey(kWatchCompanionEnabledKey)) return false;
  started = true;
  auto& connectivity = WatchConnectivityManager::sharedConnectivityManager();
  // Set before activation, so that the first command already finds a delegate.
  connectivity.phoneResponder().setDelegate(&WatchResponderManager::sharedManager());
  // Called only to create the sender.
  WatchSenderManager::sharedManager();
  return connectivity.activateWatchSession();
}
