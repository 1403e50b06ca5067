// The firmware alert at start-up: with a "VX-C58" or "VX-K84" on the output, the model's version
// file is read from the firmware server and, when it names another version than the device's,
// an alert tells the user that new firmware is out. Nothing is shown when the server is not
// configured or does not answer. Returns at once; the alert follows the answer.
#pragma once

class OvAudioDeviceManager;

namespace settingsui {

// Reads the device from `devices` (the shared manager when null). Answers whether it asked.
bool runFirmwareStartUpAlert(OvAudioDeviceManager* devices = nullptr);

}  // namespace settingsui
