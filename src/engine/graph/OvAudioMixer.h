// The engine's output graph: format converter (channel map + rate conversion) → mixer (mode 0:
// gain and balance; mode 1: mono into the surround stage) → optional equaliser → output (a device,
// or the generic output pulled by the offline pump). The direct layout (mode 2) is the output alone,
// fed with DoP frames by the engine's render callback. The graph keeps the last equaliser, surround
// parameters and volume and applies them again after every rebuild; the balance returns with the
// equaliser only.
//
// Threads: every operation runs on the engine's caller thread; render() runs on the output's render
// thread (device thread or offline pump). A rebuild, mode change or stop first stops the output, so
// the render path never sees a half-built graph; the values the render path reads while running
// (gain, balance, silent, equaliser switch) are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/output/IOvAudioOutput.h"
#include "engine/output/OfflineRenderPump.h"
#include "engine/pcm/OvAudioPlayerTypes.h"
#include "engine/graph/OvEqualizer.h"
#include "engine/graph/OvGraphFormatConverter.h"
#include "engine/graph/OvParametricEqualizer.h"
#include "engine/graph/OvShortSoundMixer.h"
#include "engine/graph/OvSpatialMixer.h"
#include "engine/pcm/OvStreamDescription.h"
#include "engine/graph/OvSurroundParams.h"

// A render callback with its context, as the graph's input callback and its render notification.
struct OvRenderCallbackStruct {
  OvRenderProc inputProc = nullptr;
  void* inputProcRefCon = nullptr;
};

class OvAudioMixer {
 public:
  static constexpr uint32_t kMaxFramesPerSlice = OvGraphFormatConverter::kMaxFramesPerSlice;
  // Build results.
  static constexpr int kBuildOK = 0;
  static constexpr int kBuildGraphFailed = -1;
  static constexpr int kBuildFormatRefused = -5;

  using DeviceOutputFactory = std::function<std::unique_ptr<IOvAudioOutput>()>;

  OvAudioMixer();
  OvAudioMixer(const OvAudioMixer&) = delete;
  OvAudioMixer& operator=(const OvAudioMixer&) = delete;
  virtual ~OvAudioMixer();

  // The device backend used when offline rendering is off (a null device by default).
  void setDeviceOutputFactory(DeviceOutputFactory factory) { deviceOutputFactory_ = std::move(factory); }

  int rebuildGraph(OvRenderCallbackStruct render, OvRenderCallbackStruct notify, OvAudioMixerMode mode,
                   const OvStreamDescription& input, const OvStreamDescription& output);
  bool needsRebuild(OvAudioMixerMode mode, const OvStreamDescription& input,
                    const OvStreamDescription& output) const;
  int changeMode(OvRenderCallbackStruct render, OvRenderCallbackStruct notify, OvAudioMixerMode mode);
  void start();
  void stop();

  bool setEqualizer(const OvEqualizer& equalizer);
  bool setEqualizerEnabled(bool enabled, OvRenderCallbackStruct render);
  bool isEqualizerEnabled() const { return equalizerEnabled_.load(); }
  const OvEqualizer& equalizer() const { return equalizer_; }
  bool setSurroundParams(const OvSurroundParams& params);
  bool getSurroundParams(OvSurroundParams* params) const;
  void setVolume(float volume);
  float volume() const { return volume_.load(); }
  void setBalance(float balance);
  float balance() const { return balance_.load(); }
  bool isSilent() const { return silent_.load(); }
  void setSilent(bool silent) { silent_.store(silent); }
  bool isOfflineEnabled() const { return pump_.isEnabled(); }
  void setOfflineEnabled(bool enabled) { pump_.setEnabled(enabled); }
  void setOfflinePacing(bool paced) { pump_.setPacing(paced); }
  void setOfflineCallbacks(OfflineRenderPump::StartCallback start, OfflineRenderPump::StopCallback stop,
                           OfflineRenderPump::OutputCallback output, void* context) {
    pump_.setCallbacks(start, stop, output, context);
  }
  bool isOfflineRunning() const { return pump_.isRunning(); }
  // The offline pump, for the render path's end marks and the batch switches.
  OfflineRenderPump& offlinePump() { return pump_; }

  OvStreamDescription getInputFormat() const { return inputFormat_; }
  OvStreamDescription getOutputFormat() const { return outputFormat_; }
  bool isDirect() const { return mode_ == OvAudioMixerModeDirect; }
  OvAudioMixerMode mode() const { return mode_; }
  bool isInitialized() const { return initialized_; }
  bool isRunning() const { return running_; }
  // The current output node (null before the first build).
  IOvAudioOutput* outputUnit() const { return output_.get(); }
  // Frames the output device still holds when a render call returns (its buffer; 0 for outputs
  // that hand each period straight on): the last real frame is heard only once this many more
  // have been rendered behind it.
  uint32_t outputLatencyFrames() const { return outputLatencyFrames_.load(); }
  // Gain the mixer stage applies now (after the volume law).
  float mixerGain() const { return targetGain_.load(); }
  // Short sounds added to the output (not in the direct layout, whose DoP frames take no mix).
  OvShortSoundMixer& shortSounds() { return shortSounds_; }

 private:
  int buildGraph(OvRenderCallbackStruct render, OvRenderCallbackStruct notify, OvAudioMixerMode mode,
                 const OvStreamDescription& input, const OvStreamDescription& output);
  // The processing stages for `mode` between the formats, behind the open output.
  int configureStages(OvRenderCallbackStruct render, OvRenderCallbackStruct notify, OvAudioMixerMode mode,
                      const OvStreamDescription& input, const OvStreamDescription& output);
  void teardown();
  void noteOutputLatency();
  void applyBalance(float balance);
  static int32_t renderTrampoline(void* refCon, uint32_t frames, OvAudioBufferList* buffers) noexcept;
  int32_t render(uint32_t frames, OvAudioBufferList* buffers);
  void mix(float* const* out, uint32_t outChannels, uint32_t offset, uint32_t frames);
  void processEqualizer(float* const* channels, uint32_t channelCount, uint32_t frames);

  DeviceOutputFactory deviceOutputFactory_;
  std::unique_ptr<IOvAudioOutput> output_;
  OvGraphFormatConverter converter_;
  OvRenderCallbackStruct render_;
  OvRenderCallbackStruct notify_;
  OvStreamDescription inputFormat_{};
  OvStreamDescription outputFormat_{};
  OvAudioMixerMode mode_ = OvAudioMixerModeMultichannel;
  bool hasGraph_ = false;
  bool initialized_ = false;
  // Held by a render and by a change of mode that keeps the output running: a render that finds
  // the stages being changed renders silence rather than wait.
  std::mutex stagesMutex_;
  bool running_ = false;
  OvEqualizer equalizer_;
  OvSurroundParams surround_{};
  std::atomic<bool> equalizerEnabled_{false};
  std::atomic<float> volume_{1.0f};
  std::atomic<float> targetGain_{1.0f};
  std::atomic<float> balance_{0.0f};
  std::atomic<bool> silent_{false};
  std::atomic<uint32_t> outputLatencyFrames_{0};
  OfflineRenderPump pump_;
  OvParametricEqualizer equalizerStage_;
  OvSpatialMixer spatialStage_;
  OvShortSoundMixer shortSounds_;

  // Render-thread state, sized at build time.
  uint32_t mixerChannels_ = 2;
  float currentGain_ = 1.0f;
  std::vector<std::vector<float>> mixerInput_;
  std::vector<float*> mixerInputPointers_;
};
