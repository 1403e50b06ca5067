/*
 * Connects view types to the library's screen classes at start-up. Each registration stores a
 * small maker under a view type, and a screen is built only when its maker is called, so
 * registering creates no widgets. Several types may lead to one class, but the makers capture
 * nothing, so the screen does not learn from its maker which type was asked for. The notice about
 * a held database is switched on in the same call.
 */
#include "screens/library/LibraryScreens.h"

#include "screens/library/LibraryNotices.h"
#include "screens/library/OvAlbumListDetailViewController.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvArtistListViewController.h"
#include "screens/library/OvCompilationListViewController.h"
#include "screens/library/OvComposerListController.h"
#include "screens/library/OvDirectoryListViewController.h"
#include "screens/library/OvEditTabViewController.h"
#include "screens/library/OvFavoriteListViewController.h"
#include "screens/library/OvFormatListViewController.h"
#include "screens/library/OvGenreListViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/OvRecentlyAddedListViewController.h"
#include "screens/library/OvSamplingRateListViewController.h"
#include "shell/content/ViewTypeFactory.h"

namespace screens {

// Has to run before the shell is asked for one of these types. Every maker casts its new object to
// ContentScreen*, so all the lambdas return the same pointer type whatever class they create. The
// maker keeps no pointer of its own, so the object belongs to whoever called it.
void registerLibraryScreens() {
  using shell::ContentScreen;
  // Safe to repeat, because the observer sits in a function-local static and is added only on the
  // first call.
  observeLibraryNotices();
  shell::registerContentScreenMaker(ViewTypeLibraryView, [] { return static_cast<ContentScreen*>(new OvLibraryViewController); });
  shell::registerContentScreenMaker(ViewTypeEditTab, [] { return static_cast<ContentScreen*>(new OvEditTabViewController); });
  // All three album list types open the same class, so a change to OvAlbumListViewController
  // reaches each of them.
  for (ViewType type : {ViewTypeAlbumList, ViewTypeEditHDAlbumList, ViewTypeArtistAlbumList})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new OvAlbumListViewController); });
  shell::registerContentScreenMaker(ViewTypeAlbumMusicList, [] { return static_cast<ContentScreen*>(new OvAlbumViewController); });
  shell::registerContentScreenMaker(ViewTypeAlbumsDetailList,
                                    [] { return static_cast<ContentScreen*>(new OvAlbumListDetailViewController); });
  // Plain song lists and the playlist sorting and deleting modes share one screen class, which
  // therefore has to tell its modes apart by something other than the maker.
  for (ViewType type : {ViewTypePlaylistMusicList, ViewTypeMusicList, ViewTypePlaylistSortSong, ViewTypePlaylistDeleteSong,
                        ViewTypeEditHDMusicList})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new OvMusicListViewController); });
  // The playlist list and the adding of a playlist are one class under two types.
  for (ViewType type : {ViewTypePlaylist, ViewTypeAddPlaylist})
    shell::registerContentScreenMaker(type, [] { return static_cast<ContentScreen*>(new OvPlaylistListViewController); });
  shell::registerContentScreenMaker(ViewTypeArtist, [] { return static_cast<ContentScreen*>(new OvArtistListViewController); });
  // Genre, format, sampling rate, composer and compilation are the same five view types that the
  // member table in CategoryListRules.cpp names. A new category needs an entry there as well as a
  // maker here.
  shell::registerContentScreenMaker(ViewTypeGenre, [] { return static_cast<ContentScreen*>(new OvGenreListViewController); });
  shell::registerContentScreenMaker(ViewTypeFormat, [] { return static_cast<ContentScreen*>(new OvFormatListViewController); });
  shell::registerContentScreenMaker(ViewTypeSampling,
                                    [] { return static_cast<ContentScreen*>(new OvSamplingRateListViewController); });
  shell::registerContentScreenMaker(ViewTypeComposer, [] { return static_cast<ContentScreen*>(new OvComposerListController); });
  shell::registerContentScreenMaker(ViewTypeCompilation,
                                    [] { return static_cast<ContentScreen*>(new OvCompilationListViewController); });
  shell::registerContentScreenMaker(ViewTypeDirectory, [] { return static_cast<ContentScreen*>(new OvDirectoryListViewController); });
  shell::registerContentScreenMaker(ViewTypeFavorite, [] { return static_cast<ContentScreen*>(new OvFavoriteListViewController); });
  shell::registerContentScreenMaker(ViewTypeRecentlyAdded,
                                    [] { return static_cast<ContentScreen*>(new OvRecentlyAddedListViewController); });
}

}  // namespace screens
