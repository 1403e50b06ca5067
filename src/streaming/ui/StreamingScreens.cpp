#include "streaming/ui/StreamingScreens.h"

#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/ui/OvAppleMusicForYouViewController.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingSongRows.h"

namespace streamingui {

void registerStreamingScreens() {
  using shell::ContentScreen;
  shell::registerContentScreenMaker(ViewTypeStreamingView,
                                    [] { return static_cast<ContentScreen*>(new OvStreamingViewController); });
  shell::registerContentScreenMaker(ViewTypeStreamingDetailView,
                                    [] { return static_cast<ContentScreen*>(new OvStreamingDetailViewController); });
  for (ViewType type : {ViewTypeSpotifySignin, ViewTypeAppleMusicSignin})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new SpotifyLogOutViewController); });
  shell::registerContentScreenMaker(ViewTypeAppleMusicForYou,
                                    [] { return static_cast<ContentScreen*>(new OvAppleMusicForYouViewController); });
  registerSongListRows();
}

}  // namespace streamingui
