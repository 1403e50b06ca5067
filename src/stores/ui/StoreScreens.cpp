#include "stores/ui/StoreScreens.h"

#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/ui/demo/OvDemoViewController.h"

namespace storesui {

void registerStoreScreens() {
  shell::registerContentScreenMaker(ViewTypeDemo, [] { return new OvDemoViewController; });
}

}  // namespace storesui
