// The engine's link to a streaming service's playback SDK. No such SDK exists on this platform:
// setup fails with the bridge's error, nothing plays, and every query answers zero. The engine keeps
// the calls so a service added later slots in behind the same interface.
#pragma once

#include <cstdint>
#include <string>

class OvSpotifyBridge {
 public:
  using OutputBusCallback = void (*)(void* context);
  using InitializedCallback = void (*)(void* context);
  using UrlCallback = void (*)(void* context, const std::string& absoluteUrl);
  using IntCallback = void (*)(void* context, int value);
  using VoidCallback = void (*)(void* context);
  using PositionCallback = void (*)(void* context, uint32_t ms);
  using RateCallback = void (*)(void* context, uint32_t rateHz);

  OvSpotifyBridge() = default;
  OvSpotifyBridge(const OvSpotifyBridge&) = delete;
  OvSpotifyBridge& operator=(const OvSpotifyBridge&) = delete;
  virtual ~OvSpotifyBridge() = default;

  // Throws std::runtime_error("Spotify setup error.") while no SDK is available.
  virtual void setup(const char* clientId, const char* token, OutputBusCallback outputBus,
                     InitializedCallback initialized, void* context);
  virtual void play() {}
  virtual void stop() {}
  virtual void setNextDataSource(const std::string& absoluteUrl) {}
  virtual uint32_t getDuration() { return 0; }
  virtual uint32_t getSeekPosition() { return 0; }
  virtual void seekTo(uint32_t ms) {}
  virtual bool getLooping() { return false; }
  virtual void setLooping(bool looping) {}
  virtual uint32_t getSampleRate() { return 0; }
  virtual uint32_t getChannels() { return 0; }
  virtual uint32_t getBitCount() { return 0; }
  virtual void restart() { ++restarts_; }
  uint32_t restartCount() const { return restarts_; }

  void addCallbackWillChangePlayMusic(UrlCallback f, void* c) { willChange_ = {f, c}; }
  void addCallbackChangePlayMusic(UrlCallback f, void* c) { didChange_ = {f, c}; }
  void addCallbackChangePlayState(IntCallback f, void* c) { playState_ = {f, c}; }
  void addCallbackChangeFinishPlaying(VoidCallback f, void* c) { finish_ = {f, c}; }
  void addCallbackChangeSeekPosition(PositionCallback f, void* c) { seekPosition_ = {f, c}; }
  void addCallbackChangeOutputSamplingrate(RateCallback f, void* c) { outputRate_ = {f, c}; }

 private:
  template <typename F>
  struct Registered {
    F function = nullptr;
    void* context = nullptr;
  };
  Registered<UrlCallback> willChange_, didChange_;
  Registered<IntCallback> playState_;
  Registered<VoidCallback> finish_;
  Registered<PositionCallback> seekPosition_;
  Registered<RateCallback> outputRate_;
  uint32_t restarts_ = 0;
};
