/*
 * Converts between screen type numbers and their names, in both directions, through one constant
 * table. A number is used as an index into it, and a name is searched for from the front, so a
 * valid type turned into its name and back gives the same type.
 */
#include "shell/vocabulary/ViewType.h"

namespace {

// The position is the ViewType value: ViewTypeHomeView stands at 84. A name must be added at the
// same place as its enum value. Too many names fail to compile, but too few would leave empty
// entries at the end without an error.
constexpr std::array<std::string_view, kViewTypeCount> kNames = {
    "ViewTypePlaylist", "ViewTypeAlbumList", "ViewTypeGenre", "ViewTypeFormat", "ViewTypeArtist",
    "ViewTypeSampling", "ViewTypePlaylistMusicList", "ViewTypeMusicList", "ViewTypeOthers",
    "ViewTypeAlbumMusicList", "ViewTypeMusic", "ViewTypeSettings", "ViewTypeAddPlaylist",
    "ViewTypePlaylistSortSong", "ViewTypePlaylistDeleteSong", "ViewTypeEditHDAlbumList",
    "ViewTypeEditHDMusicList", "ViewTypeAboutBrevant", "ViewTypeContaceUs", "ViewTypeArtistAlbumList",
    "ViewTypeSurround", "ViewTypeEditTab", "ViewTypeLisence", "ViewTypePrivacyPolicy", "ViewTypeComposer",
    "ViewTypeCompilation", "ViewTypeRecentlyAdded", "ViewTypeFavorite", "ViewTypeAlbumsDetailList",
    "ViewTypeNASDeviceList", "ViewTypeNASDeviceObjectList", "ViewTypeReserved", "ViewTypeTradeLaw",
    "ViewTypeStorageFileList", "ViewTypeStorageStatus", "ViewTypeSurroundEqualizer",
    "ViewTypeSurroundContents", "ViewTypeEqualizerContents", "ViewTypeCheckType",
    "ViewTypeEditStorageFileList", "ViewTypeWirelessStorageWifiSetting",
    "ViewTypeWirelessStorageWifiManualSetting", "ViewTypeWirelessStorageWifiSecuritySetting",
    "ViewTypeMaxOutputDAC", "ViewTypeShareText", "ViewTypeManageAlarm", "ViewTypeEditAlarm", "ViewTypeDemo",
    "ViewTypeEarphoneTest", "ViewTypeMoraSignin", "ViewTypeEOrvaloSignin", "ViewTypeOtotoySignin",
    "ViewTypeSpotifySignin", "ViewTypeAppleMusicSignin", "ViewTypeImportList", "ViewTypeImportEOrvaloList",
    "ViewTypeImportOtotoyList", "ViewTypeImportFilter", "ViewTypeImportAlbumDetail",
    "ViewTypeImportEOrvaloFilter", "ViewTypeImportEOrvaloAlbumDetail", "ViewTypeImportOtotoyFilter",
    "ViewTypeImportOtotoyAlbumDetail", "ViewTypeArena", "ViewTypeOutdoorLive", "ViewTypeLiveHouse",
    "ViewTypeGymasium", "ViewTypeSettingsPlayback", "ViewTypeSettingsLibrary", "ViewTypeSettingsNetwork",
    "ViewTypeSettingsStorage", "ViewTypeSettingsExternalDevice", "ViewTypeSettingsGeneral",
    "ViewTypeSettingsExternalDeviceDetail", "ViewTypeSpotifyPlayListView",
    "ViewTypeSpotifyAlbumListDetailView", "ViewTypeSpotifyPlaylistDetailView",
    "ViewTypeSpotifySearchListView", "ViewTypeAppleMusicForYou", "ViewTypeSpotifySearchSongListView",
    "ViewTypeSpotifySearchAlbumListView", "ViewTypeSpotifySearchArtistListView",
    "ViewTypeSpotifySearchPlaylistView", "ViewTypeSpotifySearchArtistDetailView", "ViewTypeHomeView",
    "ViewTypeLibraryView", "ViewTypeStreamingView", "ViewTypeStreamingDetailView",
    "ViewTypeExternalStorageView", "ViewTypeDirectory", "ViewTypeSettingsQuickPlay", "ViewTypeQuickList",
    "ViewTypeSettingsQuickFunction", "ViewTypeSettingsQuickAction", "ViewTypeSettingsQuickRepeatMode",
};

}  // namespace

// The reference stays valid for the whole run, as the table is a constant with static storage.
const std::array<std::string_view, kViewTypeCount>& viewTypeNames() { return kNames; }

// The check comes before the cast because a negative number would become a huge index. An invalid
// type gives an empty view.
std::string_view nameOfViewType(int64_t viewType) {
  return isValidViewType(viewType) ? kNames[static_cast<size_t>(viewType)] : std::string_view{};
}

// Compares whole names, case included, so correcting a spelling in the table makes the old
// spelling return the fallback. The index of the match is itself the type: "ViewTypeGenre" is
// found at 2.
ViewType viewTypeFromName(std::string_view name, ViewType fallback) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<ViewType>(i);
  return fallback;
}
