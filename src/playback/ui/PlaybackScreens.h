// Hands the shell the playback layer's screens: the media-server list and a server's container
// list (screen types 29 and 30), and, until the external-storage tab has its own screen, that
// tab's stand-in with a way to the media servers. The program and the screenshot tool call it
// once.
#pragma once

namespace playbackui {

void registerPlaybackScreens();

}  // namespace playbackui
