// The engine's sound processing inside the playback SDK's render graph: between the SDK's source
// node and its destination it puts our own format converter (to the output rate), mixer
// (multichannel with volume and balance, or the surround stage fed in mono) and N-band
// equaliser, wired source → converter → mixer [→ equaliser] → destination. The equaliser,
// surround, volume and balance records are kept and applied whenever the graph is (re)built,
// mapped from the audio-unit parameters of the same names onto our stages. The direct layout
// hands the SDK's audio to the destination unprocessed.
//
// Threads: attachToGraph runs on the SDK's audio thread while nothing renders; setters come from
// the engine's thread and reach the stages through their own atomics; render runs on the SDK's
// audio thread and never allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graph/OvAudioMixer.h"
#include "engine/graph/OvEqualizer.h"
#include "engine/graph/OvGraphFormatConverter.h"
#include "engine/graph/OvMultichannelMixerStage.h"
#include "engine/graph/OvParametricEqualizer.h"
#include "engine/graph/OvSpatialMixer.h"
#include "engine/graph/OvSurroundParams.h"
#include "engine/spotify/OvPlaybackSdk.h"

class OvSpotifyAudioMixer {
 public:
  static constexpr int kSetupFailed = -1;
  static constexpr int kFormatRefused = -5;
  static constexpr uint32_t kBaseFramesPerSlice = 4096;
  static constexpr double kBaseRateHz = 44100;
  static constexpr float kSetupGlobalReverbGainDb = -2.0f;

  OvSpotifyAudioMixer();
  OvSpotifyAudioMixer(const OvSpotifyAudioMixer&) = delete;
  OvSpotifyAudioMixer& operator=(const OvSpotifyAudioMixer&) = delete;
  virtual ~OvSpotifyAudioMixer();

  int attachToGraph(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus, OvSdkNode destinationNode,
                    OvSdkAudioGraph* graph, OvRenderCallbackStruct render, OvRenderCallbackStruct renderNotify,
                    OvAudioMixerMode mode, const OvStreamDescription& input, const OvStreamDescription& output);
  int setupGraph();
  // Which stages a layout runs, in order (for the wiring check): "converter", "mixer",
  // "3d-mixer", "equalizer"; empty in the direct layout.
  static std::vector<std::string> connectNodes(OvAudioMixerMode mode, bool equalizerEnabled);

  bool setEqualizer(const OvEqualizer& equalizer);
  void storeEqualizer(const OvEqualizer& equalizer) { equalizer_ = equalizer; }
  const OvEqualizer& equalizer() const { return equalizer_; }
  bool setSurroundParams(const OvSurroundParams& params);
  bool getSurroundParams(OvSurroundParams* params) const;
  bool setVolume(float volume);
  float volume() const { return volume_; }
  bool setBalance(float balance);
  void setEqualizerEnabled(bool enabled) { equalizerEnabled_ = enabled; }
  bool isEqualizerEnabled() const { return equalizerEnabled_; }
  void setRestartPending(bool pending) { restartPending_ = pending; }
  bool isRestartPending() const { return restartPending_; }

  bool isInitialized() const { return initialized_.load(); }
  OvAudioMixerMode mode() const { return mode_; }
  uint32_t maximumFramesPerSlice() const { return maxFramesPerSlice_; }
  const OvStreamDescription& inputFormat() const { return inputFormat_; }
  const OvStreamDescription& outputFormat() const { return outputFormat_; }
  // The stages, for reading back what was applied.
  const OvParametricEqualizer& equalizerStage() const { return equalizerStage_; }
  const OvSpatialMixer& spatialStage() const { return spatialStage_; }
  const OvMultichannelMixerStage& mixerStage() const { return mixerStage_; }
  // The channel count the converter delivers to the mixer (1 for the surround stage).
  uint32_t converterOutputChannels() const { return converter_.outputChannels(); }

 private:
  static int32_t sourceTrampoline(void* refCon, uint32_t frames, OvAudioBufferList* buffers) noexcept;
  static int32_t renderTrampoline(void* refCon, uint32_t frames, OvAudioBufferList* buffers) noexcept;
  int32_t render(uint32_t frames, OvAudioBufferList* buffers) noexcept;

  OvSdkAudioGraph* graph_ = nullptr;
  OvSdkNode sourceNode_ = 0, destinationNode_ = 0;
  uint32_t sourceBus_ = 0, destinationBus_ = 0;
  OvRenderCallbackStruct render_, notify_;
  OvStreamDescription pendingInput_{}, pendingOutput_{};
  OvAudioMixerMode pendingMode_ = OvAudioMixerModeMultichannel;
  OvStreamDescription inputFormat_{}, outputFormat_{};
  OvAudioMixerMode mode_ = OvAudioMixerModeMultichannel;
  uint32_t maxFramesPerSlice_ = kBaseFramesPerSlice;
  OvEqualizer equalizer_;
  OvSurroundParams surround_{};
  float volume_ = 1.0f;
  bool equalizerEnabled_ = false;
  // The wiring the graph was built with; the switch applies at the next set-up.
  bool wiredEqualizer_ = false;
  bool restartPending_ = false;
  std::atomic<bool> initialized_{false};

  OvGraphFormatConverter converter_;
  OvParametricEqualizer equalizerStage_;
  OvMultichannelMixerStage mixerStage_;
  OvSpatialMixer spatialStage_;
  std::vector<float> converted_;
  std::vector<float*> convertedPointers_;
};
