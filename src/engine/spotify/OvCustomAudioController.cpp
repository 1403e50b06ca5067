/*
 * Passes the SDK's bus connection to the engine's callback and compares state around each delivery
 * to notice when the connection came up or the format changed.
 */
#include "engine/spotify/OvCustomAudioController.h"

bool OvCustomAudioController::connectOutputBus(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus,
                                               OvSdkNode destinationNode, OvSdkAudioGraph* graph) {
  if (!callback_.callbackOutputBus) return false;
  // The callback answers 0 for success; only then is the flag raised, and nothing here lowers it.
  if (callback_.callbackOutputBus(sourceBus, sourceNode, destinationBus, destinationNode, graph, param_) != 0) return false;
  initialized_.store(true);
  return true;
}

int32_t OvCustomAudioController::attemptToDeliverAudioFrames(const void* frames, int32_t frameCount,
                                                             const OvSdkStreamFormat& format) {
  // Sampled on both sides of the base delivery, so a connection made in between is noticed by this
  // same call.
  const bool wasInitialized = initialized_.load();
  const int32_t result = OvSdkAudioController::attemptToDeliverAudioFrames(frames, frameCount, format);
  const bool becameInitialized = initialized_.load() != wasInitialized;
  if (becameInitialized && callback_.callbackInitialized) callback_.callbackInitialized(param_);
  const auto rate = int32_t(format.sampleRate);
  const bool changed = rate != sampleRate_ || int32_t(format.channelsPerFrame) != channelsPerFrame_ ||
                       int32_t(format.bitsPerChannel) != bitsPerChannel_;
  // A new connection reports the format even if unchanged. Rates are compared as whole numbers,
  // and a rate of 0 is not reported.
  if (format.sampleRate > 0 && (changed || becameInitialized)) {
    sampleRate_ = rate;
    channelsPerFrame_ = int32_t(format.channelsPerFrame);
    bitsPerChannel_ = int32_t(format.bitsPerChannel);
    if (delegate_) delegate_->didUpdateSampleRate(sampleRate_, channelsPerFrame_, bitsPerChannel_);
  }
  return result;
}
