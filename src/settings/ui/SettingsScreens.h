// Hands the shell the settings screens built here: the content screens of their screen types
// (surround presets, the equaliser and surround switches, the maximum output rate, the playback
// and library settings) and the equaliser screen the player panel opens, and starts greeting
// DACs as they are plugged in. The program and the screenshot tool call it once.
#pragma once

namespace settingsui {

void registerSettingsScreens();

}  // namespace settingsui
