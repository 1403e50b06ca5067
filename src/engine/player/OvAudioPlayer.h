// The one object through which the application plays sound: it owns an engine (through the flat
// OvAudioEngine_* interface), turns the engine's reports into delegate messages on the main queue,
// handles the end of each source (debounced, then the next source or the end of playback), routes
// streaming-service URLs to that service's player, pauses and resumes around interruptions, and
// follows output-device changes with a new list of supported rates. Its engine plays to an ALSA
// output on the current device while the device manager reports one, else to the null output
// that keeps real-time pace (a machine without a sound card plays silently; nothing fails).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/OvAudioEngineInterface.h"
#include "engine/graph/OvAudioMixer.h"
#include "engine/player/OvAudioPlayerProtocol.h"
#include "engine/graph/OvEqualizerSettings.h"
#include "engine/graph/OvSurroundSettings.h"
#include "platform/AudioDevice.h"
#include "platform/AudioSession.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

class OvAudioPlayer;
class OvAudioDeviceManager;

inline constexpr const char* OvAudioPlayerErrorDomain = "OvAudioPlayerErrorDomain";
// Reported (through audioPlayerPlaysWithoutSoundCard, in OvAudioPlayerErrorDomain) when the player
// opens its output and no sound card is there: it plays on, to the null device, and says so
// once each time it comes to that (else play would go on in silence with nobody told why).
inline constexpr long OvAudioPlayerNoSoundCardErrorCode = -100;
// The audio session's interruptions (system sleep); the user info carries the interruption type
// under the key below: 1 began, anything else ended.
inline constexpr const char* OvAudioSessionInterruptionNotification = platform::AudioSession::kInterruptionNotification;
inline constexpr const char* OvAudioSessionInterruptionTypeKey = platform::AudioSession::kInterruptionTypeKey;

class OvAudioPlayerDelegate {
 public:
  virtual ~OvAudioPlayerDelegate() = default;
  virtual void audioPlayerDidFinishPlaying(OvAudioPlayer&) {}
  virtual void audioPlayerDidFinishPlayingASong(OvAudioPlayer&) {}
  virtual void audioPlayerDidChangePlaying(OvAudioPlayer&, bool playing) {}
  virtual void audioPlayerDidChangeSeekPosition(OvAudioPlayer&, double seconds) {}
  virtual void audioPlayerWillChangeMusicURL(OvAudioPlayer&, const platform::Url&) {}
  virtual void audioPlayerDidChangedMusicURL(OvAudioPlayer&, const platform::Url&) {}
  virtual void audioPlayerDidUpdateAnalyzeData(OvAudioPlayer&, const std::vector<float>& input,
                                               const std::vector<float>& output) {}
  virtual void audioPlayerDidUpdateAnalyzeDSDData(OvAudioPlayer&, const platform::Array& data) {}
  virtual void audioPlayerDidUpdateOutputSamplingrate(OvAudioPlayer&, uint32_t rateHz) {}
  virtual void audioPlayerDidUpdateOutputMode(OvAudioPlayer&, int outputMode) {}
  virtual void audioPlayerDecodeErrorDidOccur(OvAudioPlayer&, const platform::Error&) {}
  // The output opened is the null device: playing goes on, without sound. Told, as a failure that
  // would otherwise stay silent.
  virtual void audioPlayerPlaysWithoutSoundCard(OvAudioPlayer&, const platform::Error&) {}
  // The current route's device refused to open (held by another program, gone) or was lost while
  // playing, and the sound server's shared device plays instead (an OvAlsaDeviceOutput error:
  // kErrorFellBack or kErrorDeviceLost). Told once each time it comes to that: otherwise the
  // chosen device's failure would pass unseen.
  virtual void audioPlayerDidFallBackToSharedOutput(OvAudioPlayer&, const platform::Error&) {}
  virtual void audioPlayerQueuePlayingErrorDidOccur(OvAudioPlayer&, const platform::Error&) {}
  virtual void audioPlayerDidFinishedAsyncDataSource(OvAudioPlayer&, bool ok) {}
};

// Runs on the offline render thread; must copy each block before returning.
class OvAudioPlayerOfflineRenderDelegate {
 public:
  virtual ~OvAudioPlayerOfflineRenderDelegate() = default;
  virtual void audioPlayerPreparedOfflineDataFrames(OvAudioPlayer&, uint32_t frames, OvAudioBufferList* dataList) = 0;
  virtual void audioPlayerDidStart(OvAudioPlayer&) = 0;
  virtual void audioPlayerDidStop(OvAudioPlayer&) = 0;
};

class OvAudioPlayer {
 public:
  using SupportedRatesProvider = std::function<std::vector<uint32_t>()>;
  static constexpr size_t kSurroundNameBytes = 255;
  // The audio session's interruption types.
  static constexpr int kInterruptionBegan = int(platform::AudioSession::InterruptionType::Began);

  // Where the engine's device output goes. The manager and session must outlive the player.
  struct DeviceRoute {
    // Follows this manager's current device (null: the shared manager) ...
    OvAudioDeviceManager* devices = nullptr;
    // ... which is this session's current route (null: the shared session).
    platform::AudioSession* session = nullptr;
    // Plays to this ALSA PCM instead, whatever device is current.
    std::string pcmName;
    // Device sample formats in order of preference (empty: the ALSA output's default order).
    std::vector<platform::AudioDevice::SampleFormat> formats;
    // Handed to every ALSA output (OvAlsaDeviceOutput::Options::onRouteOpened).
    std::function<void(const platform::Error*)> onRouteOpened;
  };

  // `rates` answers the device's supported rates (the route's device manager by default).
  explicit OvAudioPlayer(SupportedRatesProvider rates = {});
  OvAudioPlayer(SupportedRatesProvider rates, DeviceRoute route);
  // A device output per graph build: the route's PCM when named, else an ALSA output over the
  // current route while the manager reports a device (type other than none), else the null output.
  static OvAudioMixer::DeviceOutputFactory deviceOutputFactory(DeviceRoute route);
  ~OvAudioPlayer();
  OvAudioPlayer(const OvAudioPlayer&) = delete;
  OvAudioPlayer& operator=(const OvAudioPlayer&) = delete;

  void setDelegate(OvAudioPlayerDelegate* delegate) { delegate_ = delegate; }
  OvAudioPlayerDelegate* delegate() const { return delegate_; }
  void setOfflineRenderDelegate(OvAudioPlayerOfflineRenderDelegate* d) { offlineRenderDelegate_ = d; }
  // The engine behind the facade (for wiring sources in tools and tests).
  OvAudioEngineRef engine() const { return engine_; }
  // The device manager the route follows.
  OvAudioDeviceManager& deviceManager() const;

  bool play();
  bool stop();
  bool pause();
  double currentPosition();
  double duration();
  bool isPlaying();
  void setLooping(bool looping);
  bool looping();
  bool seekTo(double seconds);
  bool seekToAsync(double seconds, std::function<void(bool)> completedHandler);
  bool startRewind();
  bool stopRewind();
  bool startForward();
  bool stopForward();
  bool setDataSource(const platform::Url& url, platform::Error* error = nullptr);
  bool setDataSourceAsync(const platform::Url& url, platform::Error* error, std::function<void(bool)> resultHandler);
  bool setDataSourceAsync(const platform::Url& url, platform::Error* error = nullptr);
  bool setNextDataSource(const platform::Url* url, platform::Error* error = nullptr);
  bool setDataSourceQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error* error = nullptr);
  bool goNextQueue();
  bool goPrevQueue();
  void closeDataSource();
  bool isAsyncLoading();
  platform::Url dataSource();
  platform::Url nextDataSource();
  bool writeToFile(const std::string& path);
  void setOverrideFormatWithSamplingRate(uint32_t rateHz);
  void resetOverrideSamplingRate();

  uint32_t inputSamplingRate();
  uint32_t inputBitCount();
  uint32_t inputChannels();
  uint32_t inputSamplingRatePCM();
  int currentOutputMode();
  bool networkPlaying();
  bool seeking();
  int audioFormatType();
  bool DSDPlaying() { return audioFormatType() == OvAudioFormatTypeDSD; }
  bool queuePlaying() const { return applePlayer_ != nullptr; }
  uint64_t queueIndex();
  bool queueShuffle();
  void setQueueShuffle(bool shuffle);
  int queueRepeatMode();
  void setQueueRepeatMode(int mode);

  bool silentMode();
  void setSilentMode(bool silent);
  bool fade();
  void setFade(bool fade);
  float masterVolume();
  void setMasterVolume(float volume);
  bool surroundEnabled();
  void setSurroundEnabled(bool enabled);
  int surroundType() const { return 0; }
  void setSurroundType(int) {}
  bool offlineRenderEnabled();
  void setOfflineRenderEnabled(bool enabled);
  bool equalizerEnabled();
  void setEqualizerEnabled(bool enabled);
  std::shared_ptr<OvEqualizerSettings> equalizerSettings() const { return equalizerSettingsCache_; }
  void setEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings);
  std::shared_ptr<OvSurroundSettings> surroundSettings();
  void setSurroundSettings(const std::shared_ptr<OvSurroundSettings>& settings);
  OvUpSamplingMode upSamplingMode();
  void setUpSamplingMode(OvUpSamplingMode mode);
  uint32_t maxSamplingrate();
  void setMaxSamplingrate(uint32_t rateHz);
  OvDSDMode DSDMode();
  void setDSDMode(OvDSDMode mode);
  OvDSDQualityMode DSDQualityMode();
  void setDSDQualityMode(OvDSDQualityMode mode);
  bool analyze();
  void setAnalyze(bool analyze);

  bool updateSupportedSamplingrate();
  void spotifyBecameActive();
  bool setSpotifyClientId(const std::string& clientId, const std::string& token, platform::Error* error = nullptr);

  // Interruption handling: type 1 began, anything else ended.
  void sessionDidInterrupt(int type);
  // `renamed`: only the device's name changed, its port and type the same.
  void didDeviceChange(bool renamed = false);
  void didDeviceDisconnect();

  bool finishing() const { return finishing_.load(); }
  bool interruptPausing() const { return interruptPausing_; }
  bool resumeInterrupted() const { return resumeInterrupted_; }
  void setResumeInterrupted(bool resume) { resumeInterrupted_ = resume; }
  uint32_t outputSamplingRate() const { return outputSamplingRate_; }
  OvAudioPlayerProtocol* applePlayer() const { return applePlayer_.get(); }

  // Entry points of the engine's reports (any thread).
  static void willChangeMusic(void* self, const platform::Url& url);
  static void didChangeMusic(void* self, const platform::Url& url);
  static void changePlayState(void* self, int playing);
  static void finishPlaying(void* self);
  static void updateSeekPosition(void* self, uint32_t ms);
  static void updateAnalyzeData(void* self, const float* input, uint32_t inputLength, const float* output,
                                uint32_t outputLength);
  static void updateAnalyzeDSDData(void* self, const char* data, uint32_t length, uint32_t blockCount);
  static void changeOutputSamplingrate(void* self, uint32_t rateHz);
  static void changeOutputMode(void* self, int mode);
  static void errorOccer(void* self, int code);
  // The engine's source ended in a decode error (main queue).
  static void decodeErrorOccer(void* self, int code);

 private:
  void handleFinish();
  void createAppleMusicPlayer();
  void forceCloseAppleMusic();
  void forceStopDefaultPlayer();
  // Runs `fn` on the main queue while this player lives.
  void onMain(std::function<void(OvAudioPlayer&)> fn);
  static void offlineRenderStart(void* self);
  static void offlineRenderStop(void* self);
  static void offlineRender(void* self, uint32_t frames, OvAudioBufferList* buffers);

  OvAudioEngineRef engine_ = nullptr;
  SupportedRatesProvider rates_;
  bool resumeInterrupted_ = true;
  std::atomic<bool> finishing_{false};
  // The length of a song that ended while the next, already the engine's, is not yet announced:
  // until then the song shown is the one that ended, and it reads as ended, not as the next
  // song's first seconds (which looked like the same song starting again). Main thread only.
  std::optional<double> endedUnannounced_;
  // Whether the output open last is the null device (told once each time it comes to that).
  OvAudioDeviceManager* devices_ = nullptr;  // null: the shared manager
  std::shared_ptr<std::atomic<bool>> onNullDevice_ = std::make_shared<std::atomic<bool>>(false);
  // Whether the fallback to the shared device was told and still holds.
  std::shared_ptr<std::atomic<bool>> onSharedFallback_ = std::make_shared<std::atomic<bool>>(false);
  bool interruptPausing_ = false;
  uint32_t outputSamplingRate_ = 0;
  OvAudioPlayerDelegate* delegate_ = nullptr;
  OvAudioPlayerOfflineRenderDelegate* offlineRenderDelegate_ = nullptr;
  std::shared_ptr<OvEqualizerSettings> equalizerSettingsCache_;
  std::unique_ptr<OvAudioPlayerProtocol> applePlayer_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::vector<platform::ObserverToken> observers_;
};
