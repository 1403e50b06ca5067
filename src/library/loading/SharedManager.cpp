/*
 * Builds the one store on first call, in a function-local static.
 */
#include "library/loading/SharedManager.h"

SharedManager& SharedManager::sharedInstance() {
  static SharedManager manager;
  return manager;
}
