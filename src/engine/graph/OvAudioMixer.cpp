/*
 * Renders audio from a source callback into an output's buffers. Direct mode hands the buffers to
 * the source unchanged; the other modes run rate conversion, then gain and balance or the surround
 * stage, then the equaliser, and add short sounds last. A build opens the output and prepares the
 * stages, after which start() lets the output call render() through the trampoline. Volume,
 * equaliser and surround settings are remembered without a graph and applied by the next processed
 * build. Gain and balance reach the render code as atomics, while stagesMutex_ keeps it out of
 * stages being reconfigured under a playing device.
 */
#include "engine/graph/OvAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/output/OvGenericOutput.h"
#include "engine/output/OvNullDeviceOutput.h"
#include "engine/graph/OvMixerLaws.h"
#include "engine/graph/OvSurroundStage.h"

namespace {

bool sameBytes(const OvStreamDescription& a, const OvStreamDescription& b) {
  return std::memcmp(&a, &b, sizeof(OvStreamDescription)) == 0;
}

bool isFloatPlanar(const OvStreamDescription& d) {
  return d.mFormatID == kOvAudioFormatLinearPCM && (d.mFormatFlags & kOvAudioFormatFlagIsFloat) &&
         (d.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved) && d.mBytesPerFrame == 4;
}

}  // namespace

OvAudioMixer::OvAudioMixer() {
  deviceOutputFactory_ = [] { return std::make_unique<OvNullDeviceOutput>(); };
}

OvAudioMixer::~OvAudioMixer() { teardown(); }

void OvAudioMixer::noteOutputLatency() {
  outputLatencyFrames_ = output_ ? output_->latencyFrames() : 0;
}

// The pump and the output stop before the output is destroyed, and the pump's raw pointer to it is
// cleared in between, so the pump is not left pointing at a destroyed object. It also runs without
// an output, as on the first build.
void OvAudioMixer::teardown() {
  pump_.stop();
  if (output_) {
    output_->stop();
    output_->close();
  }
  pump_.setOutputUnit(nullptr, 0);
  output_.reset();
  outputLatencyFrames_ = 0;
  running_ = false;
  initialized_ = false;
  hasGraph_ = false;
}

int OvAudioMixer::rebuildGraph(OvRenderCallbackStruct render, OvRenderCallbackStruct notify,
                               OvAudioMixerMode mode, const OvStreamDescription& input,
                               const OvStreamDescription& output) {
  teardown();
  // Set before the build is tried: after a failure initialized_ stays false, and that alone makes
  // needsRebuild ask again.
  hasGraph_ = true;
  // The output opens at the output format's rate: that is this platform's preferred-rate request.
  return buildGraph(render, notify, mode, input, output);
}

int OvAudioMixer::buildGraph(OvRenderCallbackStruct render, OvRenderCallbackStruct notify,
                             OvAudioMixerMode mode, const OvStreamDescription& input,
                             const OvStreamDescription& output) {
  if (pump_.isEnabled()) {
    output_ = std::make_unique<OvGenericOutput>();
  } else {
    output_ = deviceOutputFactory_ ? deviceOutputFactory_() : nullptr;
  }
  if (!output_) return kBuildGraphFailed;
  output_->setRenderFunction(&OvAudioMixer::renderTrampoline, this);
  pump_.setOutputUnit(output_.get(), output.mSampleRate);
  render_ = render;
  notify_ = notify;

  if (mode == OvAudioMixerModeDirect) {
    if (!output_->open(output)) return kBuildFormatRefused;
  noteOutputLatency();
    inputFormat_ = input;
    outputFormat_ = output;
    mode_ = mode;
    initialized_ = true;
    return kBuildOK;
  }

  // Processed modes write floats into one buffer per channel for two channels, so other output
  // layouts are refused before the output is opened.
  if (!isFloatPlanar(output) || output.mChannelsPerFrame != 2 || !isFloatPlanar(input)) return kBuildFormatRefused;
  if (!output_->open(output)) return kBuildFormatRefused;
  noteOutputLatency();
  return configureStages(render, notify, mode, input, output);
}

// Runs at the end of a processed build and also by itself, under stagesMutex_, when changeMode
// keeps the playing output. If the converter refuses the formats, initialized_ stays false and
// render() returns -1 until a build succeeds.
int OvAudioMixer::configureStages(OvRenderCallbackStruct render, OvRenderCallbackStruct notify, OvAudioMixerMode mode,
                                  const OvStreamDescription& input, const OvStreamDescription& output) {
  render_ = render;
  notify_ = notify;
  initialized_ = false;
  // A mono source stays a single channel, which mix() feeds to both outputs; a stereo one outside
  // 3D mode gets two.
  mixerChannels_ = (mode == OvAudioMixerMode3D || input.mChannelsPerFrame == 1) ? 1 : output.mChannelsPerFrame;
  // Offline, the resampler pulls the source in larger pieces; a device keeps its period's.
  if (!converter_.configure(input, mixerChannels_, output.mSampleRate,
                            pump_.isEnabled() ? OvGraphFormatConverter::kOfflineMaxPullFrames : kMaxFramesPerSlice)) {
    return kBuildFormatRefused;
  }
  converter_.setInput(render.inputProc, render.inputProcRefCon);
  mixerInput_.assign(mixerChannels_, std::vector<float>(kMaxFramesPerSlice));
  equalizerStage_.prepare(output.mSampleRate, output.mChannelsPerFrame, kMaxFramesPerSlice);
  if (mode == OvAudioMixerMode3D) {
    spatialStage_.prepare(output.mSampleRate, kMaxFramesPerSlice / 2);
    spatialStage_.setUsesInternalReverb(true);
    spatialStage_.setRenderingFlags(spatialStage_.renderingFlags() | OvSpatialMixer::kRenderingFlagDistanceDiffusion);
    spatialStage_.setGlobalReverbGain(OvMixerLaws::kSurroundBuildGlobalReverbGainDb);
    spatialStage_.setDistance(OvMixerLaws::kSurroundDistance);
  }
  // The assign() above may have moved the sample buffers, so pointers from an earlier build no
  // longer hold.
  mixerInputPointers_.clear();
  for (auto& channel : mixerInput_) mixerInputPointers_.push_back(channel.data());

  // Mode and flag are set before the setters below are called: with initialized_ still false,
  // those would store their values and return without touching the new stages.
  inputFormat_ = input;
  outputFormat_ = output;
  mode_ = mode;
  initialized_ = true;
  // The balance is not kept across builds: the new mixer starts centred and only the equaliser
  // (when on) brings its balance back.
  applyBalance(0.0f);
  setEqualizer(equalizer_);
  setSurroundParams(surround_);
  setVolume(volume_.load());
  currentGain_ = targetGain_.load();
  return kBuildOK;
}

bool OvAudioMixer::needsRebuild(OvAudioMixerMode mode, const OvStreamDescription& input,
                                const OvStreamDescription& output) const {
  return !hasGraph_ || !sameBytes(input, inputFormat_) || !sameBytes(output, outputFormat_) || mode != mode_ ||
         !initialized_;
}

int OvAudioMixer::changeMode(OvRenderCallbackStruct render, OvRenderCallbackStruct notify,
                             OvAudioMixerMode mode) {
  if (mode == mode_) return kBuildOK;
  if (!initialized_) {
    mode_ = mode;
    return kBuildOK;
  }
  // Between two processed modes the output's format stays: the device (and the sound server's
  // stream of it) goes on playing, silent while the stages change.
  if (output_ && !output_->isGeneric() && !pump_.isEnabled() && mode_ != OvAudioMixerModeDirect &&
      mode != OvAudioMixerModeDirect) {
    std::lock_guard lock(stagesMutex_);
    const OvStreamDescription input = inputFormat_;
    const OvStreamDescription output = outputFormat_;
    return configureStages(render, notify, mode, input, output);
  }
  // Read before the rebuild, whose teardown clears running_. After a failed build start() returns
  // at once, because initialized_ is false.
  const bool wasRunning = running_;
  if (pump_.isRunning()) pump_.stop();
  const OvStreamDescription input = inputFormat_;
  const OvStreamDescription output = outputFormat_;
  int status = rebuildGraph(render, notify, mode, input, output);
  if (wasRunning) start();
  return status;
}

void OvAudioMixer::start() {
  if (!initialized_ || running_) return;
  if (!output_->start()) return;
  running_ = true;
  pump_.start();
}

void OvAudioMixer::stop() {
  if (!running_) return;
  // The pump drives the output, so it stops first; start() goes the other way round and sets
  // running_ only once the output has started.
  pump_.stop();
  output_->stop();
  running_ = false;
}

// The settings are stored even when they cannot be applied yet: turning the equaliser on or
// building a processed graph calls this again with equalizer_ itself, hence the address check.
bool OvAudioMixer::setEqualizer(const OvEqualizer& equalizer) {
  if (&equalizer != &equalizer_) equalizer_ = equalizer;
  if (mode_ == OvAudioMixerModeDirect || !equalizerEnabled_.load() || !initialized_) return true;
  if (equalizer_.bandCount() == 0) return true;
  if (!equalizerStage_.setParameters(equalizer_.bands(), equalizer_.gain())) return false;
  applyBalance(equalizer_.balance());
  return true;
}

bool OvAudioMixer::setEqualizerEnabled(bool enabled, OvRenderCallbackStruct render) {
  if (enabled && !equalizerEnabled_.load() && initialized_ && mode_ != OvAudioMixerModeDirect) {
    // The filters still hold the signal of the moment they were switched off; played now, it would
    // ring out as a click. The render thread starts them from rest at its next pass.
    equalizerStage_.requestReset();
  }
  // Stored after the reset request, so that a render pass that sees the equaliser switched on
  // finds the request already made.
  equalizerEnabled_.store(enabled);
  if (mode_ == OvAudioMixerModeDirect) return true;
  if (initialized_) {
    if (!running_) {
      render_ = render;
      converter_.setInput(render.inputProc, render.inputProcRefCon);
    }
    if (enabled) return setEqualizer(equalizer_);
    applyBalance(0.0f);
  }
  return true;
}

bool OvAudioMixer::setSurroundParams(const OvSurroundParams& params) {
  if (&params != &surround_) surround_ = params;
  if (!initialized_ || mode_ != OvAudioMixerMode3D) return true;
  return OvSurroundStage::applyParams(spatialStage_, surround_);
}

bool OvAudioMixer::getSurroundParams(OvSurroundParams* params) const {
  if (!params || !initialized_ || mode_ != OvAudioMixerMode3D) return false;
  *params = surround_;
  params->setName("");
  return true;
}

void OvAudioMixer::setVolume(float volume) {
  // Kept before the mode check, so that a volume set in direct mode, where samples pass unscaled,
  // takes effect at the next processed build.
  volume_.store(volume);
  if (!initialized_ || mode_ == OvAudioMixerModeDirect) return;
  if (mode_ == OvAudioMixerMode3D) {
    const bool silent = silent_.load();
    const float gainDb = OvMixerLaws::surroundGainDb(volume, silent);
    targetGain_.store(OvMixerLaws::dbToLinear(gainDb));
    // The surround stage applies the gain; its global reverb gain follows the volume.
    spatialStage_.setOutputGain(gainDb);
    spatialStage_.setGlobalReverbGain(OvMixerLaws::surroundGlobalReverbGainDb(volume, silent));
  } else {
    targetGain_.store(OvMixerLaws::multichannelVolume(volume, silent_.load()));
  }
}

// On a processed graph the value holds only until the next build, or until the equaliser is
// applied or switched off, each of which sets the balance anew.
void OvAudioMixer::setBalance(float balance) { applyBalance(balance); }

void OvAudioMixer::applyBalance(float balance) {
  // Without the clamp a balance of 1.5 would give channel 0 a gain of 1 - 1.5 = -0.5 in mix(), an
  // inverted signal instead of silence.
  balance_.store(std::clamp(balance, -1.0f, 1.0f));
  if (mode_ == OvAudioMixerMode3D) {
    spatialStage_.setDistance(OvMixerLaws::kSurroundDistance);
    spatialStage_.setAzimuth(OvMixerLaws::surroundAzimuthDegrees(balance_.load()));
  }
}

int32_t OvAudioMixer::renderTrampoline(void* refCon, uint32_t frames, OvAudioBufferList* buffers) noexcept {
  return static_cast<OvAudioMixer*>(refCon)->render(frames, buffers);
}

// Does not wait for the lock, since the output needs its samples on time: a pass that meets a
// reconfiguration is filled with silence and returns 0, without calling the source or the notify
// callback.
int32_t OvAudioMixer::render(uint32_t frames, OvAudioBufferList* buffers) {
  std::unique_lock stages(stagesMutex_, std::try_to_lock);
  if (!stages.owns_lock()) {
    if (buffers)
      for (uint32_t c = 0; c < buffers->mNumberBuffers; ++c)
        if (buffers->mBuffers[c].mData)
          std::memset(buffers->mBuffers[c].mData, 0, std::min<size_t>(buffers->mBuffers[c].mDataByteSize, size_t{frames} * sizeof(float)));
    return 0;
  }
  if (!initialized_ || !buffers) return -1;
  int32_t status = 0;
  if (mode_ == OvAudioMixerModeDirect) {
    // DoP frames are interleaved in one buffer; a caller offering less room (the offline pump's
    // planar float blocks) cannot take them.
    if (buffers->mNumberBuffers < 1 ||
        uint64_t(frames) * outputFormat_.mBytesPerFrame > buffers->mBuffers[0].mDataByteSize) {
      return -1;
    }
    status = render_.inputProc ? render_.inputProc(render_.inputProcRefCon, frames, buffers) : -1;
  } else {
    const uint32_t outChannels = std::min<uint32_t>(buffers->mNumberBuffers, 2);
    float* out[2] = {nullptr, nullptr};
    for (uint32_t c = 0; c < outChannels; ++c) out[c] = static_cast<float*>(buffers->mBuffers[c].mData);
    uint32_t done = 0;
    const bool surround = mode_ == OvAudioMixerMode3D && outChannels == 2;
    while (done < frames) {
      if (surround) {
        float* dest[2] = {out[0] + done, out[1] + done};
        const uint32_t chunk =
            OvSurroundStage::renderSlice(converter_, spatialStage_, mixerInputPointers_.data(), dest, frames - done, status);
        processEqualizer(dest, outChannels, chunk);
        done += chunk;
        continue;
      }
      // The converter writes into mixerInput_, which holds kMaxFramesPerSlice frames per channel,
      // so longer requests are split.
      const uint32_t chunk = std::min(frames - done, kMaxFramesPerSlice);
      int32_t s = converter_.render(mixerInputPointers_.data(), chunk);
      // A failed slice is remembered but does not end the loop, and later good slices do not clear
      // it, so the rest of the buffer is still rendered.
      if (s != 0) status = s;
      mix(out, outChannels, done, chunk);
      float* eq[2] = {out[0] ? out[0] + done : nullptr, out[1] ? out[1] + done : nullptr};
      processEqualizer(eq, outChannels, chunk);
      done += chunk;
    }
    // Added after gain, balance and equaliser, so none of them changes these sounds.
    shortSounds_.mixInto(out, outChannels, frames, outputFormat_.mSampleRate);
    for (uint32_t c = 0; c < outChannels; ++c) buffers->mBuffers[c].mDataByteSize = frames * sizeof(float);
  }
  // Reached after a failed render too, but not after the early returns above.
  if (notify_.inputProc) notify_.inputProc(notify_.inputProcRefCon, frames, buffers);
  return status;
}

void OvAudioMixer::processEqualizer(float* const* channels, uint32_t channelCount, uint32_t frames) {
  if (equalizerEnabled_.load()) equalizerStage_.process(channels, channelCount, frames);
}

// The gain moves from where the last slice ended to the target by this slice's last frame: from 0
// to 1 over 4 frames it takes 0.25, 0.5, 0.75 and 1. Ending on the target lets the next slice
// start without a jump.
void OvAudioMixer::mix(float* const* out, uint32_t outChannels, uint32_t offset, uint32_t frames) {
  const float from = currentGain_;
  const float to = targetGain_.load(std::memory_order_relaxed);
  const float balance = balance_.load(std::memory_order_relaxed);
  // Only the side turned away from is lowered: a balance of 0.25 gives channel 0 a gain of 0.75
  // and leaves channel 1 at 1.
  const float sideGain[2] = {balance > 0 ? 1.0f - balance : 1.0f, balance < 0 ? 1.0f + balance : 1.0f};
  for (uint32_t c = 0; c < outChannels; ++c) {
    const float* in = mixerInputPointers_[std::min(c, mixerChannels_ - 1)];
    float* dst = out[c] + offset;
    if (from == to) {
      const float g = to * sideGain[c];
      for (uint32_t i = 0; i < frames; ++i) dst[i] = in[i] * g;
    } else {
      // A linear ramp over the slice keeps gain changes (fades, volume) free of zipper noise.
      const float step = (to - from) / float(frames);
      for (uint32_t i = 0; i < frames; ++i) dst[i] = in[i] * (from + step * float(i + 1)) * sideGain[c];
    }
  }
  currentGain_ = to;
}
