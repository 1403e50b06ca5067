// What the now-playing screen reads besides the play controller: the output device, the DAC
// model table, the network renderer behind a UDN and the storage type of a URL. The live
// implementation asks the process's device tracker, renderer list and file facade; tests and
// the screenshot tool install their own.
#pragma once

#include <optional>
#include <string>

#include "engine/output/OvDeviceInfo.h"

class MusicPlayManager;
namespace platform {
class Url;
}

namespace nowplaying {

struct OutputDevice {
  std::string deviceName;
  std::string deviceDacName;
  int deviceType = OvDeviceTypeNone;
  bool isBrevantDAC = false;
  // The desktop's sound server (PipeWire, PulseAudio) is the route: deviceName is its own name.
  bool soundServer = false;
};

struct RendererInfo {
  bool isBrevantDAC = false;
  std::string brevantName;   // the maker's DAC name without the maker's prefix
  std::string friendlyName;
};

class NowPlayingEnvironment {
 public:
  virtual ~NowPlayingEnvironment() = default;
  static NowPlayingEnvironment& current();
  // Not owned; nullptr restores the live one.
  static void install(NowPlayingEnvironment* environment);

  virtual OutputDevice outputDevice();
  // The engine plays to no sound card: the music goes on, unheard.
  virtual bool playsWithoutSoundCard();
  // The second model name of the DAC model that `deviceName` names; none when no model does.
  virtual std::optional<std::string> dacModelName2(const std::string& deviceName);
  virtual std::optional<RendererInfo> renderer(const std::string& udn);
  // 0 Documents, 1 external storage, 2 Wi-Fi storage.
  virtual int storageType(const platform::Url& url);
};

// Whether the screens say that the music plays unheard: no sound card behind this computer's
// output, and the music is neither on a network renderer nor a streaming app's.
bool showsNoSoundCard(MusicPlayManager& manager);

}  // namespace nowplaying
