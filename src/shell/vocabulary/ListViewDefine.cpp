/*
 * Answers by table lookup or switch, without keeping any state of its own. Plain integers come in,
 * and a number that fits no entry yields nullopt, an empty string or a fallback screen, depending
 * on the method. Title methods first find a string key and then have it localised, while the
 * source names are fixed text. Tables are indexed directly by the enum values, so their row order
 * must follow the enums in the header.
 */
#include "shell/vocabulary/ListViewDefine.h"

#include <algorithm>

#include "library/prefs/PreferenceManager.h"
#include "platform/LocalizedString.h"

namespace {

struct Feature {
  const char* titleID;  // nullptr: no title
  ViewType opens;
};

// The row number is the FeatureType value: row 3 is FeatureTypeAlbum and opens ViewTypeAlbumList.
// Inserting or reordering rows would shift every later category. Row 12 has no title but must
// stay, since it keeps 13 to 15 in their places.
constexpr Feature kFeatures[] = {
    {"IDS_TABTITLE_PLAYLIST", ViewTypePlaylist},
    {"IDS_TABTITLE_ARTIST", ViewTypeArtist},
    {"IDS_TABTITLE_MUSICLIST", ViewTypeMusicList},
    {"IDS_TABTITLE_ALBUM", ViewTypeAlbumList},
    {"IDS_TABTITLE_GENRE", ViewTypeGenre},
    {"IDS_TABTITLE_SAMPLING", ViewTypeSampling},
    {"IDS_TABTITLE_FORMAT", ViewTypeFormat},
    {"IDS_TABTITLE_COMPOSER", ViewTypeComposer},
    {"IDS_TABTITLE_COMPILATION", ViewTypeCompilation},
    {"IDS_TABTITLE_OTHERS", ViewTypeOthers},
    {"IDS_TABTITLE_RECENTLY_ADDED", ViewTypeRecentlyAdded},
    {"IDS_TABTITLE_FAVORITE", ViewTypeFavorite},
    {nullptr, ViewTypePlaylist},
    {"IDS_SEARCH", ViewTypeSpotifySearchListView},
    {"IDS_FORYOU", ViewTypeAppleMusicForYou},
    {"IDS_TABTITLE_DIRECTORY", ViewTypeDirectory},
};
// Counted from the table, now 16, and signed like the int64_t arguments it is compared with.
constexpr int64_t kFeatureCount = static_cast<int64_t>(std::size(kFeatures));

constexpr const char* kTabTitleIDs[] = {"IDS_TABTITLE_HOME", "IDS_TABTITLE_LIBRARY",
                                        "IDS_LBL_STORAGESTATUS_HEADER_EXTERNAL"};

// Indexed by device type 0 to 6. The bound in titleOfDeviceType is written out by hand, so it has
// to change together with this list.
constexpr const char* kDeviceTitles[] = {"iTunes",  "High Resolution", "DLNA",       "Storage",
                                         "Wireless Storage", "Spotify", "Apple Music"};

std::string localized(const char* key) { return platform::localizedString(key); }

}  // namespace

std::optional<std::string> ListViewDefine::titleIDOfTabType(int64_t tabType) {
  if (tabType < 0 || tabType > 2) return std::nullopt;
  return kTabTitleIDs[tabType];
}

std::optional<std::string> ListViewDefine::titleOfTabType(int64_t tabType) {
  if (tabType < 0 || tabType > 2) return std::nullopt;
  return localized(kTabTitleIDs[tabType]);
}

ViewType ListViewDefine::viewTypeFromTabType(int64_t tabType) {
  // Unlike the titles, an unknown tab still gets a screen: 7 has no title but opens
  // ViewTypeHomeView.
  if (tabType == TabTypeLibrary) return ViewTypeLibraryView;
  if (tabType == TabTypeExternalStorage) return ViewTypeExternalStorageView;
  return ViewTypeHomeView;
}

std::vector<int64_t> ListViewDefine::allTabTypes() { return {TabTypeHome, TabTypeLibrary, TabTypeExternalStorage}; }

std::vector<int64_t> ListViewDefine::visibleTabTypesWithExceptTabTypes(const std::vector<int64_t>& except) {
  std::vector<int64_t> types = allTabTypes();
  // Duplicates and unknown numbers in the exception list do no harm: {1, 1, 9} leaves {0, 2}.
  std::erase_if(types, [&](int64_t t) { return std::find(except.begin(), except.end(), t) != except.end(); });
  return types;
}

void ListViewDefine::setVisibleTabTypes(const std::vector<int64_t>& tabTypes) {
  PreferenceManager::sharedManager().setVisibleTabTypes(tabTypes);
}

std::optional<std::string> ListViewDefine::titleIDOfFeatureType(int64_t featureType) {
  // The range test must come before the table read, and the null test keeps a std::string from
  // being built from row 12's null pointer.
  if (featureType < 0 || featureType >= kFeatureCount || !kFeatures[featureType].titleID) return std::nullopt;
  return kFeatures[featureType].titleID;
}

std::optional<std::string> ListViewDefine::titleOfFeatureType(int64_t featureType) {
  auto key = titleIDOfFeatureType(featureType);
  if (!key) return std::nullopt;
  return localized(key->c_str());
}

ViewType ListViewDefine::viewTypeFromFeatureType(int64_t featureType) {
  // Type 0 takes this early return too, with the same result as its row would give.
  if (featureType < 1 || featureType >= kFeatureCount) return ViewTypePlaylist;
  return kFeatures[featureType].opens;
}

// Written by hand as the reverse of kFeatures, so a new category needs a case here as well.
// ViewTypePlaylist has no case and reaches the default; type 12 therefore opens ViewTypePlaylist
// and comes back as 0, not 12.
FeatureType ListViewDefine::featureTypeFromViewType(int64_t viewType) {
  switch (viewType) {
    case ViewTypeAlbumList: return FeatureTypeAlbum;
    case ViewTypeGenre: return FeatureTypeGenre;
    case ViewTypeFormat: return FeatureTypeFormat;
    case ViewTypeArtist: return FeatureTypeArtist;
    case ViewTypeSampling: return FeatureTypeSampling;
    case ViewTypeMusicList: return FeatureTypeMusicList;
    case ViewTypeOthers: return FeatureTypeOthers;
    case ViewTypeComposer: return FeatureTypeComposer;
    case ViewTypeCompilation: return FeatureTypeCompilation;
    case ViewTypeRecentlyAdded: return FeatureTypeRecentlyAdded;
    case ViewTypeFavorite: return FeatureTypeFavorite;
    case ViewTypeSpotifySearchListView: return FeatureTypeSearch;
    case ViewTypeAppleMusicForYou: return FeatureTypeForYou;
    case ViewTypeDirectory: return FeatureTypeDirectory;
    default: return FeatureTypePlaylist;
  }
}

// Leaves out 9, 12 and 15, and puts 8 before 7, as do the source lists below that hold both.
std::vector<int64_t> ListViewDefine::allFeatureTypes() { return {0, 1, 2, 3, 4, 5, 6, 8, 7, 10, 11, 13, 14}; }

std::optional<std::vector<int64_t>> ListViewDefine::selectedFeatureTypes(int64_t deviceType) {
  switch (deviceType) {
    case 0: return std::vector<int64_t>{0, 1, 2, 3, 4, 8, 7};
    case 1: return std::vector<int64_t>{11, 0, 1, 2, 3, 4, 5, 6, 8, 7, 10, 15};
    // Sources 2, 3 and 4 share one list, which is that of source 1 without the closing 15.
    case 2:
    case 3:
    case 4: return std::vector<int64_t>{11, 0, 1, 2, 3, 4, 5, 6, 8, 7, 10};
    case 5: return std::vector<int64_t>{0, 1, 2, 3, 10, 13};
    case 6: return std::vector<int64_t>{0, 1, 2, 3, 14, 13};
    default: return std::nullopt;
  }
}

std::optional<std::string> ListViewDefine::titleOfDeviceType(int64_t deviceType) {
  if (deviceType < 0 || deviceType > 6) return std::nullopt;
  return kDeviceTitles[deviceType];
}

std::optional<std::string> ListViewDefine::displayNameOfDeviceType(int64_t deviceType) {
  // Only source 0 is renamed; an invalid number still ends as nullopt through titleOfDeviceType.
  if (deviceType == 0) return localized("IDS_LBL_SOURCE_MUSICFOLDER");
  return titleOfDeviceType(deviceType);
}

// Following the results walks down the library: ViewTypeGenre leads to ViewTypeArtist, then
// ViewTypeAlbumsDetailList, then ViewTypeNone.
ViewType ListViewDefine::nextViewType(int64_t viewType) {
  switch (viewType) {
    case ViewTypePlaylist: return ViewTypePlaylistMusicList;
    case ViewTypeAlbumList:
    case ViewTypeArtistAlbumList:
    case ViewTypeCompilation: return ViewTypeAlbumMusicList;
    case ViewTypeGenre: return ViewTypeArtist;
    case ViewTypeFormat:
    case ViewTypeArtist:
    case ViewTypeSampling:
    case ViewTypeComposer: return ViewTypeAlbumsDetailList;
    case ViewTypePlaylistMusicList:
    case ViewTypeMusicList:
    case ViewTypeAlbumMusicList: return ViewTypeMusic;
    case ViewTypeEditHDAlbumList: return ViewTypeEditHDMusicList;
    case ViewTypeNASDeviceList: return ViewTypeNASDeviceObjectList;
    // A folder can hold folders, so these types open themselves again. A loop that waits for
    // ViewTypeNone would never end on them.
    case ViewTypeNASDeviceObjectList:
    case ViewTypeStorageFileList:
    case ViewTypeEditStorageFileList:
    case ViewTypeDirectory: return static_cast<ViewType>(viewType);
    default: return ViewTypeNone;
  }
}

std::string ListViewDefine::titleOfPlayerHomeListSection(int64_t kind) {
  switch (kind) {
    case 0: return localized("IDS_LBL_LAST_PLAYED_MUSIC");
    case 3: return localized("IDS_LBL_WANT_HIGH_RESO_MUSIC");
    case 4: return localized("IDS_LBL_USE_STREAMING_SERVICE");
    case 5: return localized("IDS_LBL_INSTALL_MUSIC_FROM_OTHER_SERVICE");
    case 6: return localized("IDS_LBL_SPECIAL_SECTION");
    // Kinds 1 and 2 end here just like unknown numbers, so the caller cannot tell them apart.
    default: return "";
  }
}
