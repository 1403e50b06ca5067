#include "screens/nowplaying/NowPlayingEnvironment.h"

#include "engine/output/OvAudioDeviceManager.h"
#include "playback/upnp/OVUtilityDevice.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "platform/Url.h"
#include "settings/dac/DACInfo.h"
#include "storage/facade/OvFileManager.h"

namespace nowplaying {

namespace {

NowPlayingEnvironment*& installed() {
  static NowPlayingEnvironment* environment = nullptr;
  return environment;
}

}  // namespace

NowPlayingEnvironment& NowPlayingEnvironment::current() {
  static NowPlayingEnvironment live;
  return installed() ? *installed() : live;
}

void NowPlayingEnvironment::install(NowPlayingEnvironment* environment) { installed() = environment; }

OutputDevice NowPlayingEnvironment::outputDevice() {
  OvAudioDeviceManager& devices = OvAudioDeviceManager::sharedManager();
  return {devices.deviceName(), devices.deviceDacName(), devices.deviceType(), devices.isBrevantDAC()};
}

std::optional<std::string> NowPlayingEnvironment::dacModelName2(const std::string& deviceName) {
  const std::unique_ptr<DACInfo> info = DACInfo::DACInfoWithModelName(deviceName);
  if (!info) return std::nullopt;
  return info->modelName2();
}

std::optional<RendererInfo> NowPlayingEnvironment::renderer(const std::string& udn) {
  auto device = UPnPAVTransportManager::sharedManager().deviceOfUdn(udn);
  if (!device) return std::nullopt;
  return RendererInfo{OVUtility::isBrevantDLNADACDevice(*device), OVUtility::nameOfBrevantDLNADACDevice(*device),
                      device->friendlyName()};
}

int NowPlayingEnvironment::storageType(const platform::Url& url) {
  return int(OvFileManager::defaultManager().storageTypeForURL(url));
}

}  // namespace nowplaying
