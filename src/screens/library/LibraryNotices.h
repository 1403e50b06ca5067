// What the library screens tell the user about the library itself: a database that another
// program holds (reads and changes fail until it lets go) is told in an alert.
#pragma once

namespace screens {

inline constexpr const char* kLibraryLockedMessageKey = "IDS_MSG_LIBRARY_LOCKED";

// Starts telling; calling it again changes nothing.
void observeLibraryNotices();

}  // namespace screens
