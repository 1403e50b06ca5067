// The firmware check of the root screen: with a "VX-C58" or "VX-K84" on the output, the model's
// version file is read from the firmware server and, when its "displayVersion" is not the
// device's revision (or is missing), a notice tells the user that new firmware is out. Nothing
// is shown when the server is not configured or does not answer. Returns at once; the notice
// follows the answer. While the notice shows, a further check does nothing.
#pragma once

#include <functional>

class OvAudioDeviceManager;

namespace settingsui {

// Reads the device from `devices` (the shared manager when null). `ended` runs once the check
// is over: at once when there is nothing to ask, on the answer when it needs no notice, when the
// notice is closed otherwise; never for a check made while the notice shows. Answers whether it
// asked the server.
bool runFirmwareStartUpAlert(OvAudioDeviceManager* devices = nullptr, std::function<void()> ended = {});

}  // namespace settingsui
