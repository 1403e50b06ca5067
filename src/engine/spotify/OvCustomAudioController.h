// The SDK audio controller that lets the engine take part in the SDK's graph: the SDK's request
// to connect its source node to its destination goes to the engine's output-bus callback (which
// puts the streaming mixer between them), and every delivery of frames is watched for the graph
// coming up (the initialised callback) and for a change of the delivered format (reported once).
#pragma once

#include <atomic>

#include "engine/spotify/OvSpotifyCallback.h"

class OvCustomAudioControllerDelegate {
 public:
  virtual ~OvCustomAudioControllerDelegate() = default;
  virtual void didUpdateSampleRate(int32_t sampleRate, int32_t channels, int32_t bitCount) {}
};

class OvCustomAudioController final : public OvSdkAudioController {
 public:
  OvCustomAudioController(CallbackStruct callback, void* param) : callback_(callback), param_(param) {}

  // Not owned.
  void setAudioControllerDelegate(OvCustomAudioControllerDelegate* delegate) { delegate_ = delegate; }
  bool connectOutputBus(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus, OvSdkNode destinationNode,
                        OvSdkAudioGraph* graph) override;
  int32_t attemptToDeliverAudioFrames(const void* frames, int32_t frameCount, const OvSdkStreamFormat& format) override;

  bool initialized() const { return initialized_.load(); }
  int32_t sampleRate() const { return sampleRate_; }
  int32_t channelsPerFrame() const { return channelsPerFrame_; }
  int32_t bitsPerChannel() const { return bitsPerChannel_; }

 private:
  CallbackStruct callback_;
  void* param_;
  std::atomic<bool> initialized_{false};
  OvCustomAudioControllerDelegate* delegate_ = nullptr;
  int32_t sampleRate_ = 0;
  int32_t channelsPerFrame_ = 0;
  int32_t bitsPerChannel_ = 0;
};
