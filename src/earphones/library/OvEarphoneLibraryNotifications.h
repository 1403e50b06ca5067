// The earphone libraries' notifications, posted on the default centre by the old-type library.
#pragma once

inline constexpr const char* OvEarphoneLibraryDidConnectNotification = "OvEarphoneLibraryDidConnectNotification";
inline constexpr const char* OvEarphoneLibraryDidDisconnectNotification = "OvEarphoneLibraryDidDisconnectNotification";
// An event packet arrived: the OvEarphoneData under OvEarphoneLibraryDataReceivedDataKey in the
// user objects.
inline constexpr const char* OvOldEarphoneLibraryDataReceivedNotification =
    "OvOldEarphoneLibraryDataReceivedNotification";
// Reserved for new-type events (the event as an integer under the same key); nothing posts it.
inline constexpr const char* OvNewEarphoneLibraryDataReceivedNotification =
    "OvNewEarphoneLibraryDataReceivedNotification";
inline constexpr const char* OvEarphoneLibraryDataReceivedDataKey = "OvEarphoneLibraryDataReceivedDataKey";
