// Hands the shell the library tab's screens: the category list, the tab editor, the album
// lists, the two album screens, the artist list and the category lists.
#pragma once

namespace screens {

void registerLibraryScreens();

}  // namespace screens
