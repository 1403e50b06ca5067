// Starting the watch companion: off unless the user turned it on (the "WatchCompanionEnabled"
// user default), since it opens a socket that every program of the user can reach.
#pragma once

inline constexpr const char* kWatchCompanionEnabledKey = "WatchCompanionEnabled";

// When the setting is on: activates the session, makes the shared responder manager answer the
// commands and starts the now-playing sender. Called once on the main thread after launch.
bool startWatchCompanionIfEnabled();
// At the program's orderly end (a closed window, SIGTERM): the session stops and its socket goes.
void stopWatchCompanion();
