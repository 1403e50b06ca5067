// Converts packed, interleaved, little-endian PCM (8-bit unsigned; 16, 24 or 32-bit signed)
// into another sample layout at the same rate: the engine's float working format
// (non-interleaved), or integer words, interleaved or not. Integer samples are scaled by
// their container width, so a b-bit sample becomes sample / 2^(b-1) exactly in float for
// b ≤ 24 and integer output of the same width is bit-identical.
//
// Rate conversion is not offered (the engine asks the decoders for their own rate and converts
// rates in the output graph): a converter built for two different rates is invalid and says so
// once on standard error. Non-interleaved input is a caller's mistake: convert throws
// std::invalid_argument.
#pragma once

#include <cstdint>

#include "engine/pcm/OvAudioFormat.h"
#include "engine/convert/OvResampler.h"
#include "engine/pcm/OvStreamDescription.h"

class OvAudioToolboxResampler : public OvResampler {
 public:
  OvAudioToolboxResampler(uint32_t inputRate, OvSampleFormat inputFormat, uint32_t inputChannels,
                          uint32_t outputRate, OvSampleFormat outputFormat, uint32_t outputChannels);

  // Whether the conversion can be done; convert() does nothing otherwise.
  bool isValid() const { return valid_; }
  const OvStreamDescription& inputDescription() const { return input_; }
  const OvStreamDescription& outputDescription() const { return output_; }

  // Converts every whole input frame (a trailing partial frame is ignored); returns the
  // output frames, 0 on failure or when the set is null.
  uint32_t convert(const void* input, uint32_t inputBytes, OvAudioBufferSet* output) override;

  // The same conversion straight from a decoder's per-channel 32-bit samples (right-justified,
  // `bits` significant bits, as libFLAC hands them out), frames [first, first + frames):
  // the output is identical to packing them into the input layout first, without the pass.
  uint32_t convertChannels(const int32_t* const* channels, uint32_t bits, uint32_t first, uint32_t frames,
                           OvAudioBufferSet* output);
  // The same into caller-owned buffers (one per output channel when non-interleaved, else
  // one), each with room for `frames` output frames. Meant for buffers read back later by
  // another thread (a ring): float output bypasses the cache where the processor can.
  uint32_t convertChannelsInto(const int32_t* const* channels, uint32_t bits, uint32_t first, uint32_t frames,
                               uint8_t* const* destinations);

 private:
  uint32_t convertChannelsTo(const int32_t* const* channels, uint32_t bits, uint32_t first, uint32_t frames,
                             uint8_t* const* destinations, bool streaming);

  OvStreamDescription input_;
  OvStreamDescription output_;
  uint32_t channels_;
  uint32_t inputBytesPerSample_;
  uint32_t outputBytesPerSample_;
  bool outputFloat_;
  bool outputPlanar_;
  bool valid_ = false;
  bool nonInterleavedInput_ = false;
};
