// A play controller over the real engine whose output device is an ALSA PCM of the test's
// (see PcmPipeDevice) offering the given rates: no network renderer, no presets, a seeded
// shuffle. For suites that link the playback and engine targets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"

namespace testsupport {

inline std::unique_ptr<MusicPlayManager> engineDeviceController(const std::string& pcmName,
                                                                 std::vector<uint32_t> deviceRates) {
  OvAudioPlayer::DeviceRoute route;
  route.pcmName = pcmName;
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(
      std::make_unique<OvAudioPlayer>([rates = std::move(deviceRates)] { return rates; }, route));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<controltest::NullPresets>();
  environment.random = controltest::seededRandom(1);
  environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
  environment.renderers.research = [] {};
  return std::make_unique<MusicPlayManager>(std::move(environment));
}

}  // namespace testsupport
