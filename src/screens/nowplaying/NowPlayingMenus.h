// What the now-playing screen's menus offer and what its quick-play button shows and does,
// as plain tables of the song's library source and the quick-play state: the screen only
// carries out the entry or step chosen here.
#pragma once

#include <cstdint>
#include <vector>

namespace nowplaying {

enum class MenuAction {
  Favorite,
  AddToPlaylist,
  UpNext,
  Share,
  PlaybackSetting,
  EqualizerSetting,
  SurroundSetting,
  QuickPlaySetting,
  Cancel,
};

struct MenuEntry {
  const char* titleKey;
  bool enabled;
  MenuAction action;
};

// Spotify and Apple Music items play through services that take no local setting.
bool isStreamingSource(int64_t deviceType);

// The settings button's menu for an item of `deviceType` (-1 when nothing is selected). The
// story share has no desktop counterpart and is not offered.
std::vector<MenuEntry> settingMenuEntries(int64_t deviceType, bool isFavorite);
// The shorter edit menu: favourite, add to playlist, up next, cancel; all enabled.
std::vector<MenuEntry> editMenuEntries(int64_t deviceType, bool isFavorite);

struct QuickPlayButtonState {
  double alpha;
  bool selected;
  bool operator==(const QuickPlayButtonState&) const = default;
};
// `isOn`: whether the current type's setting is on.
QuickPlayButtonState quickPlayButtonState(bool enabled, int64_t type, bool streaming, bool isOn);

enum class QuickPlayStep {
  ShowQuickPlaySetting,
  Toggle,
  ShowEqualizer,  // with QuickPlayDecision::equalizerType
  ShowSurroundSetting,
  ShowPlaybackSetting,
  ShowNextMusicList,
  Nothing,
};

struct QuickPlayDecision {
  QuickPlayStep step;
  int64_t equalizerType = -1;  // 0 presets, 1 graphic editor, 2 spline editor
  bool operator==(const QuickPlayDecision&) const = default;
};
// What a tap on the quick-play button does.
QuickPlayDecision quickPlayDecision(bool enabled, int64_t type, bool streaming);
// The DoP caution follows a DoP toggle that left DoP on, never one that switched it off.
bool quickPlayShowsDoPNotice(int64_t type, bool dopOnAfterToggle);

}  // namespace nowplaying
