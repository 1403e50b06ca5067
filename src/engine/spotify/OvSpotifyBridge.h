// The engine's way to the playback SDK path: each operation on a streaming source (set-up and
// close, play, stop, seek, position, duration, format, looping, restart, next track, callbacks)
// goes to OvSpotifyManager. Set-up and close failures throw, carrying the SDK's description.
#pragma once

#include <cstdint>
#include <string>

#include "engine/spotify/OvSpotifyCallback.h"

class OvSpotifyManager;

class OvSpotifyBridge {
 public:
  using OutputBusCallback = decltype(CallbackStruct::callbackOutputBus);
  using InitializedCallback = decltype(CallbackStruct::callbackInitialized);

  // The shared manager unless one is given (not owned).
  explicit OvSpotifyBridge(OvSpotifyManager* manager = nullptr);
  OvSpotifyBridge(const OvSpotifyBridge&) = delete;
  OvSpotifyBridge& operator=(const OvSpotifyBridge&) = delete;

  // With a token: set-up; without one: close. Throws std::runtime_error on failure.
  void setup(const char* clientId, const char* token, OutputBusCallback outputBus, InitializedCallback initialized,
             void* param);
  void play();
  void stop();
  void setNextDataSource(const std::string& absoluteUrl);
  uint64_t getDuration();
  uint64_t getSeekPosition();
  void seekTo(uint64_t ms);
  bool restart();
  bool getLooping();
  void setLooping(bool looping);
  uint32_t getSampleRate();
  uint32_t getChannels();
  uint32_t getBitCount();

  void addCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param);
  void addCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param);
  void addCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc f, void* param);
  void addCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc f, void* param);
  void addCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc f, void* param);
  void addCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc f, void* param);
  void removeCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param);
  void removeCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param);
  void removeCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc f, void* param);
  void removeCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc f, void* param);
  void removeCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc f, void* param);
  void removeCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc f, void* param);

 private:
  OvSpotifyManager* manager_;
};
