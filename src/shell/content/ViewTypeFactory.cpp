/*
 * Turns a screen type number into a content screen. A fixed table, indexed by the type, gives the
 * class name, the way of creation and sometimes a built-in maker, while two maps filled at run
 * time hold makers that go before it. createContentScreen checks the type and its row, picks one
 * source for the screen and then hands over the tab data the row asks for.
 * createRegisteredContentScreen consults the maps alone, and contentScreenSpec reads the table
 * alone.
 */
#include "shell/content/ViewTypeFactory.h"

#include <array>
#include <map>

#include "platform/UserDefaults.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "shell/list/OvAnotherViewController.h"
#include "shell/vocabulary/ShellTypes.h"

namespace shell {
namespace {

using C = ContentCreation;

// One table entry. The last two members have defaults, so most rows give just a class name and a
// creation kind.
struct Row {
  // Null in the rows whose creation is None. Every other row needs a name, because the placeholder
  // is built from it.
  const char* className;
  // None stops createContentScreen before it looks for a maker. InitTabTypes and InitTabType each
  // add a setter call after construction; Init and InitSetting add nothing there.
  ContentCreation creation;
  // Reaches the screen only through the placeholder's constructor, since makers take no arguments.
  // A maker registered for type 93 or 94 therefore has to bring the 0 or 1 itself;
  // contentScreenSpec also reports the value.
  int64_t settingType = -1;
  // The screen's maker once it is built; nullptr: the placeholder.
  ContentScreen* (*make)() = nullptr;
};

// The position of a row is its type number, so rows without content keep their place. Removing row
// 31, for example, would make type 32 read the row of 33 and shift every later type too. The
// array's size is kViewTypeCount: too many rows fail to compile, but too few are accepted and
// leave the end filled with rows that have no class name. A new type therefore needs its row at
// the matching index.
const std::array<Row, kViewTypeCount> kRows = {{
    {"OvPlaylistListViewController", C::Init},              // 0 ViewTypePlaylist
    {"OvAlbumListViewController", C::Init},                 // 1 ViewTypeAlbumList
    {"OvGenreListViewController", C::Init},                 // 2 ViewTypeGenre
    {"OvFormatListViewController", C::Init},                // 3 ViewTypeFormat
    {"OvArtistListViewController", C::Init},                // 4 ViewTypeArtist
    {"OvSamplingRateListViewController", C::Init},          // 5 ViewTypeSampling
    {"OvMusicListViewController", C::Init},                 // 6 ViewTypePlaylistMusicList
    {"OvMusicListViewController", C::Init},                 // 7 ViewTypeMusicList
    {"OvAnotherViewController", C::InitTabTypes, -1, [] { return static_cast<ContentScreen*>(new OvAnotherViewController); }},  // 8 ViewTypeOthers
    {"OvAlbumViewController", C::Init},                     // 9 ViewTypeAlbumMusicList
    {nullptr, C::None},                                     // 10 ViewTypeMusic
    {"OvUIUXSettingViewController", C::Init},               // 11 ViewTypeSettings
    {"OvPlaylistListViewController", C::Init},              // 12 ViewTypeAddPlaylist
    {"OvMusicListViewController", C::Init},                 // 13 ViewTypePlaylistSortSong
    {"OvMusicListViewController", C::Init},                 // 14 ViewTypePlaylistDeleteSong
    {"OvAlbumListViewController", C::Init},                 // 15 ViewTypeEditHDAlbumList
    {"OvMusicListViewController", C::Init},                 // 16 ViewTypeEditHDMusicList
    {"OvAboutBrevantViewController", C::Init},              // 17 ViewTypeAboutBrevant
    {"OvContactUsViewController", C::Init},                 // 18 ViewTypeContaceUs
    {"OvAlbumListViewController", C::Init},                 // 19 ViewTypeArtistAlbumList
    {"OvSurroundViewController", C::Init},                  // 20 ViewTypeSurround
    {"OvEditTabViewController", C::Init},                   // 21 ViewTypeEditTab
    {"OvLicenseViewController", C::Init},                   // 22 ViewTypeLisence
    {"OvPrivacyPolicyViewController", C::Init},             // 23 ViewTypePrivacyPolicy
    {"OvComposerListController", C::Init},                  // 24 ViewTypeComposer
    {"OvCompilationListViewController", C::Init},           // 25 ViewTypeCompilation
    {"OvRecentlyAddedListViewController", C::Init},         // 26 ViewTypeRecentlyAdded
    {"OvFavoriteListViewController", C::Init},              // 27 ViewTypeFavorite
    {"OvAlbumListDetailViewController", C::Init},           // 28 ViewTypeAlbumsDetailList
    {"OvNASDeviceListViewController", C::Init},             // 29 ViewTypeNASDeviceList
    {"OvNASDeviceObjectListViewController", C::Init},       // 30 ViewTypeNASDeviceObjectList
    {nullptr, C::None},                                     // 31 reserved
    {nullptr, C::None},                                     // 32 ViewTypeTradeLaw
    {"OvStorageFileListViewController", C::Init},           // 33 ViewTypeStorageFileList
    {"OvStorageStatusViewController", C::Init},             // 34 ViewTypeStorageStatus
    {"OvSettingSurroundEqualizerViewController", C::Init},  // 35 ViewTypeSurroundEqualizer
    {"OvSurroundContentsViewController", C::Init},          // 36 ViewTypeSurroundContents
    {"OvEqualizerContentsViewController", C::Init},         // 37 ViewTypeEqualizerContents
    {"OvCheckTypeViewController", C::Init},                 // 38 ViewTypeCheckType
    {"OvEditStorageFileListViewController", C::Init},       // 39 ViewTypeEditStorageFileList
    {"OvWirelessStorageWifiSettingViewController", C::Init},         // 40
    {"OvWirelessStorageWifiManualSettingViewController", C::Init},   // 41
    {"OvWirelessStorageWifiManualSecurityViewController", C::Init},  // 42
    {"OvMaxOutputDACViewController", C::Init},              // 43 ViewTypeMaxOutputDAC
    {"OvShareTextViewController", C::Init},                 // 44 ViewTypeShareText
    {"OvManageAlarmViewController", C::Init},               // 45 ViewTypeManageAlarm
    {"OvEditAlermViewController", C::Init},                 // 46 ViewTypeEditAlarm
    {"OvDemoViewController", C::Init},                      // 47 ViewTypeDemo
    {"OvEarphoneTestViewController", C::Init},              // 48 ViewTypeEarphoneTest
    {"MoraSignInViewController", C::Init},                  // 49 ViewTypeMoraSignin
    {"EOrvaloSignInViewController", C::Init},               // 50 ViewTypeEOrvaloSignin
    {"OtotoySignInViewController", C::Init},                // 51 ViewTypeOtotoySignin
    {"SpotifyLogOutViewController", C::Init},               // 52 ViewTypeSpotifySignin
    {"SpotifyLogOutViewController", C::Init},               // 53 ViewTypeAppleMusicSignin
    {"ImportListViewController", C::Init},                  // 54 ViewTypeImportList
    {"ImportEOrvaloListViewController", C::Init},           // 55 ViewTypeImportEOrvaloList
    {"ImportOtotoyListViewController", C::Init},            // 56 ViewTypeImportOtotoyList
    {"ImportFilterViewController", C::Init},                // 57 ViewTypeImportFilter
    {"ImportAlbumDetailViewController", C::Init},           // 58 ViewTypeImportAlbumDetail
    {"ImportEOrvaloFilterViewController", C::Init},         // 59 ViewTypeImportEOrvaloFilter
    {"ImportEOrvaloAlbumDetailViewController", C::Init},    // 60 ViewTypeImportEOrvaloAlbumDetail
    {"ImportOtotoyFilterViewController", C::Init},          // 61 ViewTypeImportOtotoyFilter
    {"ImportOtotoyAlbumDetailViewController", C::Init},     // 62 ViewTypeImportOtotoyAlbumDetail
    {nullptr, C::None},                                     // 63 ViewTypeArena
    {nullptr, C::None},                                     // 64 ViewTypeOutdoorLive
    {nullptr, C::None},                                     // 65 ViewTypeLiveHouse
    {nullptr, C::None},                                     // 66 ViewTypeGymasium
    {"OvSettingPlaybackViewController", C::Init},           // 67 ViewTypeSettingsPlayback
    {"OvSettingLibraryViewController", C::Init},            // 68 ViewTypeSettingsLibrary
    {"OvSettingNetworkViewController", C::Init},            // 69 ViewTypeSettingsNetwork
    {"OvSettingStorageViewController", C::Init},            // 70 ViewTypeSettingsStorage
    {"OvSettingExternalDeviceViewController", C::Init},     // 71 ViewTypeSettingsExternalDevice
    {"OvSettingGeneralViewController", C::Init},            // 72 ViewTypeSettingsGeneral
    {"OvSettingExternalDeviceDetailViewController", C::Init},      // 73
    {"OvSpotifyAlbumListViewController", C::Init},          // 74 ViewTypeSpotifyPlayListView
    {"OvSpotifyTrackListViewController", C::Init},          // 75 ViewTypeSpotifyAlbumListDetailView
    {"OvSpotifyPlayListSongListViewController", C::Init},   // 76 ViewTypeSpotifyPlaylistDetailView
    {"OvSpotifySearchViewController", C::Init},             // 77 ViewTypeSpotifySearchListView
    {"OvAppleMusicForYouViewController", C::Init},          // 78 ViewTypeAppleMusicForYou
    {"SpotifySearchSongListViewController", C::Init},       // 79 ViewTypeSpotifySearchSongListView
    {"OvStreamingSearchAlbumListViewController", C::Init},  // 80 ViewTypeSpotifySearchAlbumListView
    {nullptr, C::None},                                     // 81 ViewTypeSpotifySearchArtistListView
    {"OvStreamingSearchedPlaylistListViewController", C::Init},    // 82
    {"OvSpotifySearchArtistDetailViewController", C::Init},        // 83
    {"OvHomeViewController", C::Init},                      // 84 ViewTypeHomeView
    {"OvLibraryViewController", C::InitTabType},            // 85 ViewTypeLibraryView
    {"OvStreamingViewController", C::Init},                 // 86 ViewTypeStreamingView
    {"OvStreamingDetailViewController", C::Init},           // 87 ViewTypeStreamingDetailView
    {"OvExternalStorageViewController", C::Init},           // 88 ViewTypeExternalStorageView
    {"OvDirectoryListViewController", C::Init},             // 89 ViewTypeDirectory
    {"OvQuickPlaySettingViewController", C::Init},          // 90 ViewTypeSettingsQuickPlay
    {"OvQuickFunctionListViewController", C::Init},         // 91 ViewTypeQuickList
    {"OvQuickFunctionSettingViewController", C::Init},      // 92 ViewTypeSettingsQuickFunction
    {"OvQuickSettingItemSelectViewController", C::InitSetting, 0},  // 93 ViewTypeSettingsQuickAction
    {"OvQuickSettingItemSelectViewController", C::InitSetting, 1},  // 94 ViewTypeSettingsQuickRepeatMode
}};

// Makers that win over both the registered ones and the table. The map is a local static, built on
// first use, so it exists even when a maker is added during the static initialisation of another
// source file.
std::map<int64_t, std::function<ContentScreen*()>>& overrides() {
  static std::map<int64_t, std::function<ContentScreen*()>> m;
  return m;
}

// Kept apart from the overrides so that removing an override brings the registered maker back into
// effect without registering it again.
std::map<int64_t, std::function<ContentScreen*()>>& registered() {
  static std::map<int64_t, std::function<ContentScreen*()>> m;
  return m;
}

}  // namespace

// Sets the maker for a type, replacing an earlier one. The type is not checked against the table
// here: createContentScreen still refuses an invalid type or a None row, while
// createRegisteredContentScreen would call the maker.
void registerContentScreenMaker(int64_t viewType, std::function<ContentScreen*()> maker) {
  // An empty function removes the entry rather than being stored. The lookups rely on this, as
  // they call what they find without testing it, and calling an empty std::function throws.
  if (maker)
    registered()[viewType] = std::move(maker);
  else
    registered().erase(viewType);
}

// Follows the same rule as registration: an empty maker takes the override away, and the type
// falls back to its registered maker, its built-in one or the placeholder.
void overrideContentScreenMaker(int64_t viewType, std::function<ContentScreen*()> maker) {
  if (maker)
    overrides()[viewType] = std::move(maker);
  else
    overrides().erase(viewType);
}

// Describes the table row without creating anything. Overrides and registrations do not show here,
// so the class name can differ from the class of the screen that createContentScreen returns.
ContentScreenSpec contentScreenSpec(int64_t viewType) {
  // An invalid type gets the same answer as a row without content: no name, None and -1.
  if (!isValidViewType(viewType)) return {nullptr, C::None, -1};
  const Row& row = kRows[static_cast<size_t>(viewType)];
  return {row.className, row.creation, row.settingType};
}

// Calls a maker from the maps and returns its screen as it is, without tab types or a stored tab.
// It reads no row, so type 10, whose row is None, yields a screen here once a maker is registered
// for it, whereas createContentScreen returns null for it.
ContentScreen* createRegisteredContentScreen(int64_t viewType) {
  // The override is tried first and its result is final: if it returns null, the registered maker
  // is not asked.
  if (auto it = overrides().find(viewType); it != overrides().end()) return it->second();
  if (auto it = registered().find(viewType); it != registered().end()) return it->second();
  return nullptr;
}

// Returns null for an invalid type, for a None row and when the chosen maker returns null, so
// callers have to test the result. The factory passes no parent to the makers or the placeholder.
// tabTypes matters only for the InitTabTypes row, type 8, and is ignored for the others.
ContentScreen* createContentScreen(int64_t viewType, const std::vector<int64_t>& tabTypes) {
  if (!isValidViewType(viewType)) return nullptr;
  // The validity check above has to come first, as operator[] on the array does no bounds check
  // and a negative type would turn into a huge index.
  const Row& row = kRows[static_cast<size_t>(viewType)];
  // Leaving here also keeps the null class names of these rows away from the placeholder.
  if (row.creation == C::None) return nullptr;
  auto override = overrides().find(viewType);
  auto registration = registered().find(viewType);
  // Exactly one source is used, in the order override, registration, built-in maker, placeholder.
  // For type 8 with nothing in the maps, the row's lambda makes an OvAnotherViewController; for
  // type 0 in the same state, a placeholder named OvPlaylistListViewController is made.
  ContentScreen* screen = override != overrides().end()         ? override->second()
                          : registration != registered().end() ? registration->second()
                          : row.make                            ? row.make()
                                     : new PlaceholderContentScreen(QString::fromLatin1(row.className), row.settingType);
  // A maker may decline by returning null; no later source is tried, and the setters below need a
  // real screen.
  if (!screen) return nullptr;
  // The tabs arrive after construction through a virtual setter, so a screen from any source
  // receives them, provided it does not depend on them in its constructor.
  if (row.creation == C::InitTabTypes) screen->setTabTypes(tabTypes);
  // For type 85 the tab comes from the stored defaults instead of the caller, with 0 when nothing
  // is stored. It is read at creation, so a later change of the stored value does not reach this
  // screen from here.
  if (row.creation == C::InitTabType)
    screen->setTabType(platform::UserDefaults::standard().integerForKey(kSelectedTabTypeKey, 0));
  return screen;
}

}  // namespace shell
