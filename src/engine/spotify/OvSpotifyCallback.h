// One callback the engine registers on the SDK path: a C function and the parameter it is
// called with first. The function types of the six lists and of the audio controller's record.
#pragma once

#include <cstdint>
#include <string>

#include "engine/spotify/OvPlaybackSdk.h"

using OvSpotifyUrlCallbackFunc = void (*)(void* param, const std::string& url);
using OvSpotifyPlayStateCallbackFunc = void (*)(void* param, bool playing);
using OvSpotifyFinishCallbackFunc = void (*)(void* param);
using OvSpotifySeekPositionCallbackFunc = void (*)(void* param, uint64_t seconds);
using OvSpotifySamplingRateCallbackFunc = void (*)(void* param, int32_t rateHz);

// The audio controller's two callbacks, passed by value.
struct CallbackStruct {
  // Connects the SDK's source node to its destination through the engine's nodes; 0 is success.
  int32_t (*callbackOutputBus)(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus,
                               OvSdkNode destinationNode, OvSdkAudioGraph* graph, void* param) = nullptr;
  void (*callbackInitialized)(void* param) = nullptr;
};

template <typename F>
class OvSpotifyCallback {
 public:
  OvSpotifyCallback(F callbackFunc, void* param) : callbackFunc_(callbackFunc), param_(param) {}
  bool hasCallbackFunc(F func) const { return callbackFunc_ == func; }
  F callback() const { return callbackFunc_; }
  void* param() const { return param_; }

 private:
  F callbackFunc_;
  void* param_;
};
