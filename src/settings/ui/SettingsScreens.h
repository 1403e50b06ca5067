// Hands the shell the settings screens built here: the content screens of their screen types
// (surround presets, the equaliser and surround switches, the maximum output rate) and the
// equaliser screen the player panel opens. The program and the screenshot tool call it once.
#pragma once

namespace settingsui {

void registerSettingsScreens();

}  // namespace settingsui
