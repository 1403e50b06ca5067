// The use of network devices (UPnP media servers and renderers) as the settings rows switch it:
// the stored preference (on until the user switches it off) and the discovery, which starts or
// stops with it; and the network device dialog, which only opens while the setting is on. The
// network settings page and the combined settings list share these two rows.
#pragma once

namespace settingsui::networkdevice {

bool isOn();
// Stores the setting at once and starts or stops the discovery of the installed device lists.
void setOn(bool on);
// Opens the network device dialog while the setting is on; whether it opened.
bool showUpdateDialog();

}  // namespace settingsui::networkdevice
