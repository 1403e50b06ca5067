/*
 * Ties the stored preference to the device manager; nothing is cached here, so isOn reads the
 * preference on each call.
 */
#include "settings/ui/network/NetworkDeviceSetting.h"

#include "library/prefs/PreferenceManager.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/upnp/UPnPDeviceManager.h"

namespace settingsui::networkdevice {

bool isOn() { return PreferenceManager::sharedManager().connectNetworkDevice(); }

void setOn(bool on) {
  PreferenceManager::sharedManager().setConnectNetworkDevice(on);
  // With no manager installed, only the preference changes.
  if (UPnPDeviceManager* manager = playbackui::networkDevices().deviceManager) manager->setEnabled(on);
}

bool showUpdateDialog() {
  if (!isOn()) return false;
  return playbackui::NetworkDeviceUpdateDialogView::show() != nullptr;
}

}  // namespace settingsui::networkdevice
