// Hands the shell the streaming screens by their view types, and the home screen and settings
// the services' sign-in. The program and the screenshot tool call it once.
#pragma once

namespace streamingui {

void registerStreamingScreens();

}  // namespace streamingui
