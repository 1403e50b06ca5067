// The now-playing menus by library source, and the quick-play button: what it shows for each
// type, switch and source, and what a tap does (the DoP caution only when DoP went on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extras/quick/OvQuickPlayManager.h"
#include "library/model/OVUtilityMediaItem.h"
#include "screens/nowplaying/NowPlayingMenus.h"

using namespace nowplaying;

namespace {

// Reduces a menu to its title keys in display order, so a single comparison catches a missing,
// extra or swapped row.
std::vector<std::string> keys(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) out.push_back(e.titleKey);
  return out;
}
// Gives the flags in the same order as keys(), so flag i belongs to key i. A flag list says
// something only once the order of the rows is checked too.
std::vector<bool> enabled(const std::vector<MenuEntry>& entries) {
  std::vector<bool> out;
  for (const MenuEntry& e : entries) out.push_back(e.enabled);
  return out;
}

}  // namespace

TEST(NowPlayingMenus, SettingMenuBySource) {
  // favourite, playlist, up next, share, playback, equalizer, surround, quick play, cancel
  struct Case {
    const char* name;
    int64_t source;
    // One flag per row, in the order of the line above the struct. {0, 0, 1, ...} thus means
    // favourite and playlist are greyed while up next can be tapped.
    std::vector<bool> enabled;
  } cases[] = {
      {"imported", DeviceTypeDocument, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"Music folder", DeviceTypeiTunes, {0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"media server", DeviceTypeNAS, {0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"external storage", DeviceTypeStorage, {0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"Wi-Fi storage", DeviceTypeWirelessStorage, {0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"Spotify", DeviceTypeSpotify, {0, 0, 0, 1, 1, 0, 0, 1, 1}},
      {"Apple Music", DeviceTypeAppleMusic, {0, 0, 0, 1, 1, 0, 0, 1, 1}},
  };
  // One list serves every source in the table, because a row that does not apply is disabled and
  // not left out. Dropping a row for one source would shift the rows after it and fail here.
  const std::vector<std::string> order = {
      "IDS_LBL_ADD_FAVORITE",    "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", "IDS_LBL_NEXTPLAY_MUSIC",
      "IDS_LBL_SHARE_MUSIC",     "IDS_LBL_SETTING_PLAYSETTING",         "IDS_LBL_EQUALIZER_SETTING",
      "IDS_LBL_SURROUND_SETTING", "IDS_LBL_MENU_QUICK_PLAY_SETTING",    "IDS_BTN_CANCEL"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument says whether the song is already a favourite. With false, the first key
    // is the "add" one that the order list starts with.
    const auto entries = settingMenuEntries(c.source, false);
    EXPECT_EQ(keys(entries), order);
    EXPECT_EQ(enabled(entries), c.enabled);
    // A favourite reads "remove" except on a streaming item, which always reads "add".
    const std::string fav = settingMenuEntries(c.source, true).front().titleKey;
    // The title is decided apart from the enabled flag: a media server's song marked as favourite
    // reads "remove" although its row is greyed in the table above.
    EXPECT_EQ(fav, isStreamingSource(c.source) ? "IDS_LBL_ADD_FAVORITE" : "IDS_LBL_DELETE_FAVORITE");
  }
}

TEST(NowPlayingMenus, SettingMenuActionsFollowTheirTitles) {
  // The same order as the title keys in the test above. Position is what ties a title to its
  // action: index 4 is IDS_LBL_SETTING_PLAYSETTING there and PlaybackSetting here, so a row moved
  // in the menu has to move in both lists.
  const std::vector<MenuAction> actions = {MenuAction::Favorite,        MenuAction::AddToPlaylist,
                                           MenuAction::UpNext,          MenuAction::Share,
                                           MenuAction::PlaybackSetting, MenuAction::EqualizerSetting,
                                           MenuAction::SurroundSetting, MenuAction::QuickPlaySetting,
                                           MenuAction::Cancel};
  std::vector<MenuAction> got;
  for (const MenuEntry& e : settingMenuEntries(DeviceTypeDocument, false)) got.push_back(e.action);
  EXPECT_EQ(got, actions);
}

TEST(NowPlayingMenus, EditMenuIsShortAndMarksImportedSongsOnly) {
  for (bool favorite : {false, true}) {
    const auto entries = editMenuEntries(DeviceTypeDocument, favorite);
    EXPECT_EQ(keys(entries), (std::vector<std::string>{favorite ? "IDS_LBL_DELETE_FAVORITE" : "IDS_LBL_ADD_FAVORITE",
                                                       "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", "IDS_LBL_NEXTPLAY_MUSIC",
                                                       "IDS_BTN_CANCEL"}));
    // The parentheses matter: they build four elements that are true, one per row. Braces would be
    // read as a list of two elements.
    EXPECT_EQ(enabled(entries), std::vector<bool>(4, true));
  }
  // A Music-folder song's mark would be stored nowhere and listed nowhere.
  for (int64_t source : {int64_t(DeviceTypeiTunes), int64_t(DeviceTypeNAS), int64_t(DeviceTypeStorage)}) {
    SCOPED_TRACE(source);
    // Only the first two rows, favourite and playlist, are greyed; up next and cancel stay usable.
    EXPECT_EQ(enabled(editMenuEntries(source, false)), (std::vector<bool>{false, false, true, true}));
  }
}

TEST(QuickPlayButton, StateTable) {
  struct Case {
    bool enabled;
    int64_t type;
    // The last flag is whether the setting behind the button is on. It reaches the expected state
    // only while the button is usable: type 0 with it on gives {1.0, true} for a local song but
    // {0.5, false} for a streaming one.
    bool streaming, on;
    // Opacity, then selected. Both opacities, 0.5 and 1.0, are exact in binary floating point, so
    // comparing them with == is sound.
    QuickPlayButtonState state;
  } cases[] = {
      {false, 0, false, true, {0.5, false}},   // switched off: faded, never selected
      {false, 7, false, true, {0.5, false}},
      {false, 7, true, true, {0.5, false}},
      {true, 6, true, false, {1.0, false}},    // playback settings serve streaming too
      {true, 7, true, true, {1.0, true}},
      {true, 8, true, false, {1.0, false}},
      {true, 9, true, true, {1.0, true}},
      {true, 11, true, true, {1.0, true}},     // beyond the known types
      {true, 0, true, true, {0.5, false}},     // equalizer on a streaming item
      {true, 4, true, true, {0.5, false}},
      {true, 5, true, false, {0.5, false}},
      {true, 10, true, false, {0.5, false}},
      {true, 0, false, true, {1.0, true}},
      {true, 0, false, false, {1.0, false}},
      {true, 4, false, true, {1.0, true}},
      {true, 10, false, false, {1.0, false}},
  };
  for (const Case& c : cases) {
    // The trace takes one streamable value, so the fields are joined in a Message to tell the rows
    // apart when one fails.
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " type " << c.type << " streaming " << c.streaming);
    EXPECT_EQ(quickPlayButtonState(c.enabled, c.type, c.streaming, c.on), c.state);
  }
}

TEST(QuickPlayButton, ActionTable) {
  using S = QuickPlayStep;
  struct Case {
    int64_t type;
    // The expected decision for the same type on a local song and on a streaming one. The second
    // value in a decision picks the equalizer page: 0 for preset, 1 for graphic, 2 for spline.
    // Rows that leave it out expect its default, since whole decisions are compared.
    QuickPlayDecision local, streaming;
  } cases[] = {
      {OvQuickPlayTypeEQSW, {S::Toggle}, {S::Nothing}},
      {OvQuickPlayTypeShowPresetEQ, {S::ShowEqualizer, 0}, {S::Nothing}},
      {OvQuickPlayTypeShowGraphicEQ, {S::ShowEqualizer, 1}, {S::Nothing}},
      {OvQuickPlayTypeSplineEQ, {S::ShowEqualizer, 2}, {S::Nothing}},
      {OvQuickPlayTypeSurroundSW, {S::Toggle}, {S::Nothing}},
      {OvQuickPlayTypeShowSurroundSetting, {S::ShowSurroundSetting}, {S::Nothing}},
      {OvQuickPlayTypeShowPlaySetting, {S::ShowPlaybackSetting}, {S::ShowPlaybackSetting}},
      {OvQuickPlayTypeUpSamplingSW, {S::Toggle}, {S::Toggle}},
      {OvQuickPlayTypeIntegerMultipleSW, {S::Toggle}, {S::Toggle}},
      {OvQuickPlayTypeDoPSW, {S::Toggle}, {S::Toggle}},
      {OvQuickPlayTypeShowNextMusicList, {S::ShowNextMusicList}, {S::Nothing}},
      {11, {S::Nothing}, {S::Nothing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The arguments are the quick-play switch, the type and whether the item is streaming; only
    // the last differs between these two calls.
    EXPECT_EQ(quickPlayDecision(true, c.type, false), c.local);
    EXPECT_EQ(quickPlayDecision(true, c.type, true), c.streaming);
    // Switched off, any tap opens the quick-play settings.
    EXPECT_EQ(quickPlayDecision(false, c.type, false).step, S::ShowQuickPlaySetting);
    // The switch is looked at before type and source, so this holds even for type 11 and for the
    // rows that expect Nothing. Only the step is compared here.
    EXPECT_EQ(quickPlayDecision(false, c.type, true).step, S::ShowQuickPlaySetting);
  }
}

TEST(QuickPlayButton, DoPNoticeOnlyWhenSwitchedOn) {
  EXPECT_TRUE(quickPlayShowsDoPNotice(OvQuickPlayTypeDoPSW, true));
  EXPECT_FALSE(quickPlayShowsDoPNotice(OvQuickPlayTypeDoPSW, false));
  // The second argument stays true, so the type alone can account for the false result; with false
  // even the DoP switch gives no notice.
  for (int64_t type : {0, 4, 7, 8})
    EXPECT_FALSE(quickPlayShowsDoPNotice(type, true)) << type;
}
