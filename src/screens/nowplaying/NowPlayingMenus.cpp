#include "screens/nowplaying/NowPlayingMenus.h"

#include "extras/quick/OvQuickPlayManager.h"
#include "library/model/OVUtilityMediaItem.h"

namespace nowplaying {

bool isStreamingSource(int64_t deviceType) {
  return deviceType == DeviceTypeSpotify || deviceType == DeviceTypeAppleMusic;
}

namespace {
const char* favoriteKey(bool isFavorite) { return isFavorite ? "IDS_LBL_DELETE_FAVORITE" : "IDS_LBL_ADD_FAVORITE"; }
}  // namespace

std::vector<MenuEntry> settingMenuEntries(int64_t deviceType, bool isFavorite) {
  const bool streaming = isStreamingSource(deviceType);
  // A streaming item's favourite state is not ours to show: it always reads "add". Only an
  // imported song is marked: the favourite lists are the imported library's, and the mark of a
  // song of another source was shown by its heart while it was stored nowhere, listed nowhere.
  return {
      {favoriteKey(isFavorite && !streaming), deviceType == DeviceTypeDocument, MenuAction::Favorite},
      {"IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", deviceType == DeviceTypeDocument, MenuAction::AddToPlaylist},
      {"IDS_LBL_NEXTPLAY_MUSIC", !streaming, MenuAction::UpNext},
      {"IDS_LBL_SHARE_MUSIC", true, MenuAction::Share},
      {"IDS_LBL_SETTING_PLAYSETTING", true, MenuAction::PlaybackSetting},
      {"IDS_LBL_EQUALIZER_SETTING", !streaming, MenuAction::EqualizerSetting},
      {"IDS_LBL_SURROUND_SETTING", !streaming, MenuAction::SurroundSetting},
      {"IDS_LBL_MENU_QUICK_PLAY_SETTING", true, MenuAction::QuickPlaySetting},
      {"IDS_BTN_CANCEL", true, MenuAction::Cancel},
  };
}

std::vector<MenuEntry> editMenuEntries(int64_t deviceType, bool isFavorite) {
  // As the settings menu: the favourite mark and the playlists take imported songs only (a
  // click on either did nothing for another source's song).
  const bool imported = deviceType == DeviceTypeDocument;
  return {
      {favoriteKey(isFavorite), imported, MenuAction::Favorite},
      {"IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", imported, MenuAction::AddToPlaylist},
      {"IDS_LBL_NEXTPLAY_MUSIC", true, MenuAction::UpNext},
      {"IDS_BTN_CANCEL", true, MenuAction::Cancel},
  };
}

namespace {
// Types whose setting or screen also serves streaming playback.
bool servesStreaming(int64_t type) {
  return (type >= OvQuickPlayTypeShowPlaySetting && type <= OvQuickPlayTypeDoPSW) || type > OvQuickPlayTypeShowNextMusicList;
}
}  // namespace

QuickPlayButtonState quickPlayButtonState(bool enabled, int64_t type, bool streaming, bool isOn) {
  if (!enabled) return {0.5, false};
  if (servesStreaming(type)) return {1.0, isOn};
  if (streaming) return {0.5, false};
  return {1.0, isOn};
}

QuickPlayDecision quickPlayDecision(bool enabled, int64_t type, bool streaming) {
  if (!enabled) return {QuickPlayStep::ShowQuickPlaySetting};
  if (streaming && !servesStreaming(type)) return {QuickPlayStep::Nothing};
  switch (type) {
    case OvQuickPlayTypeEQSW:
    case OvQuickPlayTypeSurroundSW:
    case OvQuickPlayTypeUpSamplingSW:
    case OvQuickPlayTypeIntegerMultipleSW:
    case OvQuickPlayTypeDoPSW: return {QuickPlayStep::Toggle};
    case OvQuickPlayTypeShowPresetEQ: return {QuickPlayStep::ShowEqualizer, 0};
    case OvQuickPlayTypeShowGraphicEQ: return {QuickPlayStep::ShowEqualizer, 1};
    case OvQuickPlayTypeSplineEQ: return {QuickPlayStep::ShowEqualizer, 2};
    case OvQuickPlayTypeShowSurroundSetting: return {QuickPlayStep::ShowSurroundSetting};
    case OvQuickPlayTypeShowPlaySetting: return {QuickPlayStep::ShowPlaybackSetting};
    case OvQuickPlayTypeShowNextMusicList: return {QuickPlayStep::ShowNextMusicList};
    default: return {QuickPlayStep::Nothing};
  }
}

bool quickPlayShowsDoPNotice(int64_t type, bool dopOnAfterToggle) {
  return type == OvQuickPlayTypeDoPSW && dopOnAfterToggle;
}

}  // namespace nowplaying
