// Shows the DAC-connect dialogs over the window: on every device change the output device
// manager announces, and once at start-up when the root screen asks. Which dialog (if any)
// follows chooseConnectDialog; the model record comes from the DAC model table by the device's
// name (a USB DAC's product name). At most one dialog of each kind is open: a new device closes
// the open ones first. What follows a dialog (the firmware alert, the end of the splash) and
// the root screen's own dialogs go through hooks; without them the splash ends by itself and
// nothing else runs.
#pragma once

#include <QPointer>
#include <functional>

#include "platform/NotificationCenter.h"
#include "settings/dac/ConnectDialogRule.h"
#include "settings/ui/dac/ConnectDACDialogViews.h"

class OvAudioDeviceManager;

namespace settingsui {

class DACConnectDialogs {
 public:
  struct Hooks {
    std::function<void()> runFirmwareAlert;    // the maker's firmware check
    std::function<void()> endSplash;           // default: the window's splash finishes
    std::function<void()> showStartUpGeneral;  // the root screen's start-up dialog
    std::function<void()> showNetworkDevice;   // the root screen's network-playback notice
  };

  // Reads the device from `devices` (the shared manager when null).
  explicit DACConnectDialogs(OvAudioDeviceManager* devices = nullptr, Hooks hooks = {});
  ~DACConnectDialogs();

  // The program's one presenter; the settings registration starts its observation.
  static DACConnectDialogs& shared();
  void observeDeviceChanges();
  // Another device manager (null: the shared one) and other hooks, for tests and tools.
  void setDeviceManager(OvAudioDeviceManager* devices) { devices_ = devices; }
  // The device manager the dialogs read (null: the shared one).
  OvAudioDeviceManager* deviceManager() const { return devices_; }
  void setHooks(Hooks hooks);

  // What the current device and preferences call for.
  ConnectDialogContext context(ConnectDialogTrigger trigger, const std::string& deviceName,
                               int64_t deviceType) const;
  // The start-up check, once the splash's wait ended; answers what it decided.
  ConnectDialogDecision showStartUpDialog();
  // A device change: the name and type of the notification's user information.
  ConnectDialogDecision deviceDidChange(const std::string& deviceName, int64_t deviceType);

  ConnectBrevantDACDialogView* brevantDialog() const { return brevant_; }
  ConnectLightningDACDialogView* lightningDialog() const { return lightning_; }
  ConnectOtherDACDialogView* otherDialog() const { return other_; }

 private:
  void show(const ConnectDialogDecision& decision, const std::string& deviceName);
  void closeOpenDialogs();
  void followUp(ConnectDialogFollowUp what);

  OvAudioDeviceManager* devices_;
  Hooks hooks_;
  platform::ObserverToken observer_;
  bool observing_ = false;
  QPointer<ConnectBrevantDACDialogView> brevant_;
  QPointer<ConnectLightningDACDialogView> lightning_;
  QPointer<ConnectOtherDACDialogView> other_;
};

}  // namespace settingsui
