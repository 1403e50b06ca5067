/*
 * Connects the view types of the streaming screens with the code that creates them, so the shell
 * can open one from its type without knowing its class. Each maker builds a new screen without a
 * parent at every call, leaving ownership to whoever asked for it.
 */
#include "streaming/ui/StreamingScreens.h"

#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/ui/OvAppleMusicForYouViewController.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingSignIn.h"
#include "streaming/ui/StreamingSongRows.h"
#include "streaming/ui/browse/OvSpotifyAlbumListViewController.h"
#include "streaming/ui/browse/StreamingTrackListScreen.h"
#include "streaming/ui/search/OvSpotifySearchViewController.h"
#include "streaming/ui/search/StreamingSearchResultList.h"

namespace streamingui {

// Has to run before the shell is asked for any of these view types.
void registerStreamingScreens() {
  using shell::ContentScreen;
  StreamingSignIn::install();
  shell::registerContentScreenMaker(ViewTypeStreamingView,
                                    [] { return static_cast<ContentScreen*>(new OvStreamingViewController); });
  shell::registerContentScreenMaker(ViewTypeStreamingDetailView,
                                    [] { return static_cast<ContentScreen*>(new OvStreamingDetailViewController); });
  // Both types share one class, and the maker does not tell the screen which one it was made for.
  // The screen reads its view type when the button is clicked, so the type must be set on it by
  // then.
  for (ViewType type : {ViewTypeSpotifySignin, ViewTypeAppleMusicSignin})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new SpotifyLogOutViewController); });
  shell::registerContentScreenMaker(ViewTypeAppleMusicForYou,
                                    [] { return static_cast<ContentScreen*>(new OvAppleMusicForYouViewController); });
  registerSongListRows();
  // Unlike the two sign-out types, each search type has a class of its own.
  shell::registerContentScreenMaker(ViewTypeSpotifySearchListView, [] { return new OvSpotifySearchViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchAlbumListView,
                                    [] { return new OvStreamingSearchAlbumListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchSongListView, [] { return new SpotifySearchSongListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchArtistDetailView,
                                    [] { return new OvSpotifySearchArtistDetailViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchPlaylistView,
                                    [] { return new OvStreamingSearchedPlaylistListViewController; });
  // The class names do not follow the view types here: the playlist type opens the album list
  // class, and the album detail type the track list class.
  shell::registerContentScreenMaker(ViewTypeSpotifyPlayListView, [] { return new OvSpotifyAlbumListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifyAlbumListDetailView, [] { return new OvSpotifyTrackListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifyPlaylistDetailView,
                                    [] { return new OvSpotifyPlayListSongListViewController; });
}

}  // namespace streamingui
