/*
 * Builds and runs the engine's stages inside the playback SDK's render graph. attachToGraph
 * records the nodes, formats and mode; setupGraph configures the stages from them and installs a
 * callback on the destination node. From then on the destination pulls audio: render has the
 * converter fetch source frames through sourceTrampoline, then mixes and equalises them slice by
 * slice. The equaliser, surround and volume setters store their value before they look at
 * initialized_, so a value set early is applied when setupGraph next builds a processing layout.
 */
#include "engine/spotify/OvSpotifyAudioMixer.h"

#include <algorithm>
#include <cmath>

#include "platform/AudioSession.h"
#include "engine/graph/OvMixerLaws.h"
#include "engine/graph/OvSurroundStage.h"

OvSpotifyAudioMixer::OvSpotifyAudioMixer() = default;

// Only the stages are ours; the graph attached is the SDK's and stays with it.
OvSpotifyAudioMixer::~OvSpotifyAudioMixer() {
  // The node's callback carries this object as its context, so it is cleared before the stages are
  // destroyed.
  if (graph_ && initialized_.load()) graph_->setNodeInputCallback(destinationNode_, destinationBus_, nullptr, nullptr);
}

int OvSpotifyAudioMixer::attachToGraph(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus,
                                       OvSdkNode destinationNode, OvSdkAudioGraph* graph, OvRenderCallbackStruct render,
                                       OvRenderCallbackStruct renderNotify, OvAudioMixerMode mode,
                                       const OvStreamDescription& input, const OvStreamDescription& output) {
  // Lowered first, so that render answers -1 while the fields below and the stages are being
  // replaced.
  initialized_.store(false);
  graph_ = graph;
  sourceBus_ = sourceBus;
  sourceNode_ = sourceNode;
  destinationBus_ = destinationBus;
  destinationNode_ = destinationNode;
  render_ = render;
  notify_ = renderNotify;
  pendingMode_ = mode;
  pendingInput_ = input;
  pendingOutput_ = output;
  if (output.mSampleRate > 0) platform::AudioSession::shared().setPreferredSampleRate(uint32_t(output.mSampleRate));
  const int status = setupGraph();
  restartPending_ = false;
  return status;
}

std::vector<std::string> OvSpotifyAudioMixer::connectNodes(OvAudioMixerMode mode, bool equalizerEnabled) {
  if (mode == OvAudioMixerModeDirect) return {};
  const char* mixer = mode == OvAudioMixerMode3D ? "3d-mixer" : "mixer";
  if (equalizerEnabled) return {"converter", mixer, "equalizer"};
  return {"converter", mixer};
}

int OvSpotifyAudioMixer::setupGraph() {
  if (!graph_) return kSetupFailed;
  const double rate = pendingOutput_.mSampleRate;
  // Scales the slice with the rate so that it lasts about 93 ms at any rate: 44100 Hz gives 4096
  // frames, 88200 Hz gives 8192, and 48000 Hz gives 4458 after truncation.
  maxFramesPerSlice_ = uint32_t(kBaseFramesPerSlice * rate / kBaseRateHz);
  if (pendingMode_ == OvAudioMixerModeDirect) {
    // The SDK's audio reaches the destination as the SDK made it.
    graph_->setNodeInputCallback(destinationNode_, destinationBus_, sourceTrampoline, this);
    inputFormat_ = pendingInput_;
    outputFormat_ = pendingOutput_;
    mode_ = OvAudioMixerModeDirect;
    wiredEqualizer_ = false;
    initialized_.store(true);
    return 0;
  }
  const uint32_t mixerInputChannels = pendingMode_ == OvAudioMixerMode3D ? 1 : 2;
  // Written as !(rate > 0) so that NaN is refused along with zero and negative rates. After a
  // refusal through attachToGraph, initialized_ stays false and nothing is rendered.
  if (!(rate > 0) || !converter_.configure(pendingInput_, mixerInputChannels, rate)) return kFormatRefused;
  converter_.setInput(sourceTrampoline, this);
  // One block holds a run of samples per channel, allocated here so that render need not allocate.
  // The second channel starts kMaxFramesPerSlice floats after the first. The pointers lead into
  // this block, so they must be rebuilt whenever it is reassigned.
  converted_.assign(size_t(mixerInputChannels) * OvGraphFormatConverter::kMaxFramesPerSlice, 0.0f);
  convertedPointers_.assign(mixerInputChannels, nullptr);
  for (uint32_t c = 0; c < mixerInputChannels; ++c)
    convertedPointers_[c] = converted_.data() + size_t(c) * OvGraphFormatConverter::kMaxFramesPerSlice;
  equalizerStage_.prepare(rate, 2, maxFramesPerSlice_);
  mixerStage_.prepare(rate);
  spatialStage_.prepare(rate, OvGraphFormatConverter::kMaxFramesPerSlice / 2);
  if (pendingMode_ == OvAudioMixerMode3D) {
    spatialStage_.setUsesInternalReverb(true);
    spatialStage_.setRenderingFlags(spatialStage_.renderingFlags() | OvSpatialMixer::kRenderingFlagDistanceDiffusion);
    // Only a starting value: the setVolume call at the end sets this gain again from the volume
    // law.
    spatialStage_.setGlobalReverbGain(kSetupGlobalReverbGainDb);
  }
  inputFormat_ = pendingInput_;
  outputFormat_ = pendingOutput_;
  mode_ = pendingMode_;
  wiredEqualizer_ = equalizerEnabled_;
  // Must come after mode_ is assigned and before the setters below, because they return early
  // while this is false and choose their stage by mode_.
  initialized_.store(true);
  graph_->setNodeInputCallback(destinationNode_, destinationBus_, renderTrampoline, this);
  setEqualizer(equalizer_);
  setSurroundParams(surround_);
  setVolume(volume_);
  return 0;
}

// Returns true when the record was only stored. Otherwise the bands go first, and the balance held
// in the same record is applied only if the stage accepts them. setupGraph passes equalizer_
// itself, hence the address test before copying.
bool OvSpotifyAudioMixer::setEqualizer(const OvEqualizer& equalizer) {
  if (&equalizer != &equalizer_) equalizer_ = equalizer;
  if (mode_ == OvAudioMixerModeDirect || !equalizerEnabled_ || !initialized_.load() || equalizer_.bandCount() == 0)
    return true;
  if (!equalizerStage_.setParameters(equalizer_.bands(), equalizer_.gain())) return false;
  return setBalance(equalizer_.balance());
}

bool OvSpotifyAudioMixer::setSurroundParams(const OvSurroundParams& params) {
  if (&params != &surround_) surround_ = params;
  if (!initialized_.load() || mode_ != OvAudioMixerMode3D) return true;
  return OvSurroundStage::applyParams(spatialStage_, surround_);
}

// Reads the stage rather than surround_, so the caller gets the values in effect. Outside a
// running surround layout it returns true and leaves the record untouched; only a null pointer
// gives false.
bool OvSpotifyAudioMixer::getSurroundParams(OvSurroundParams* params) const {
  if (!params) return false;
  if (mode_ != OvAudioMixerMode3D || !initialized_.load()) return true;
  params->reverbRoomType = spatialStage_.reverbRoomType();
  params->spatialMixerAttenuationCurve = spatialStage_.attenuationCurve();
  params->gain = spatialStage_.inputGain();
  params->playbackRate = spatialStage_.playbackRate();
  params->reverbBlend = spatialStage_.reverbBlend();
  params->globalReverbGain = spatialStage_.globalReverbGain();
  params->occlusionAttenuation = spatialStage_.occlusionAttenuation();
  params->setName("");
  return true;
}

// The surround layout derives two gains from one volume, so that the reverb level moves with the
// output level. In the direct layout the volume is only remembered.
bool OvSpotifyAudioMixer::setVolume(float volume) {
  volume_ = volume;
  if (!initialized_.load()) return true;
  if (mode_ == OvAudioMixerMode3D) {
    spatialStage_.setOutputGain(OvMixerLaws::surroundGainDb(volume, false));
    spatialStage_.setGlobalReverbGain(OvMixerLaws::surroundGlobalReverbGainDb(volume, false));
  } else if (mode_ == OvAudioMixerModeMultichannel) {
    mixerStage_.setGain(volume);
  }
  return true;
}

// In the surround layout balance becomes an angle at a fixed distance. The value is not kept here:
// the one setupGraph replays is inside the equaliser record.
bool OvSpotifyAudioMixer::setBalance(float balance) {
  if (mode_ == OvAudioMixerMode3D) {
    spatialStage_.setDistance(OvMixerLaws::kSurroundDistance);
    spatialStage_.setAzimuth(OvMixerLaws::surroundAzimuthDegrees(balance));
  } else {
    mixerStage_.setBalance(balance);
  }
  return true;
}

// Feeds the converter in the processing layouts and serves as the destination's own callback in
// the direct one.
int32_t OvSpotifyAudioMixer::sourceTrampoline(void* refCon, uint32_t frames, OvAudioBufferList* buffers) noexcept {
  auto* self = static_cast<OvSpotifyAudioMixer*>(refCon);
  return self->graph_ ? self->graph_->renderSourceNode(self->sourceNode_, frames, buffers) : -1;
}

int32_t OvSpotifyAudioMixer::renderTrampoline(void* refCon, uint32_t frames, OvAudioBufferList* buffers) noexcept {
  return static_cast<OvSpotifyAudioMixer*>(refCon)->render(frames, buffers);
}

int32_t OvSpotifyAudioMixer::render(uint32_t frames, OvAudioBufferList* buffers) noexcept {
  if (!initialized_.load() || !buffers || buffers->mNumberBuffers < 2) return -1;
  float* out[2] = {static_cast<float*>(buffers->mBuffers[0].mData), static_cast<float*>(buffers->mBuffers[1].mData)};
  int32_t status = 0;
  uint32_t done = 0;
  const bool surround = mode_ == OvAudioMixerMode3D;
  // The conversion buffers limit each pass. If the limit were 512, a request for 1000 frames would
  // run as 512 and then 488.
  while (done < frames) {
    float* dest[2] = {out[0] + done, out[1] + done};
    uint32_t chunk;
    if (surround) {
      // The helper picks its own slice length and returns it, so the loop relies on a result
      // between 1 and the frames left.
      chunk = OvSurroundStage::renderSlice(converter_, spatialStage_, convertedPointers_.data(), dest, frames - done, status);
    } else {
      chunk = std::min(frames - done, OvGraphFormatConverter::kMaxFramesPerSlice);
      // An error is remembered but does not end the loop, so the later stages still run over the
      // whole request.
      if (int32_t s = converter_.render(convertedPointers_.data(), chunk); s != 0) status = s;
      mixerStage_.process(convertedPointers_.data(), uint32_t(convertedPointers_.size()), dest, chunk);
    }
    if (wiredEqualizer_) equalizerStage_.process(dest, 2, chunk);
    done += chunk;
  }
  // Each buffer holds one channel, so 512 frames make 2048 bytes.
  for (uint32_t c = 0; c < 2; ++c) buffers->mBuffers[c].mDataByteSize = frames * sizeof(float);
  if (notify_.inputProc) notify_.inputProc(notify_.inputProcRefCon, frames, buffers);
  return status;
}
