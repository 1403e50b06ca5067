// Registers the store screens with the screen-type factory (the demo songs, the sign-in forms,
// the purchase lists, the period choices and the albums) and the import settings dialog with
// the home screen's services.
#pragma once

namespace storesui {

void registerStoreScreens();

}  // namespace storesui
