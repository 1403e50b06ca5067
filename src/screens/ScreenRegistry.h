// Hands the shell the screens built in this layer: the content makers of their screen types
// and the search overlay's results view. The program and the screenshot tool call it once.
#pragma once

namespace screens {

void registerScreens();

}  // namespace screens
