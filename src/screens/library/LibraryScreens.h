// Hands the shell the library tab's screens: the category list, the tab editor, the album
// lists, the two album screens, the artist list and the category lists; and starts telling the
// user when the library's database is held by another program.
#pragma once

namespace screens {

void registerLibraryScreens();

}  // namespace screens
