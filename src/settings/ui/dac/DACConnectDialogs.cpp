/*
 * Decides which greeting a DAC gets and shows it. Start-up and device changes take the same path:
 * context gathers the device, preference and screen state, chooseConnectDialog turns that into a
 * decision, and show carries it out. Dialogs opened here are remembered so that a later decision
 * can close them or see that the model dialog is still open. Work belonging to other parts, such
 * as the firmware alert, goes through the hooks, and a hook that is not set is skipped.
 */
#include "settings/ui/dac/DACConnectDialogs.h"

#include "earphones/library/OvEarphoneLibrary.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "library/prefs/PreferenceManager.h"
#include "screens/home/StartupDialogs.h"
#include "settings/dac/DACInfo.h"
#include "settings/ui/dac/ConnectDACDialogViews.h"
#include "ui/stores/Strings.h"

namespace settingsui {
namespace {

// Splash screens already finishing are left alone, so their ending is not started twice. Without a
// host window there is nothing to do.
void finishSplash() {
  if (QWidget* window = DialogBaseView::hostWindow())
    for (auto* splash : window->findChildren<screens::SplashViewController*>())
      if (!splash->isFinishing()) splash->finishSplash(true);
}

bool splashWaiting() {
  if (QWidget* window = DialogBaseView::hostWindow())
    for (auto* splash : window->findChildren<screens::SplashViewController*>())
      if (!splash->isFinishing()) return true;
  return false;
}

// A library that does not exist counts as not busy.
bool earphoneBusy() {
  auto library = OvEarphoneLibrary::sharedLibrary();
  return library && library->isProcessing();
}

}  // namespace

DACConnectDialogs::DACConnectDialogs(OvAudioDeviceManager* devices, Hooks hooks)
    : devices_(devices), hooks_(std::move(hooks)) {
  // Ending the splash has a built-in default; the other hooks may stay empty and are tested before
  // each call.
  if (!hooks_.endSplash) hooks_.endSplash = finishSplash;
}

DACConnectDialogs::~DACConnectDialogs() = default;

void DACConnectDialogs::setHooks(Hooks hooks) {
  // Replaces the whole set: a hook left empty in the new one is gone, except endSplash, which
  // falls back to the default again.
  hooks_ = std::move(hooks);
  if (!hooks_.endSplash) hooks_.endSplash = finishSplash;
}

DACConnectDialogs& DACConnectDialogs::shared() {
  // Never destroyed: its observation must not outlive the notification centre at exit.
  static DACConnectDialogs* const dialogs = new DACConnectDialogs;
  return *dialogs;
}

void DACConnectDialogs::observeDeviceChanges() {
  // A second registration would handle each device change twice, so repeated calls do nothing.
  if (observing_) return;
  observing_ = true;
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      OvAudioDeviceManagerDeviceChangeNotification, nullptr, [this](const platform::Notification& notification) {
        // A notification lacking a key is still handled, with an empty name or type 0 in place of
        // the missing value.
        const auto name = notification.userInfo.find(OvAudioDeviceManagerDeviceChangeDeviceNameKey);
        const auto type = notification.userInfo.find(OvAudioDeviceManagerDeviceChangeDeviceTypeKey);
        deviceDidChange(name != notification.userInfo.end() ? name->second.toString() : std::string(),
                        type != notification.userInfo.end() ? type->second.toInt() : 0);
      });
}

ConnectDialogContext DACConnectDialogs::context(ConnectDialogTrigger trigger, const std::string& deviceName,
                                                int64_t deviceType) const {
  // A manager given to the constructor takes precedence; otherwise the shared one is used.
  OvAudioDeviceManager& devices = devices_ ? *devices_ : OvAudioDeviceManager::sharedManager();
  const PreferenceManager& prefs = PreferenceManager::sharedManager();
  ConnectDialogContext c;
  c.trigger = trigger;
  c.deviceType = deviceType;
  c.deviceName = deviceName;
  c.brevantDAC = devices.isBrevantDAC();
  c.hasDACInfo = DACInfo::DACInfoWithModelName(deviceName) != nullptr;
  c.connectDeviceStartUpOn = prefs.connectDeviceStartUpOn();
  c.connectDeviceConfirmOn = prefs.connectDeviceConfirmOn();
  c.connectNetworkDeviceOn = prefs.connectNetworkDevice();
  c.earphoneBusy = earphoneBusy();
  // A remembered dialog that has been dismissed no longer counts as open.
  c.brevantDialogOpen = brevant_ && !brevant_->isDisimised();
  // Looked up only for device changes; at start-up this stays false even while a splash is on
  // screen.
  c.splashWaiting = trigger == ConnectDialogTrigger::DeviceChange && splashWaiting();
  return c;
}

ConnectDialogDecision DACConnectDialogs::showStartUpDialog() {
  OvAudioDeviceManager& devices = devices_ ? *devices_ : OvAudioDeviceManager::sharedManager();
  const std::string name = devices.deviceName();
  const ConnectDialogDecision decision =
      chooseConnectDialog(context(ConnectDialogTrigger::StartUp, name, devices.deviceType()));
  show(decision, name);
  return decision;
}

ConnectDialogDecision DACConnectDialogs::deviceDidChange(const std::string& deviceName, int64_t deviceType) {
  const ConnectDialogDecision decision =
      chooseConnectDialog(context(ConnectDialogTrigger::DeviceChange, deviceName, deviceType));
  show(decision, deviceName);
  return decision;
}

// Closes without animation, so the old dialogs do not linger beside the next one. Start-up dialogs
// are not remembered here and have to be searched for in the window.
void DACConnectDialogs::closeOpenDialogs() {
  if (QWidget* window = DialogBaseView::hostWindow())
    for (auto* startUp : window->findChildren<screens::StartUpDialogView*>())
      if (!startUp->isDisimised()) startUp->dismissWithAnimated(false);
  // The casts give the three pointers one common type, which the braced list needs.
  for (DialogBaseView* dialog : {static_cast<DialogBaseView*>(brevant_.data()),
                                 static_cast<DialogBaseView*>(lightning_.data()),
                                 static_cast<DialogBaseView*>(other_.data())})
    if (dialog && !dialog->isDisimised()) dialog->dismissWithAnimated(false);
  brevant_.clear();
  lightning_.clear();
  other_.clear();
}

void DACConnectDialogs::followUp(ConnectDialogFollowUp what) {
  if (what == ConnectDialogFollowUp::FirmwareAlert && hooks_.runFirmwareAlert) hooks_.runFirmwareAlert();
  if (what == ConnectDialogFollowUp::EndSplash && hooks_.endSplash) hooks_.endSplash();
}

void DACConnectDialogs::show(const ConnectDialogDecision& decision, const std::string& deviceName) {
  // Must come before the switch: run afterwards, it would dismiss the dialog just shown and forget
  // it.
  if (decision.closeOpenDialogs) closeOpenDialogs();
  if (decision.runFirmwareAlert && hooks_.runFirmwareAlert) hooks_.runFirmwareAlert();
  // Copied out because the handler runs at a later click, when the decision passed by reference
  // may be gone.
  const ConnectDialogFollowUp after = decision.afterClose;
  auto handler = [this, after](DialogBaseView&, int64_t) { followUp(after); };
  // A decision without a key gives an empty text instead of a lookup with a null pointer.
  const QString title = decision.titleKey ? ui::Strings::ids(decision.titleKey) : QString();
  const QString button = decision.buttonKey ? ui::Strings::ids(decision.buttonKey) : QString();
  switch (decision.dialog) {
    case ConnectDialogKind::Brevant:
      // The record is looked up again by name; if there is none, no dialog opens.
      if (auto info = DACInfo::DACInfoWithModelName(deviceName))
        brevant_ = ConnectBrevantDACDialogView::showWithAnimated(true, title, button, *info, decision.startUp, handler);
      break;
    case ConnectDialogKind::Lightning:
      lightning_ = ConnectLightningDACDialogView::showWithAnimated(true, title, button, decision.startUp, handler);
      break;
    case ConnectDialogKind::Other: other_ = ConnectOtherDACDialogView::showWithHandler(handler); break;
    case ConnectDialogKind::StartUpGeneral:
      // These last two kinds are shown by their hooks, so closeOpenDialogs has no remembered
      // pointer for them.
      if (hooks_.showStartUpGeneral) hooks_.showStartUpGeneral();
      break;
    case ConnectDialogKind::NetworkDevice:
      if (hooks_.showNetworkDevice) hooks_.showNetworkDevice();
      break;
    case ConnectDialogKind::None: break;
  }
}

}  // namespace settingsui
