#include "screens/ScreenRegistry.h"

#include "screens/nowplaying/MusicViewController.h"
#include "screens/search/SearchResultView.h"

namespace screens {

void registerScreens() {
  registerSearchResultView();
  registerNowPlayingScreens();
}

}  // namespace screens
