#include "app/LiveShellServices.h"

#include "app/OutputRouteSheet.h"
#include "platform/AudioSession.h"
#include "platform/LocalizedString.h"
#include "platform/NotificationCenter.h"

#include "earphones/events/EarphoneEventManager.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "earphones/ui/EarphoneScreens.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "settings/dac/DACInfo.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/model/DocumentMediaQuery.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "shell/quick/StoredQuickFunction.h"
#include "storage/facade/OvFileManager.h"
#include "storage/facade/StorageFileManager.h"

LiveShellServices::LiveShellServices() {
  // The sound server's outputs come and go without the device changing; the route button shows
  // whether there is one to choose, as a phone's does when a wireless route appears.
  routes_ = platform::AudioSession::shared().addRouteChangeObserver([](platform::AudioSession::RouteChangeReason) {
    platform::NotificationCenter::defaultCenter().postOnMainQueue("MPVolumeViewWirelessRoutesAvailableDidChangeNotification",
                                                                  nullptr, {});
  });
}

shell::OutputIndicatorState LiveShellServices::outputIndicatorState() {
  shell::OutputIndicatorState state;
  state.rendererCount = UPnPAVTransportManager::sharedManager().numberOfDevices();
  auto& player = MusicPlayManager::sharedManager();
  state.playing = player.isPlaying();
  state.playOutputMode = player.playOutputMode();
  state.outputDeviceType = OvAudioDeviceManager::sharedManager().deviceType();
  // The sound server playing to a network sink.
  state.wirelessRouteActive = state.outputDeviceType == OvDeviceTypeAirPlay;
  // The route button shows where there is another output to choose: the desktop's counterpart
  // of a phone's wireless routes is any other output this computer has.
  state.wirelessRoutesAvailable = outputroute::rows(platform::AudioSession::shared()).size() > 1;
  return state;
}

bool LiveShellServices::songFileExists() { return DocumentMediaQuery().songFileExists(); }

bool LiveShellServices::wirelessStorageDiscovered() {
  return StorageFileManager::sharedManager()->isDiscoveredWirelessStorage();
}

size_t LiveShellServices::mediaServerCount() { return UPnPContentDirectoryManager::sharedManager().numberOfDevices(); }

std::string LiveShellServices::externalStorageDeviceName() {
  return OvFileManager::defaultManager().externalStorageDeviceName().value_or("");
}

std::string LiveShellServices::wirelessStorageDeviceName() {
  return OvFileManager::defaultManager().wirelessStorageDeviceName().value_or("");
}

void LiveShellServices::openWirelessStorageIfNeeds(std::function<void()> opened) {
  StorageFileManager::openWirelessStorageInBackground(StorageFileManager::sharedManager(),
                                                      [opened = std::move(opened)](int) {
                                                        if (opened) opened();
                                                      });
}

void LiveShellServices::startDocumentEditing() { DocumentEditManager::sharedManager().startEdittingWithDeviceStrage(); }

void LiveShellServices::accessoryDidConnect() {
  const std::unique_ptr<DACInfo> info = DACInfo::DACInfoWithModelName(OvAudioDeviceManager::sharedManager().deviceName());
  const auto model = info ? info->modelName() : std::nullopt;
  if (model && earphonesui::LiveEarphones::startsEventManagerForModel(*model)) EarphoneEventManager::sharedManager();
}

void LiveShellServices::accessoryDidDisconnect() {
  if (auto earphones = OvEarphoneLibrary::sharedLibrary()) earphones->closeSession();
}

std::string LiveShellServices::deviceModelName() {
  // A phone names itself here by its kind of device; a computer's host name is a label its owner
  // gave it (or the installer did: "vm") and tells a user nothing in a list of players.
  return platform::localizedString("IDS_LBL_STORAGESTATUS_HEADER_INTERNAL");
}

size_t LiveShellServices::quickHolderCount() { return OvQuickFunctionManager::sharedManager().holderItems().size(); }

void LiveShellServices::quickAction(size_t index) {
  const auto holders = OvQuickFunctionManager::sharedManager().holderItems();
  if (index < holders.size()) shell::postQuickFunctionAction(holders[index]);
}
