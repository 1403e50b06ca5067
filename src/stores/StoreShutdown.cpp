/*
 * Quits the stores in two passes: each manager is told to stop, then each is waited for against
 * one shared deadline, so the three waits do not each get the full limit.
 */
#include "stores/StoreShutdown.h"

#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"

namespace stores {

bool stopStoreWork(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  EOrvaloManager& eOrvalo = EOrvaloManager::sharedManager();
  MoraManager& mora = MoraManager::sharedManager();
  OtotoyManager& ototoy = OtotoyManager::sharedManager();
  // All stop first, so they wind down side by side.
  eOrvalo.stopAllWork();
  mora.stopAllWork();
  ototoy.stopAllWork();
  // Each wait gets its own variable: chaining the calls with && would skip the later waits once
  // one had failed.
  const bool eOrvaloIdle = eOrvalo.waitUntilIdle(deadline);
  const bool moraIdle = mora.waitUntilIdle(deadline);
  const bool ototoyIdle = ototoy.waitUntilIdle(deadline);
  return eOrvaloIdle && moraIdle && ototoyIdle;
}

}  // namespace stores
