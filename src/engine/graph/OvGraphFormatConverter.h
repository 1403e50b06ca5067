// The format-conversion stage of the output graph: pulls float planar frames at the source rate
// from the graph's input callback, maps the source channels to the mixer's channel count and
// resamples them to the output rate with libsoxr (very high quality, linear phase). The resampler
// keeps its state while the graph runs, so a gapless join between two sources of the same format
// passes through one continuous filter. With equal rates the samples pass unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include <soxr.h>

#include "engine/pcm/OvAudioBufferList.h"
#include "engine/pcm/OvStreamDescription.h"

using OvRenderProc = int32_t (*)(void* refCon, uint32_t frames, OvAudioBufferList* buffers);

class OvGraphFormatConverter {
 public:
  // Largest pull of one render call, as the graph's maximum frames per slice.
  static constexpr uint32_t kMaxFramesPerSlice = 4096;

  OvGraphFormatConverter() = default;
  OvGraphFormatConverter(const OvGraphFormatConverter&) = delete;
  OvGraphFormatConverter& operator=(const OvGraphFormatConverter&) = delete;
  ~OvGraphFormatConverter();

  // Largest pull of the resampler from the input when rendering offline: a quarter as many input
  // calls (and their locks and reports) as pulls of kMaxFramesPerSlice when decimating 4:1.
  static constexpr uint32_t kOfflineMaxPullFrames = 16384;

  // Allocates every buffer the render path needs; false when the formats cannot be served. The
  // resampler pulls at most maxPullFrames source frames per input call (at least kMaxFramesPerSlice).
  bool configure(const OvStreamDescription& input, uint32_t outputChannels, double outputRateHz,
                 uint32_t maxPullFrames = kMaxFramesPerSlice);
  void setInput(OvRenderProc proc, void* refCon) {
    inputProc_ = proc;
    inputRefCon_ = refCon;
  }
  bool isResampling() const { return soxr_ != nullptr; }
  uint32_t outputChannels() const { return outputChannels_; }

  // Renders `frames` (at most kMaxFramesPerSlice) output frames into out[0..outputChannels-1].
  // A failing input callback yields silence for what it should have delivered; its status is
  // returned (0 when every pull succeeded).
  int32_t render(float* const* out, uint32_t frames);

 private:
  // Pulls `frames` source frames into input_ (silence when the pull failed); returns the input
  // callback's status.
  int32_t pullInput(uint32_t frames);
  static size_t soxrInput(void* state, soxr_in_t* data, size_t requestedFrames) noexcept;
  void release();

  OvRenderProc inputProc_ = nullptr;
  void* inputRefCon_ = nullptr;
  uint32_t inputChannels_ = 0;
  uint32_t outputChannels_ = 0;
  uint32_t maxPullFrames_ = kMaxFramesPerSlice;
  std::vector<std::vector<float>> input_;   // one per source channel
  std::vector<float> interleavedIn_;
  std::vector<float> interleavedOut_;
  OvAudioBufferListPtr inputList_;
  soxr_t soxr_ = nullptr;
  int32_t lastStatus_ = 0;
};
