// The engine core behind the player facade: it owns the current source (a converter) and at most
// one pre-opened next source, the output graph, the background thread and the streaming bridge; it
// opens sources by URL, chooses the output rate and graph formats, renders, and reports through
// callbacks. Applications reach it only through the flat OvAudioEngine_* interface, which turns
// the exceptions thrown here into integer codes.
//
// Threads: operations run on the caller's (main) thread. The render callback runs on the output's
// render thread; it never allocates, logs or waits on a lock (try_lock, silence on contention),
// except on the offline output, which is not tied to a device clock and waits instead, so offline
// renders are sample-exact across source switches. Only transport operations (open, seek, stop,
// the source swaps) contend with it for the engine mutex: getters and the background thread read
// what the render thread and those operations publish in atomics. Its reports (position, end of
// source, decode error) travel through a lock-free queue to the main queue. The background thread
// ticks every 150 ms on an injectable clock; the pre-open of the next source does not wait for a
// tick: naming it, starting to play and a render that reaches the end first wake the thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/pcm/OvAudioFormat.h"
#include "engine/graph/OvAudioMixer.h"
#include "engine/pcm/OvAudioPlayerTypes.h"
#include "engine/output/OvDoPIdleFiller.h"
#include "engine/core/OvEngineClock.h"
#include "engine/core/OvEngineEventQueue.h"
#include "engine/graph/OvEqualizer.h"
#include "engine/spotify/OvSpotifyAudioMixer.h"
#include "engine/spotify/OvSpotifyBridge.h"
#include "engine/pcm/OvStreamDescription.h"
#include "engine/graph/OvSurroundParams.h"
#include "engine/graph/SpectrumAnalyzer.h"
#include "platform/Url.h"

class OvNetworkAudioConverter;

// Formats decided for one source: what the engine renders, what the graph takes and gives, and
// whether a DSD source goes out as DoP.
struct OvOutputFormats {
  OvStreamDescription engineOutput{};
  OvStreamDescription graphInput{};
  OvStreamDescription graphOutput{};
  bool dop = false;
};

class OvAudioEngine {
 public:
  // Rates below this go straight to the fallback rule.
  static constexpr uint32_t kMinModeInputRateHz = 11025;
  // The fallback halves the rate until it is listed, answering this once the rate is this low.
  static constexpr uint32_t kFallbackFloorHz = 22049;
  static constexpr uint32_t kFallbackRateHz = 44100;
  static constexpr uint32_t kDefaultMaxOutputRateHz = 768000;
  static constexpr uint32_t kForcedRateSampleFormat = kOvSampleFormatFloat32Planar;
  static constexpr uint32_t kFadeMs = 5000;
  static constexpr uint32_t kPreOpenWindowMs = 5000;
  static constexpr auto kBackgroundTick = std::chrono::milliseconds(150);
  static constexpr uint32_t kStorageOpenLimitMs = 3000;
  static constexpr uint32_t kStorageCloseLimitMs = 5000;
  static constexpr uint32_t kWriteToFileBlockFrames = 4096;
  static constexpr uint64_t kWriteToFileByteLimit = 20000000;
  static constexpr uint32_t kSpectrumSize = 16384;
  static constexpr uint32_t kMaxRenderBuffers = 8;
  // Longest wait of the offline render for the pre-open of the next source at a source's end.
  static constexpr auto kOfflineNextWait = std::chrono::seconds(1);
  // How long the offline render gives the owner to name the following source after a switch, unless
  // the owner sets its own (one that always names it, at once or late, can wait as long as it likes).
  static constexpr auto kOfflineNextGrace = std::chrono::milliseconds(100);
  // Position reports of a batch render (offline, unpaced), in audio time.
  static constexpr uint32_t kBatchPositionReportMs = 1000;
  // Longest wait of an offline pull for a source's decoded frames.
  static constexpr auto kOfflineReadWait = std::chrono::milliseconds(2000);
  // Frames an offline pull that finds less than its cycle waits for: with decoding the slower
  // side (192 kHz FLAC), waiting for one cycle's frames woke the render thread for nearly every
  // decoded frame; a batch lets both threads run many cycles between wake-ups (at 192 kHz, 32768
  // frames still woke it about six times a second of audio). Converters clamp it to what they
  // can hold (the FLAC converter to half its ring).
  static constexpr uint32_t kOfflineReadBatchFrames = 131072;
  // The code the error callback reports for a source that ended in a decode error.
  static constexpr int kDecodeErrorCode = -1;

  using ConverterFactory = std::function<std::unique_ptr<IOvAudioConverter>(const platform::Url& url)>;
  using AsyncResultFunction = void (*)(void* context, int ok);
  using SeekCompletionFunction = void (*)(void* context);
  using OfflineStartCallback = void (*)(void* context);
  using OfflineStopCallback = void (*)(void* context);
  using OfflineOutputCallback = void (*)(void* context, uint32_t frames, OvAudioBufferList* buffers);

  explicit OvAudioEngine(std::shared_ptr<OvEngineClock> clock = OvEngineClock::steady());
  OvAudioEngine(const OvAudioEngine&) = delete;
  OvAudioEngine& operator=(const OvAudioEngine&) = delete;
  ~OvAudioEngine();

  // Output-rate choice (see OvAudioEngineOutputFormat.cpp).
  static uint32_t chooseOutputSampleRate(uint32_t inputRateHz, int mode, const OvRateList& rates,
                                         uint32_t maxRateHz);
  static OvOutputFormats computeOutputFormat(IOvAudioConverter* converter, OvDSDMode dsdMode, int upSamplingMode,
                                             const OvRateList& rates, uint32_t maxRateHz);

  // Sources and the graph.
  void setLocalConverterFactory(ConverterFactory factory) { localFactory_ = std::move(factory); }
  // The converter (unopened) for an http(s) URL; null when there is none for it.
  using NetworkConverterFactory = std::function<std::unique_ptr<OvNetworkAudioConverter>(const platform::Url& url)>;
  void setNetworkConverterFactory(NetworkConverterFactory factory) { networkFactory_ = std::move(factory); }
  // Longest wait of a synchronous open or a pre-open for a network source to become ready.
  static constexpr auto kNetworkOpenLimit = std::chrono::seconds(40);
  OvAudioMixer& mixer() { return *mixer_; }
  void setDataSource(const platform::Url* url);
  void setNextDataSource(const platform::Url* url);
  void setDataSourceAsync(const platform::Url* url, void* context, AsyncResultFunction function);
  void setMixerMode(OvAudioMixerMode mode, bool force);
  // Closes both sources and reports play-state 0, playing or not.
  void closeDataSource();

  // Transport.
  void play(bool report);
  void stop(bool report);
  void pause(bool check, bool report);
  void seek(uint32_t ms, bool lock);
  void seekToAsync(uint32_t ms, void* context, SeekCompletionFunction function);
  bool isPlaying() const { return playing_.load(); }
  bool isSeeking() const { return asyncSeekPending_.load(); }
  uint32_t getSeekPosition();
  uint32_t getDuration();
  // What the last render cycle, seek or open published (never waits on the render path).
  uint32_t publishedPositionMs() const { return positionMs_.load(std::memory_order_relaxed); }
  void setStepState(int state) { stepState_.store(state); }
  int stepState() const { return stepState_.load(); }
  void setLooping(bool looping);
  bool getLooping();
  tagOvAudioFormat getInputFormat();
  uint32_t getInputSamplingRatePCM() const;
  OvAudioFormatType getAudioFileFormatType();
  int getConverterKind();
  bool isDirectOutput() const { return mixer_->isDirect(); }
  platform::Url dataSource() const;
  platform::Url nextDataSource() const;
  bool isAsyncLoading() const;

  // Rates and modes.
  void setSupportedSamplingRates(const OvRateListEntry* entries, uint32_t count);
  void deviceChanged() { setMixerMode(mixerMode_, true); }
  void setOverrideSamplingRate(uint32_t rateHz);
  void resetOverrideSamplingRate() { forcedRates_.clear(); }
  OvAudioMixerMode mixerMode() const { return mixerMode_; }
  void setDSDMode(OvDSDMode mode);
  OvDSDMode dsdMode() const { return dsdMode_; }
  void setDSDQualityMode(OvDSDQualityMode mode);
  OvDSDQualityMode dsdQualityMode() const { return dsdQuality_; }
  void setUpSamplingMode(OvUpSamplingMode mode, bool appleMusicCurrent);
  OvUpSamplingMode upSamplingMode() const { return upSamplingMode_; }
  void setMaxSamplingRate(uint32_t rateHz, bool appleMusicCurrent);
  uint32_t maxSamplingRate() const { return maxOutputRate_; }
  uint32_t outputSampleRate() const { return uint32_t(outputFormat_.mSampleRate); }

  // Sound settings.
  void setMasterVolume(float volume);
  float masterVolume() const { return masterVolume_.load(); }
  void setFade(bool fade) { fade_.store(fade); }
  bool fade() const { return fade_.load(); }
  float fadeGain() const { return fadeGain_.load(); }
  void setAnalyze(bool analyze) {
    analyze_.store(analyze);
    inputAnalyzer_->setEnabled(analyze);
    outputAnalyzer_->setEnabled(analyze);
  }
  bool analyze() const { return analyze_.load(); }
  void setEqualizer(const OvEqualizer& equalizer);
  void setEqualizerEnabled(bool enabled);
  bool isEqualizerEnabled() const;
  bool setSurroundParams(const OvSurroundParams& params);
  bool getSurroundParams(OvSurroundParams* params);
  void setSilentMode(bool silent) { mixer_->setSilent(silent); }
  bool isSilentMode() const { return mixer_->isSilent(); }
  // A loaded graph is built again on the output now chosen, playing on if it played.
  void setOfflineRenderEnabled(bool enabled);
  void setOfflineNextGrace(std::chrono::milliseconds grace) { offlineNextGrace_ = grace; }
  bool isOfflineRenderEnabled() const { return mixer_->isOfflineEnabled(); }
  void setOfflineRenderPacing(bool paced) { mixer_->setOfflinePacing(paced); }
  // Batch rendering: the offline output ends with the last source instead of going on in silence.
  void setOfflineRenderStopsAtEnd(bool stop) { mixer_->offlinePump().setStopAtEnd(stop); }

  // Streaming source.
  void setStreamingActive() { streamingActive_.store(true); }
  bool isStreamingActive() const { return streamingActive_.load(); }
  void setupStreaming(const char* clientId, const char* token);
  OvSpotifyBridge& bridge() { return *bridge_; }
  OvSpotifyAudioMixer& streamingMixer() { return *streamingMixer_; }

  int writeToFile(const std::string& path);

  // Callbacks.
  void setWillChangePlayMusicCallback(OvWillChangePlayMusicCallback f, void* c) { setCallback(callbacks_.willChange, f, c); }
  void setDidChangePlayMusicCallback(OvDidChangePlayMusicCallback f, void* c) { setCallback(callbacks_.didChange, f, c); }
  void setChangePlayStateCallback(OvChangePlayStateCallback f, void* c) { setCallback(callbacks_.playState, f, c); }
  void setFinishPlayingCallback(OvFinishPlayingCallback f, void* c) { setCallback(callbacks_.finish, f, c); }
  void setSeekPositionCallback(OvSeekPositionCallback f, void* c) { setCallback(callbacks_.seekPosition, f, c); }
  void setAnalyzeDataCallback(OvAnalyzeDataCallback f, void* c) { setCallback(callbacks_.analyze, f, c); }
  void setAnalyzeDSDDataCallback(OvAnalyzeDSDDataCallback f, void* c) { setCallback(callbacks_.analyzeDSD, f, c); }
  void setChangeOutputSamplingrateCallback(OvChangeOutputSamplingrateCallback f, void* c) {
    setCallback(callbacks_.outputRate, f, c);
  }
  void setChangeOutputModeCallback(OvChangeOutputModeCallback f, void* c) { setCallback(callbacks_.outputMode, f, c); }
  // A source that ended in a decode error instead of at its end (the code is negative).
  void setErrorOccerCallback(OvErrorOccerCallback f, void* c) { setCallback(callbacks_.error, f, c); }
  void setOfflineRenderCallbacks(OfflineStartCallback start, OfflineStopCallback stop, OfflineOutputCallback output,
                                 void* context);

  // The graph's entry points (render thread).
  static int32_t renderCallback(void* engine, uint32_t frames, OvAudioBufferList* buffers) noexcept;
  static int32_t renderOutputCallback(void* engine, uint32_t frames, OvAudioBufferList* buffers) noexcept;
  // The SDK path's audio-controller callbacks and its six reports (each takes the engine as param).
  static int32_t outputBusCallback(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus,
                                   OvSdkNode destinationNode, OvSdkAudioGraph* graph, void* param);
  static void spotifyInitializedCallback(void* param);
  static void spotifySeekPositionCallback(void* param, uint64_t seconds);
  static void spotifyPlayStateCallback(void* param, bool playing);
  static void spotifyFinishPlayingCallback(void* param);
  static void spotifyWillChangeCallback(void* param, const std::string& url);
  static void spotifyChangedCallback(void* param, const std::string& url);
  static void spotifyOutputSamplingRateCallback(void* param, int32_t rateHz);
  static void offlineRenderStartCallback(void* engine);
  static void offlineRenderStopCallback(void* engine);
  static void offlineRenderOutputCallback(void* engine, uint32_t frames, OvAudioBufferList* buffers);
  void endOfflineSwitch();

  // Delivers at once the render thread's queued reports (main thread).
  void drainEvents() { events_->drainNow(); }
  // Whether the background thread runs (tests).
  bool backgroundThreadRunning() const { return backgroundThread_.joinable(); }
  // Whether a next source is pre-opened for the gapless join (tests).
  bool isNextSourcePreOpened() const {
    std::lock_guard lock(mutex_);
    return next_.converter != nullptr;
  }

 private:
  // The destructor closes without the report: its owner may be going with it.
  void closeDataSource(bool report);
  template <typename F>
  struct Callback {
    F function = nullptr;
    void* context = nullptr;
  };
  // Function and context travel as one pair: a reader never sees the function of one owner with
  // the context of another (or none).
  template <typename F>
  void setCallback(Callback<F>& slot, F f, void* c) {
    std::lock_guard lock(callbacksMutex_);
    slot = {f, c};
  }
  template <typename F>
  Callback<F> callback(const Callback<F>& slot) const {
    std::lock_guard lock(callbacksMutex_);
    return slot;
  }
  // Calls the slot's function, if any, with its context first.
  template <typename F, typename... Args>
  void invoke(const Callback<F>& slot, Args&&... args) const {
    const Callback<F> c = callback(slot);
    if (c.function) c.function(c.context, std::forward<Args>(args)...);
  }
  struct Callbacks {
    Callback<OvWillChangePlayMusicCallback> willChange;
    Callback<OvDidChangePlayMusicCallback> didChange;
    Callback<OvChangePlayStateCallback> playState;
    Callback<OvFinishPlayingCallback> finish;
    Callback<OvSeekPositionCallback> seekPosition;
    Callback<OvAnalyzeDataCallback> analyze;
    Callback<OvAnalyzeDSDDataCallback> analyzeDSD;
    Callback<OvChangeOutputSamplingrateCallback> outputRate;
    Callback<OvChangeOutputModeCallback> outputMode;
    Callback<OvErrorOccerCallback> error;
  };
  // The pre-opened next source keeps the URL it was opened for.
  struct NextSlot {
    std::unique_ptr<IOvAudioConverter> converter;
    platform::Url url;
  };
  struct EffectiveRates {
    const OvRateList* rates;
    int mode;
    uint32_t maxRateHz;
  };

  EffectiveRates effectiveRates() const;
  OvOutputFormats computeFormatsFor(IOvAudioConverter* converter) const;
  std::unique_ptr<IOvAudioConverter> createLocalConverter(const platform::Url& url);
  std::unique_ptr<IOvAudioConverter> wrapSilent(std::unique_ptr<IOvAudioConverter> converter);
  void closeAndDelete(std::unique_ptr<IOvAudioConverter> converter, const platform::Url& url);
  void applyDSDDecision(IOvAudioConverter* converter, bool dop);
  // Steps 15-18 of an open: graph, swap, resume, reports.
  // `adopted`: the converter is the pre-opened next source, which the held frames may run into.
  void finishOpen(std::unique_ptr<IOvAudioConverter> converter, const platform::Url& url,
                  const OvOutputFormats& formats, bool withBusy, bool adopted = false);
  void install(std::unique_ptr<IOvAudioConverter> converter, const platform::Url& url, bool ok);
  int rebuildGraph(OvAudioMixerMode mode, const OvOutputFormats& formats);
  void checkOpened(const char* operation);
  void checkPresent(const char* operation);
  void startBackgroundThread();
  void stopBackgroundThread();
  void backgroundThreadBody();
  // Has the background thread try the pre-open now rather than at its next tick.
  void requestPreOpen();
  // `atEnd`: the render has reached the end of the current source, so the window does not apply.
  void preOpenNext(uint32_t positionMs, uint32_t durationMs, bool atEnd);
  void deliverEvent(const OvEngineEvent& event);
  void reportPlayState(int playing);
  void reportOutputRate();
  // Publishes what getters and the background thread read of the current source (caller holds
  // mutex_).
  void publishCurrent();
  struct RenderPassResult {
    uint32_t frames = 0;
    bool endOfFile = false;
    bool dop = false;
    bool reportPosition = true;
    uint32_t positionMs = 0;
    uint64_t generation = 0;
    bool joined = false;  // the end was followed by the pre-opened next source
    uint32_t framesBeforeJoin = 0;  // of this pass, read from the current source before the join
  };
  int32_t render(uint32_t frames, OvAudioBufferList* buffers);
  int32_t renderPass(OvAudioBufferList* target, uint32_t count, uint32_t frames, RenderPassResult& out);
  // The part of a pass that reads sources (caller holds mutex_).
  int32_t readLocked(OvAudioBufferList* target, uint32_t count, const uint32_t* requested, uint32_t frames,
                     RenderPassResult& out, uint32_t& endOfFile, uint32_t& readFrames, bool& waitForNext);
  // Device output of PCM: cycles are rendered one ahead (see aheadFrames_).
  int32_t renderAhead(uint32_t frames, OvAudioBufferList* buffers, uint32_t count);
  // Reads on into the held frames until `upToFrames` are held or an end stops it (caller holds mutex_).
  int32_t fillAheadLocked(uint32_t upToFrames);
  // The held frames no longer follow on from what was played (caller holds mutex_).
  void clearAheadLocked();
  // A next source just became ready: the held frames stopped at an end may go on into it.
  void extendAheadLocked();
  // Completes a pass that read the end of the current source with the pre-opened next source's
  // first frames (caller holds mutex_). False when that read failed.
  bool joinNext(OvAudioBufferList* target, uint32_t count, const uint32_t* requested, uint32_t frames,
                uint32_t& readFrames);
  bool waitForSwitch(uint64_t generation);
  bool nextExpected(uint64_t generation);
  // Offline: wakes the render thread's waits after a switch, a next source named or a graph stop.
  void wakeOfflineRender();
  // Offline: tells the pump where the graph's input ended (render thread).
  void noteOfflineCycle(uint32_t frames, uint32_t filledFrames, bool inputEnded);
  void stopGraph();
  bool lockForRender();
  void emitRenderEvent(OvEngineEvent::Type type, uint32_t value, uint64_t generation) noexcept;
  static bool isDoPConverter(IOvAudioConverter* converter);
  static bool isNetworkConverter(IOvAudioConverter* converter);

  std::shared_ptr<OvEngineClock> clock_;
  ConverterFactory localFactory_;
  NetworkConverterFactory networkFactory_;
  // A network source being opened: its converter, made on whichever thread could wait for the
  // server (see startNetworkOpen), stays here until the ready callback takes it.
  struct NetworkOpen {
    std::mutex mutex;
    bool abandoned = false;
    std::unique_ptr<OvNetworkAudioConverter> converter;
    std::unique_ptr<OvNetworkAudioConverter> take();
    // Closes the converter, and any that arrives later.
    void abandon();
  };
  // The asynchronous open in progress.
  std::shared_ptr<NetworkOpen> loading_;
  // Cleared when the engine goes, so callbacks queued for later do nothing.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  // The format callback of network sources: DoP or the working format, by the engine's rules.
  using NetworkFormatCallback = std::function<bool(OvNetworkAudioConverter&, const tagOvAudioFormat*,
                                                   const OvStreamDescription&, OvStreamDescription*)>;
  NetworkFormatCallback networkFormatCallback() const;
  // Starts opening a network source; `ready` is called once, on the converter's thread (or on a
  // worker when the converter could not be made there). Null when the open failed at once.
  std::shared_ptr<NetworkOpen> startNetworkOpen(const platform::Url& url, std::function<void(bool)> ready);
  // Opens a network source and waits (bounded) until it is ready; null when it failed.
  std::unique_ptr<IOvAudioConverter> openNetworkAndWait(const platform::Url& url);
  OvStreamDescription outputFormat_{};
  OvRateList supportedRates_;
  OvRateList forcedRates_;
  std::unique_ptr<IOvAudioConverter> current_;
  NextSlot next_;
  platform::Url nextUrl_;  // the next source asked for; guarded by mutex_
  // The next source the background thread is opening right now; guarded by mutex_. A switch to it
  // waits for that open (preOpenDone_) rather than opening the source a second time.
  platform::Url preOpeningUrl_;
  std::condition_variable preOpenDone_;
  std::unique_ptr<OvAudioMixer> mixer_;
  OvAudioMixerMode mixerMode_ = OvAudioMixerModeMultichannel;
  OvUpSamplingMode upSamplingMode_ = OvUpSamplingModeSourceRate;
  OvDSDMode dsdMode_ = OvDSDModePCM;
  OvDSDQualityMode dsdQuality_ = OvDSDQualityModeNormal;
  uint32_t maxOutputRate_ = kDefaultMaxOutputRateHz;
  std::unique_ptr<OvSpotifyAudioMixer> streamingMixer_;
  std::unique_ptr<OvSpotifyBridge> bridge_;
  std::atomic<bool> playing_{false};
  std::atomic<bool> looping_{false};
  std::atomic<bool> fade_{false};
  std::atomic<bool> asyncSeekPending_{false};
  std::atomic<bool> nextTried_{false};
  std::atomic<bool> analyze_{true};
  tagOvAudioFormat inputFormat_{};
  std::atomic<float> masterVolume_{1.0f};
  std::atomic<float> fadeGain_{1.0f};
  platform::Url currentUrl_;
  platform::Url currentConverterUrl_;  // the URL the current converter was opened for
  platform::Url loadingUrl_;
  std::atomic<bool> streamingActive_{false};
  std::thread backgroundThread_;
  std::atomic<bool> stopFlag_{false};
  std::atomic<int> stepState_{0};
  std::atomic<bool> busy_{false};
  std::atomic<bool> seeking_{false};
  mutable std::mutex mutex_;
  bool equalizerEnabled_ = false;
  mutable std::mutex callbacksMutex_;  // never taken on the render thread
  Callbacks callbacks_;
  OfflineStartCallback offlineStart_ = nullptr;
  OfflineStopCallback offlineStop_ = nullptr;
  OfflineOutputCallback offlineOutput_ = nullptr;
  void* offlineContext_ = nullptr;
  // The offline consumer's session: opened by the first pump start, closed by a pump stop. A switch
  // to a source of another format rebuilds the graph while playing; its pump stop and start are
  // not the consumer's (a transmitter would restart its stream and lose what it held).
  std::atomic<bool> offlineSessionOpen_{false};
  std::atomic<bool> offlineSwitching_{false};
  // Bumped by every open, seek, stop, pause and close: end reports made before are stale.
  std::atomic<uint64_t> generation_{0};
  std::unique_ptr<OvEngineEventQueue> events_;
  std::unique_ptr<SpectrumAnalyzer> inputAnalyzer_;
  std::unique_ptr<SpectrumAnalyzer> outputAnalyzer_;
  // The current source as last published by the render thread, a seek or an open.
  std::atomic<uint32_t> positionMs_{0};
  std::atomic<uint32_t> durationMs_{0};
  std::atomic<int> formatType_{OvAudioFormatTypeUnknown};
  std::atomic<int> converterKind_{0};
  std::atomic<bool> currentDoP_{false};
  std::atomic<bool> currentNetwork_{false};
  // Wakes the background thread for its stop.
  std::mutex backgroundMutex_;
  std::condition_variable backgroundWake_;

  // Render-thread state, preallocated.
  std::atomic<bool> renderMayWait_{false};
  // Render thread: frames rendered since the end of the source of generation endGeneration_ - 1
  // (0: no end pending).
  uint64_t framesAfterEnd_ = 0;
  uint64_t endGeneration_ = 0;
  OvAudioBufferListPtr tailList_;
  OvAudioBufferListPtr passList_;
  // Set while the graph is being stopped: offline waits give up at once.
  std::atomic<bool> graphStopping_{false};
  // Set for the whole of an open: an end seen meanwhile is followed by the source being opened.
  std::atomic<bool> opening_{false};
  uint64_t graceGeneration_ = UINT64_MAX;  // render thread only
  std::atomic<std::chrono::milliseconds> offlineNextGrace_{kOfflineNextGrace};
  // Render thread, batch rendering: the last position reported (of generation reportedGeneration_ - 1).
  uint32_t reportedPositionMs_ = 0;
  uint64_t reportedGeneration_ = 0;
  // The render thread met the end of a source whose named next one is not tried yet.
  std::atomic<bool> preOpenRequested_{false};
  // A next source was named or playing started: try the pre-open (inside its window) at once.
  std::atomic<bool> preOpenDue_{false};
  // Offline waits of the render thread (switch, next source named, graph stopping).
  std::mutex offlineMutex_;
  std::condition_variable offlineWake_;
  // The generation in which the owner last named the next source (or none).
  std::atomic<uint64_t> nextNamedGeneration_{UINT64_MAX};
  // Render thread, offline: input frames the graph of pump build offlineSerial_ took, and whether
  // their end is marked.
  uint64_t offlineSerial_ = 0;
  uint64_t offlineInputFrames_ = 0;
  bool offlineEnded_ = false;
  uint64_t failedGeneration_ = 0;  // render thread: generation + 1 of the last decode error reported
  // Device output of PCM holds one cycle rendered ahead of the one it hands over: a source shorter
  // than a cycle then ends while the held frames still cover the device, and the owner's switch
  // (naming the source after it) comes before those frames are due, so every join is sample-exact.
  // Seeks, stops and opens drop the held frames, so they add no delay. All guarded by mutex_.
  static constexpr uint32_t kAheadCapacityFrames = 65536;
  std::array<std::vector<float>, kMaxRenderBuffers> ahead_;
  OvAudioBufferListPtr aheadList_;
  uint32_t aheadCount_ = 0;       // buffers held; 0: nothing rendered ahead yet
  uint32_t aheadFrames_ = 0;      // frames held
  uint32_t aheadHoldFrames_ = 0;  // frames to hold after a cycle (that cycle's size)
  bool aheadEnded_ = false;       // the held frames stop at an end nothing follows yet
  bool aheadHoldsNext_ = false;   // the held frames run on into the pre-opened next source
  uint32_t aheadJoinAt_ = 0;      // where, in the held frames, the next source begins
  uint64_t aheadJoinReported_ = 0;  // generation + 1 whose joined end was reported
  OvDoPIdleFiller dopFiller_{2, OvDoPIdleFiller::Container::Packed24};
};
