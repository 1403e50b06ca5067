// Enumerations and records shared by the player facade, the engine core and its output graph:
// output modes, mixer layouts, up-sampling policy and the 64-bit entries of the output-rate lists
// (rate in the low 32 bits, sample-format word in the high 32 bits).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Url.h"

// What the output graph sends to the device.
enum OvOutputMode : int {
  OvOutputModeProcessed = 0,  // format converter, mixer, equaliser
  OvOutputModeDirect = 1,     // DoP frames straight to the device
};

// Layout of the output graph.
enum OvAudioMixerMode : int {
  OvAudioMixerModeMultichannel = 0,
  OvAudioMixerMode3D = 1,
  OvAudioMixerModeDirect = 2,
};

// How the output rate follows the source rate.
enum OvUpSamplingMode : int {
  OvUpSamplingModeSourceRate = 0,      // the source rate when supported
  OvUpSamplingModeHighest = 1,         // highest supported rate within the maximum
  OvUpSamplingModePowerOfTwo = 2,      // highest supported power-of-two multiple within the maximum
};

// One entry of a supported or forced output-rate list.
using OvRateListEntry = uint64_t;
using OvRateList = std::vector<OvRateListEntry>;

constexpr OvRateListEntry OvRateListEntryMake(uint32_t rateHz, uint32_t sampleFormat) {
  return (static_cast<uint64_t>(sampleFormat) << 32) | rateHz;
}
constexpr uint32_t OvRateListEntryRate(OvRateListEntry entry) { return static_cast<uint32_t>(entry); }
constexpr uint32_t OvRateListEntrySampleFormat(OvRateListEntry entry) {
  return static_cast<uint32_t>(entry >> 32);
}

// Sample-format word stored beside device rates.
constexpr uint32_t kOvDeviceRateSampleFormat = 16;

// Reports of an engine (or an engine-like player) to its owner; each takes its context first.
using OvWillChangePlayMusicCallback = void (*)(void* params, const platform::Url& url);
using OvDidChangePlayMusicCallback = void (*)(void* params, const platform::Url& url);
using OvChangePlayStateCallback = void (*)(void* params, int playing);
using OvFinishPlayingCallback = void (*)(void* params);
using OvSeekPositionCallback = void (*)(void* params, uint32_t ms);
using OvAnalyzeDataCallback = void (*)(void* params, const float* input, uint32_t inputLength, const float* output,
                                       uint32_t outputLength);
using OvAnalyzeDSDDataCallback = void (*)(void* params, const char* data, uint32_t length, uint32_t blockCount);
using OvChangeOutputSamplingrateCallback = void (*)(void* params, uint32_t rateHz);
using OvChangeOutputModeCallback = void (*)(void* params, int outputMode);
using OvErrorOccerCallback = void (*)(void* params, int code);

struct OvAudioPlayerCallbacks {
  OvWillChangePlayMusicCallback willChangePlayMusic = nullptr;
  OvDidChangePlayMusicCallback didChangePlayMusic = nullptr;
  OvChangePlayStateCallback changePlayState = nullptr;
  OvFinishPlayingCallback finishPlaying = nullptr;
  OvSeekPositionCallback seekPosition = nullptr;
  OvAnalyzeDataCallback analyzeData = nullptr;
  OvAnalyzeDSDDataCallback analyzeDSDData = nullptr;
  OvChangeOutputSamplingrateCallback changeOutputSamplingrate = nullptr;
  OvChangeOutputModeCallback changeOutputMode = nullptr;
  OvErrorOccerCallback errorOccer = nullptr;
  void* params = nullptr;
};
