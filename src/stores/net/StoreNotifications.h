// Notifications the store clients post for the shell and its screens. No user info.
#pragma once

// A store's sign-in screen closed.
inline constexpr const char* MoraSigninDidCloseNotification = "MoraSigninDidCloseNotification";
inline constexpr const char* EOrvaloSigninDidCloseNotification = "EOrvaloSigninDidCloseNotification";
inline constexpr const char* OtotoySigninDidCloseNotification = "OtotoySigninDidCloseNotification";
// The e-orvalo device-status check found no token, or the store rejected it ("InvalidToken"); the
// stored session is already cleared.
inline constexpr const char* EOrvaloSigninNotification = "EOrvaloSigninNotification";
