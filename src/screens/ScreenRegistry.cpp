#include "screens/ScreenRegistry.h"

#include "screens/home/OvHomeViewController.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/StreamingPageSources.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "screens/search/SearchResultView.h"

namespace screens {

void registerScreens() {
  registerSearchResultView();
  registerNowPlayingScreens();
  registerPlayerPanel();
  registerHomeScreens();
  registerLibraryScreens();
  // The lists' streaming sources page through the services' Web API clients.
  registerStreamingPageSources();
}

}  // namespace screens
