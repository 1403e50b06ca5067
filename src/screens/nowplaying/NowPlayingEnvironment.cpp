/*
 * Answers the now-playing screens' questions about output device, DAC model, renderer and storage
 * by asking the process-wide managers on each call, caching nothing. Callers reach it through
 * current(), which prefers an installed replacement to the live object; showsNoSoundCard goes the
 * same way, so a replacement decides that too.
 */
#include "screens/nowplaying/NowPlayingEnvironment.h"

#include "engine/output/OvAudioDeviceManager.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/AudioSession.h"
#include "playback/upnp/OVUtilityDevice.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "platform/Url.h"
#include "settings/dac/DACInfo.h"
#include "storage/facade/OvFileManager.h"

namespace nowplaying {

namespace {

// Returns a reference to the pointer itself, so that install can write through it and current can
// read it.
NowPlayingEnvironment*& installed() {
  static NowPlayingEnvironment* environment = nullptr;
  return environment;
}

}  // namespace

NowPlayingEnvironment& NowPlayingEnvironment::current() {
  static NowPlayingEnvironment live;
  return installed() ? *installed() : live;
}

// The pointer is only borrowed: a replacement must stay alive until another one, or nullptr, is
// installed.
void NowPlayingEnvironment::install(NowPlayingEnvironment* environment) { installed() = environment; }

OutputDevice NowPlayingEnvironment::outputDevice() {
  OvAudioDeviceManager& devices = OvAudioDeviceManager::sharedManager();
  const auto outputs = platform::AudioSession::shared().currentRouteOutputs();
  // Only the route's first output counts. The empty test has to come first, as front() on an empty
  // list is undefined.
  const bool soundServer = !outputs.empty() && outputs.front().type == platform::AudioPortType::SoundServer;
  return {devices.deviceName(), devices.deviceDacName(), devices.deviceType(), devices.isBrevantDAC(), soundServer};
}

bool NowPlayingEnvironment::playsWithoutSoundCard() {
  // The engine says it when its output opens; a device found since then ends it.
  return OvAudioPlayerEngine::hasPlayedWithoutSoundCard() &&
         OvAudioDeviceManager::sharedManager().deviceType() == OvDeviceTypeNone;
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

bool showsNoSoundCard(MusicPlayManager& manager) {
  // The environment is asked last, and only for music that this computer itself plays.
  return manager.playOutputMode() != MusicPlayOutputModeRenderer && !manager.isStreamingPlay() &&
         NowPlayingEnvironment::current().playsWithoutSoundCard();
}

}  // namespace nowplaying
