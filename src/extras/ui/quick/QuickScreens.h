// Registers the quick-function screens with the screen-type factory: quick play (90), the list
// (91), the settings (92) and the two choice screens (93 action, 94 repeat mode).
#pragma once

namespace quickui {

void registerQuickScreens();

}  // namespace quickui
