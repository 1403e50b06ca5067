#include "screens/ScreenRegistry.h"

#include "screens/search/SearchResultView.h"

namespace screens {

void registerScreens() {
  registerSearchResultView();
}

}  // namespace screens
