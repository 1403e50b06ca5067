// The extension a network converter offers beside IOvAudioConverter: a seek that completes
// asynchronously, once the source has data at the new position.
#pragma once

#include <cstdint>
#include <functional>

class IOvAudioConverter;

// Called once with the converter and the position reached, in milliseconds.
using OvSeekCompletion = std::function<void(IOvAudioConverter* converter, uint32_t ms)>;

class IOvNetworkAudioConverter {
 public:
  IOvNetworkAudioConverter() = default;
  IOvNetworkAudioConverter(const IOvNetworkAudioConverter&) = delete;
  IOvNetworkAudioConverter& operator=(const IOvNetworkAudioConverter&) = delete;
  virtual ~IOvNetworkAudioConverter() = default;

  virtual bool seekToAsync(uint32_t ms, OvSeekCompletion completion) = 0;
};
