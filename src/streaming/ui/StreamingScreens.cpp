#include "streaming/ui/StreamingScreens.h"

#include "shell/content/ViewTypeFactory.h"
#include "streaming/ui/browse/OvSpotifyAlbumListViewController.h"
#include "streaming/ui/browse/StreamingTrackListScreen.h"
#include "streaming/ui/search/OvSpotifySearchViewController.h"
#include "streaming/ui/search/StreamingSearchResultList.h"

namespace streamingui {

void registerStreamingScreens() {
  shell::registerContentScreenMaker(ViewTypeSpotifySearchListView, [] { return new OvSpotifySearchViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchAlbumListView,
                                    [] { return new OvStreamingSearchAlbumListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchSongListView, [] { return new SpotifySearchSongListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchArtistDetailView,
                                    [] { return new OvSpotifySearchArtistDetailViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifySearchPlaylistView,
                                    [] { return new OvStreamingSearchedPlaylistListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifyPlayListView, [] { return new OvSpotifyAlbumListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifyAlbumListDetailView, [] { return new OvSpotifyTrackListViewController; });
  shell::registerContentScreenMaker(ViewTypeSpotifyPlaylistDetailView,
                                    [] { return new OvSpotifyPlayListSongListViewController; });
}

}  // namespace streamingui
