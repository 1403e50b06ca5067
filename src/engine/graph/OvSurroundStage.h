// The surround path as both output mixers drive it (the engine's own graph and the streaming SDK's):
// the user's surround record applied to the spatial stage, and one slice of output rendered from
// the format converter through that stage.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/graph/OvGraphFormatConverter.h"
#include "engine/graph/OvSpatialMixer.h"
#include "engine/graph/OvSurroundParams.h"

namespace OvSurroundStage {

// False when the stage refuses the room type; the other values are taken as they are.
inline bool applyParams(OvSpatialMixer& stage, const OvSurroundParams& params) {
  if (!stage.setReverbRoomType(params.reverbRoomType)) return false;
  stage.setAttenuationCurve(params.spatialMixerAttenuationCurve);
  stage.setInputGain(params.gain);
  // A record that never set a rate (all zero) plays at normal speed.
  stage.setPlaybackRate(params.playbackRate > 0 ? params.playbackRate : 1.0f);
  stage.setReverbBlend(params.reverbBlend);
  stage.setGlobalReverbGain(params.globalReverbGain);
  stage.setOcclusionAttenuation(params.occlusionAttenuation);
  return true;
}

// Renders up to `framesLeft` frames (at most half a converter slice) into the two channels of
// `output`, pulling the mono input through `converter` into `converted`; returns the frames
// rendered. The stage may play at another rate: it says how much input the slice takes. A
// converter failure leaves its status in `status`. Runs on the render thread: no allocation.
inline uint32_t renderSlice(OvGraphFormatConverter& converter, OvSpatialMixer& stage, float* const* converted,
                            float* const* output, uint32_t framesLeft, int32_t& status) noexcept {
  constexpr uint32_t kMaxFrames = OvGraphFormatConverter::kMaxFramesPerSlice;
  const uint32_t frames = std::min(framesLeft, kMaxFrames / 2);
  const uint32_t inputFrames = std::min(stage.inputFramesFor(frames), kMaxFrames);
  if (const int32_t s = converter.render(converted, inputFrames); s != 0) status = s;
  stage.process(converted[0], inputFrames, output, frames);
  return frames;
}

}  // namespace OvSurroundStage
