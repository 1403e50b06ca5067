#include "extras/watch/WatchCompanion.h"

#include "extras/watch/WatchConnectivityManager.h"
#include "extras/watch/WatchResponderManager.h"
#include "extras/watch/WatchSenderManager.h"
#include "platform/UserDefaults.h"

bool startWatchCompanionIfEnabled() {
  if (!platform::UserDefaults::standard().boolForKey(kWatchCompanionEnabledKey)) return false;
  auto& connectivity = WatchConnectivityManager::sharedConnectivityManager();
  connectivity.phoneResponder().setDelegate(&WatchResponderManager::sharedManager());
  WatchSenderManager::sharedManager();
  return connectivity.activateWatchSession();
}
