#include "screens/library/LibraryScreens.h"

#include "screens/library/OvAlbumListDetailViewController.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvDirectoryListViewController.h"
#include "screens/library/OvEditTabViewController.h"
#include "screens/library/OvFavoriteListViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/OvRecentlyAddedListViewController.h"
#include "shell/content/ViewTypeFactory.h"

namespace screens {

void registerLibraryScreens() {
  using shell::ContentScreen;
  shell::registerContentScreenMaker(ViewTypeLibraryView, [] { return static_cast<ContentScreen*>(new OvLibraryViewController); });
  shell::registerContentScreenMaker(ViewTypeEditTab, [] { return static_cast<ContentScreen*>(new OvEditTabViewController); });
  for (ViewType type : {ViewTypeAlbumList, ViewTypeEditHDAlbumList, ViewTypeArtistAlbumList})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new OvAlbumListViewController); });
  shell::registerContentScreenMaker(ViewTypeAlbumMusicList, [] { return static_cast<ContentScreen*>(new OvAlbumViewController); });
  shell::registerContentScreenMaker(ViewTypeAlbumsDetailList,
                                    [] { return static_cast<ContentScreen*>(new OvAlbumListDetailViewController); });
  for (ViewType type : {ViewTypePlaylistMusicList, ViewTypeMusicList, ViewTypePlaylistSortSong, ViewTypePlaylistDeleteSong,
                        ViewTypeEditHDMusicList})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new OvMusicListViewController); });
  for (ViewType type : {ViewTypePlaylist, ViewTypeAddPlaylist})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new OvPlaylistListViewController); });
  shell::registerContentScreenMaker(ViewTypeDirectory, [] { return static_cast<ContentScreen*>(new OvDirectoryListViewController); });
  shell::registerContentScreenMaker(ViewTypeFavorite, [] { return static_cast<ContentScreen*>(new OvFavoriteListViewController); });
  shell::registerContentScreenMaker(ViewTypeRecentlyAdded,
                                    [] { return static_cast<ContentScreen*>(new OvRecentlyAddedListViewController); });
}

}  // namespace screens
