// Hands the shell the library tab's screens: the category list, the tab editor, the album
// lists and the two album screens.
#pragma once

namespace screens {

void registerLibraryScreens();

}  // namespace screens
