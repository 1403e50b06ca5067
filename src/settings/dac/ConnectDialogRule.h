// Which DAC-connect dialog greets an output device, at start-up (once the splash's wait ends)
// and on a device change: the maker's DAC with its model record, the maker's headphone-port
// DAC, any other USB DAC, the general start-up dialog or the network-playback notice, and what
// runs once it closes. Pure: the caller gathers the device and the preferences and shows the
// answer.
#pragma once

#include <cstdint>
#include <string>

enum class ConnectDialogTrigger { StartUp, DeviceChange };

enum class ConnectDialogKind {
  None,
  Brevant,        // the maker's DAC with a model record: its data sheet
  Lightning,      // the maker's DAC on the headphone port
  Other,          // any other DAC
  StartUpGeneral, // the start-up dialog of the root screen
  NetworkDevice,  // the network-playback notice of the root screen
};

// What runs after the dialog's start button closed it.
enum class ConnectDialogFollowUp { None, FirmwareAlert, EndSplash };

struct ConnectDialogContext {
  ConnectDialogTrigger trigger = ConnectDialogTrigger::DeviceChange;
  int64_t deviceType = 0;  // OvDeviceType: 2 headphones, 3 AirPlay, 4 USB audio, 5 Bluetooth
  std::string deviceName;
  bool brevantDAC = false;
  bool hasDACInfo = false;  // the device name has a row in the DAC model table
  bool connectDeviceStartUpOn = true;
  bool connectDeviceConfirmOn = true;
  bool connectNetworkDeviceOn = false;
  bool earphoneBusy = false;       // the earphone library is updating firmware
  bool brevantDialogOpen = false;  // a maker's DAC dialog already shows
  bool splashWaiting = false;      // the splash shows and has not begun to finish
};

struct ConnectDialogDecision {
  ConnectDialogKind dialog = ConnectDialogKind::None;
  // Open start-up and connect dialogs close (without animation) before anything else.
  bool closeOpenDialogs = false;
  // No dialog: the firmware alert runs at once.
  bool runFirmwareAlert = false;
  const char* titleKey = nullptr;
  const char* buttonKey = nullptr;
  bool startUp = false;
  ConnectDialogFollowUp afterClose = ConnectDialogFollowUp::None;
};

// The name the headphone-port DAC reports.
inline constexpr const char* kLightningDeviceName = "Lightning";

ConnectDialogDecision chooseConnectDialog(const ConnectDialogContext& context);
