// Notifications of the quick functions. User info: the quick function under the key below.
#pragma once

// Makes the tab container open a quick function's stored location.
inline constexpr const char* OvQuickFunctionOpenLocationNotification = "OvQuickFunctionOpenLocationNotification";
// Posted by the quick-function buttons when one is tapped; the quick-function screens act on it.
inline constexpr const char* OvQuickFunctionActionNotification = "OvQuickFunctionActionNotification";
inline constexpr const char* OvQuickFunctionItemKey = "OvQuickFunctionItemKey";
