// The words the frame and the screens share besides the screen types: selection modes, the
// indicator modes of the navigation title, and the user-defaults keys and notifications through
// which the tabs and the library-source selectors keep each other informed.
#pragma once

#include <cstdint>
#include <optional>

// Selection mode of the tab container and of every container opened from it.
enum VCMode : int64_t {
  VCModeNormal = 0,
  VCModeAddSong = 1,        // choosing songs for a playlist
  VCModeAlarmSong = 2,      // choosing the alarm song
  VCModeQuickLocation = 3,  // recording a quick-function location
};

// What the navigation title's indicator row shows.
enum NaviTitleMode : int64_t {
  NaviTitleModeOutput = 0,
  NaviTitleModeSetting = 1,
  NaviTitleModeNone = 2,
  NaviTitleModeMora = 3,
  NaviTitleModeEOrvalo = 4,
  NaviTitleModeOtotoy = 5,
  NaviTitleModeSpotify = 6,
  NaviTitleModeAppleMusic = 7,
};

// The current bottom tab (a TabType), written when the user picks a tab.
inline constexpr const char* kSelectedTabTypeKey = "SelectedTabType";
// The library source last chosen on each bottom tab, indexed by tab type.
inline constexpr const char* kHomeSelectedDeviceTypeKey = "HomeSelectedDeviceType";
inline constexpr const char* kLibrarySelectedDeviceTypeKey = "LibrarySelectedDeviceType";
inline constexpr const char* kExternalStorageSelectedDeviceTypeKey = "ExternalStorageSelectedDeviceType";
// The key of a tab type 0-2; none for any other value.
inline const char* selectedDeviceTypeKeyOfTabType(int64_t tabType) {
  switch (tabType) {
    case 0: return kHomeSelectedDeviceTypeKey;
    case 1: return kLibrarySelectedDeviceTypeKey;
    case 2: return kExternalStorageSelectedDeviceTypeKey;
    default: return nullptr;
  }
}

// Whether a tab may keep `deviceType` as its source: a library source, never a media server
// (its list opens over the tabs) and never the "no source" of screens outside the library.
inline bool isTabLibrarySource(int64_t deviceType) { return deviceType >= 0 && deviceType <= 6 && deviceType != 2; }

// Posted by a library-source selector (sender the selector) and by the tab container.
inline constexpr const char* DeviceTabDidSelectDeviceTypeNotification = "DeviceTabDidSelectDeviceTypeNotification";
inline constexpr const char* DeviceTabSelectDeviceTypeUserInfoKey = "DeviceTabSelectDeviceTypeUserInfoKey";
// Posted by the tab container: the library source every live list shows now.
inline constexpr const char* upperTabChanged = "upperTabChanged";
// Posted by the tab container when a bottom tab is picked; userInfo the TabType.
inline constexpr const char* BottomTabChanged = "BottomTabChanged";
inline constexpr const char* ChangeTabUserInfoKey = "ChangeTabUserInfoKey";
