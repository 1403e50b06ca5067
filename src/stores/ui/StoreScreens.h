// Registers the store screens built so far with the screen-type factory: the demo songs (47).
#pragma once

namespace storesui {

void registerStoreScreens();

}  // namespace storesui
