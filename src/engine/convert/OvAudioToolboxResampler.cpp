/*
 * Converts PCM samples along two paths: packed bytes pass through convert, convertFrom and
 * convertFrames, and per-channel integers through convertChannelsTo and convertChannelsAs. Integer
 * output on both goes through a left-justified 32-bit value that store narrows; float output is
 * scaled by a power of two, so both paths give the same samples. The constructor settles once
 * whether the pair of formats can be handled, and a refused pair never writes output. Sample
 * widths become template arguments before the loops start, with a width of zero standing for float
 * output. No sample state is carried from one call to the next.
 */
#include "engine/convert/OvAudioToolboxResampler.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Scaling by a power of two: exact, and equal to the packed path's result. Streaming stores
// skip reading the destination's cache lines first, which costs more than the conversion
// when the destination is a ring the reader last touched long ago.
void intToFloat(const int32_t* __restrict src, float* __restrict dst, uint32_t n, float scale, bool streaming) {
  // Shared by the three loops below, so each one continues at the sample where the previous one
  // stopped.
  uint32_t i = 0;
#if defined(__SSE2__)
  // Stepping one float at a time reaches a 16-byte boundary only from an address that is a
  // multiple of four; any other destination takes the plain loop at the end.
  if (streaming && (reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
    // _mm_stream_ps faults on an address that is not 16-byte aligned. A destination ending in hex
    // 4 takes three single samples here first.
    for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i) dst[i] = float(src[i]) * scale;
    const __m128 scales = _mm_set1_ps(scale);
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_stream_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scales));
    }
    // Streaming stores are weakly ordered: make them visible before the caller publishes.
    _mm_sfence();
  }
#else
  (void)streaming;
#endif
  // Converts the up to three samples left after the packed loop, or the whole block when nothing
  // was streamed.
  for (; i < n; ++i) dst[i] = float(src[i]) * scale;
}

// An input sample as a left-justified 32-bit value (8-bit input is unsigned).
template <uint32_t Bytes>
inline int32_t load(const uint8_t* p) {
  if constexpr (Bytes == 1) {
    // Flipping the top bit moves the unsigned midpoint to zero: 0x80 becomes 0, 0xFF becomes
    // 0x7F000000 and 0x00 becomes the most negative value.
    return int32_t(uint32_t(p[0] ^ 0x80u) << 24);
  } else if constexpr (Bytes == 2) {
    // Bytes 00 40 give 0x40000000, which is half of full scale at any input width.
    return int32_t((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 24));
  } else if constexpr (Bytes == 3) {
    return int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24));
  } else {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
  }
}

// Writes a left-justified value as an output sample of Bytes bytes (0: float).
template <uint32_t Bytes>
inline void store(int32_t v, uint8_t* p) {
  if constexpr (Bytes == 0) {
    // Exact for up to 24 significant bits: the scale is a power of two.
    const float f = float(v) * (1.0f / 2147483648.0f);
    // The destination is a byte pointer, and copying the bytes avoids any demand on its alignment
    // or type.
    std::memcpy(p, &f, sizeof f);
  } else if constexpr (Bytes == 1) {
    // Reverses the sign flip made in load, so 8-bit input to 8-bit output returns the same byte.
    p[0] = uint8_t((uint32_t(v) >> 24) ^ 0x80u);
  } else {
    // Narrowing cuts the low bits without rounding: 0x12345678 stored as two bytes keeps 0x1234,
    // written as 34 12.
    const uint32_t u = uint32_t(v) >> (32 - 8 * Bytes);
    for (uint32_t i = 0; i < Bytes; ++i) p[i] = uint8_t(u >> (8 * i));
  }
}

// Both widths are compile-time constants, so load and store choose their branch outside the sample
// loops. The output set must already hold enough buffers and bytes, which convert arranges.
template <uint32_t InBytes, uint32_t OutBytes>
void convertFrames(const uint8_t* in, uint32_t frames, uint32_t channels, bool planar, OvAudioBufferSet& out) {
  constexpr uint32_t outSize = OutBytes == 0 ? 4 : OutBytes;
  if (planar) {
    for (uint32_t c = 0; c < channels; ++c) {
      uint8_t* dst = out.data(c);
      // For 16-bit stereo, channel 1 starts at byte 2 and advances 4 bytes per frame.
      const uint8_t* src = in + c * InBytes;
      for (uint32_t i = 0; i < frames; ++i) store<OutBytes>(load<InBytes>(src + size_t(i) * channels * InBytes), dst + size_t(i) * outSize);
    }
  } else {
    uint8_t* dst = out.data(0);
    const size_t samples = size_t(frames) * channels;
    for (size_t i = 0; i < samples; ++i) store<OutBytes>(load<InBytes>(in + i * InBytes), dst + i * outSize);
  }
}

// Turns the run-time output width into a template argument. The default case means four bytes,
// because the constructor accepts integer words of one to four bytes only.
template <uint32_t InBytes>
void convertFrom(uint32_t outBytes, const uint8_t* in, uint32_t frames, uint32_t channels, bool planar,
                 OvAudioBufferSet& out) {
  switch (outBytes) {
    case 0: convertFrames<InBytes, 0>(in, frames, channels, planar, out); break;
    case 1: convertFrames<InBytes, 1>(in, frames, channels, planar, out); break;
    case 2: convertFrames<InBytes, 2>(in, frames, channels, planar, out); break;
    case 3: convertFrames<InBytes, 3>(in, frames, channels, planar, out); break;
    default: convertFrames<InBytes, 4>(in, frames, channels, planar, out); break;
  }
}

// Interleaved float: frame by frame, every channel scaled straight from its sample (a power of
// two, so equal to scaling the left-justified value). Stereo, the common case, is written in
// pairs of frames.
void interleaveToFloat(const int32_t* const* channels, uint32_t channelCount, uint32_t bits, uint32_t first,
                       uint32_t frames, float* __restrict dst) {
  // For 16 bits the scale is 2^-15, so a sample of 16384 becomes 0.5.
  const float scale = std::ldexp(1.0f, -int(bits - 1));
  if (channelCount == 2) {
    const int32_t* __restrict left = channels[0] + first;
    const int32_t* __restrict right = channels[1] + first;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 scales = _mm_set1_ps(scale);
    for (; i + 4 <= frames; i += 4) {
      const __m128 l = _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i))), scales);
      const __m128 r = _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i))), scales);
      // The low halves interleave to L0 R0 L1 R1 and the high halves to L2 R2 L3 R3, filling eight
      // floats from four frames.
      _mm_storeu_ps(dst + 2 * i, _mm_unpacklo_ps(l, r));
      _mm_storeu_ps(dst + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < frames; ++i) {
      dst[2 * i] = float(left[i]) * scale;
      dst[2 * i + 1] = float(right[i]) * scale;
    }
    return;
  }
  // Other channel counts are written one channel at a time with a stride: with six channels,
  // channel 2 fills floats 2, 8, 14 and so on.
  for (uint32_t c = 0; c < channelCount; ++c) {
    const int32_t* __restrict src = channels[c] + first;
    float* out = dst + c;
    for (uint32_t i = 0; i < frames; ++i) out[size_t(i) * channelCount] = float(src[i]) * scale;
  }
}

template <uint32_t OutBytes>
void convertChannelsAs(const int32_t* const* channels, uint32_t channelCount, uint32_t bits, uint32_t first,
                       uint32_t frames, bool planar, uint8_t* const* destinations, bool streaming) {
  constexpr uint32_t outSize = OutBytes == 0 ? 4 : OutBytes;
  // Moves the sample's top significant bit to bit 31. The callers admit 1 to 32 bits, which keeps
  // the shift between 0 and 31 and therefore defined.
  const uint32_t shift = 32 - bits;
  if constexpr (OutBytes == 0) {
    if (!planar) {
      interleaveToFloat(channels, channelCount, bits, first, frames, reinterpret_cast<float*>(destinations[0]));
      return;
    }
  }
  for (uint32_t c = 0; c < channelCount; ++c) {
    const int32_t* __restrict src = channels[c] + first;
    if constexpr (OutBytes == 0) {
      if (planar) {
        // Only this planar float case honours streaming. Scaling by 2^-(bits-1) spares the shift
        // and gives the value that store would have produced.
        intToFloat(src, reinterpret_cast<float*>(destinations[c]), frames, std::ldexp(1.0f, -int(bits - 1)),
                   streaming);
        continue;
      }
    }
    // Interleaved output has a single destination, where each channel starts at its own offset and
    // skips over the others.
    uint8_t* dst = planar ? destinations[c] : destinations[0] + size_t(c) * outSize;
    const size_t stride = planar ? outSize : size_t(channelCount) * outSize;
    // The shift is done unsigned so that sign bits simply fall off the top: -1 in 24 bits becomes
    // 0xFFFFFF00.
    for (uint32_t i = 0; i < frames; ++i) store<OutBytes>(int32_t(uint32_t(src[i]) << shift), dst + i * stride);
  }
}

// Accepts integers whose significant bits fill their container, so 24 bits carried in four bytes
// are refused.
bool integerWord(OvSampleFormat f) {
  const uint32_t bytes = OvSampleFormatBytes(f);
  return !OvSampleFormatIsFloat(f) && bytes >= 1 && bytes <= 4 && OvSampleFormatBits(f) == bytes * 8;
}

}  // namespace

// Fills both descriptions even for a refused pair, so they can be read either way; valid_ is set
// last, after every check has passed.
OvAudioToolboxResampler::OvAudioToolboxResampler(uint32_t inputRate, OvSampleFormat inputFormat,
                                                 uint32_t inputChannels, uint32_t outputRate,
                                                 OvSampleFormat outputFormat, uint32_t outputChannels)
    : channels_(inputChannels),
      inputBytesPerSample_(OvSampleFormatBytes(inputFormat)),
      outputBytesPerSample_(OvSampleFormatBytes(outputFormat)),
      outputFloat_(OvSampleFormatIsFloat(outputFormat)),
      outputPlanar_(OvSampleFormatIsNonInterleaved(outputFormat)) {
  OvDescriptionFromSampleFormat(input_, inputRate, inputFormat, inputChannels);
  OvDescriptionFromSampleFormat(output_, outputRate, outputFormat, outputChannels);
  if (OvSampleFormatIsNonInterleaved(inputFormat)) {
    // A caller's mistake: refused when it feeds input (convert).
    nonInterleavedInput_ = true;
    return;
  }
  // The layout flag is masked off because planar and interleaved output are both possible; only
  // the sample word is judged here.
  const bool outputOk = integerWord(outputFormat & ~kOvSampleFormatNonInterleavedFlag) ||
                        (outputFloat_ && outputBytesPerSample_ == 4 && OvSampleFormatBits(outputFormat) == 32);
  // Channels are copied one to one with no mixing, so the counts must match. Refusing zero
  // channels also keeps convert from dividing by a frame size of zero.
  if (!integerWord(inputFormat) || !outputOk || inputChannels == 0 || inputChannels != outputChannels) {
    std::fprintf(stderr, "AudioConverterNew error!\n");
    return;
  }
  if (inputRate != outputRate || inputRate == 0) {
    // No rate converter here. Its only caller is the FLAC decoder, which the engine always asks
    // for the stream's own rate: rates are converted once, in the output graph, where every
    // source arrives at its own rate. A converter for two rates would be reached by no path of
    // the program, so one asked for fails clearly, as the rate converter's own setup would.
    std::fprintf(stderr, "AudioConverterSetProperty kAudioConverterSampleRateConverterQuality error!\n");
    return;
  }
  valid_ = true;
}

// Throws for non-interleaved input before looking at the arguments; other refusals return 0 and
// leave the set untouched.
uint32_t OvAudioToolboxResampler::convert(const void* input, uint32_t inputBytes, OvAudioBufferSet* output) {
  if (nonInterleavedInput_) throw std::invalid_argument("kAudioFormatFlagIsNonInterleaved is not supported.");
  if (!valid_ || !output || !input) return 0;
  const uint32_t inputFrameBytes = inputBytesPerSample_ * channels_;
  // Integer division drops a partial frame: 1027 bytes of 16-bit stereo make 256 frames, and the
  // last 3 bytes are ignored.
  const uint32_t frames = inputBytes / inputFrameBytes;
  // Must come before ensureSize, since a changed count empties the buffers.
  output->resize(outputPlanar_ ? channels_ : 1);
  const uint32_t outFrameBytes = outputPlanar_ ? outputBytesPerSample_ : outputBytesPerSample_ * channels_;
  output->ensureSize(size_t(frames) * outFrameBytes);
  if (frames == 0) return 0;
  const auto* in = static_cast<const uint8_t*>(input);
  const uint32_t outBytes = outputFloat_ ? 0 : outputBytesPerSample_;
  switch (inputBytesPerSample_) {
    case 1: convertFrom<1>(outBytes, in, frames, channels_, outputPlanar_, *output); break;
    case 2: convertFrom<2>(outBytes, in, frames, channels_, outputPlanar_, *output); break;
    case 3: convertFrom<3>(outBytes, in, frames, channels_, outputPlanar_, *output); break;
    default: convertFrom<4>(outBytes, in, frames, channels_, outputPlanar_, *output); break;
  }
  return frames;
}

// Unlike convert, this returns 0 rather than throwing when the converter was built for
// non-interleaved input. With zero frames the set still gets its buffer count.
uint32_t OvAudioToolboxResampler::convertChannels(const int32_t* const* channels, uint32_t bits, uint32_t first,
                                                  uint32_t frames, OvAudioBufferSet* output) {
  if (!valid_ || !output || !channels || bits < 1 || bits > 32) return 0;
  const uint32_t bufferCount = outputPlanar_ ? channels_ : 1;
  output->resize(bufferCount);
  const uint32_t outFrameBytes = outputPlanar_ ? outputBytesPerSample_ : outputBytesPerSample_ * channels_;
  output->ensureSize(size_t(frames) * outFrameBytes);
  if (frames == 0) return 0;
  // The pointers are collected after ensureSize because growing a buffer can move it. The list is
  // allocated anew on each call.
  std::vector<uint8_t*> destinations(bufferCount);
  for (uint32_t b = 0; b < bufferCount; ++b) destinations[b] = output->data(b);
  return convertChannelsTo(channels, bits, first, frames, destinations.data(), false);
}

// Does no sizing, so the caller must guarantee the room. Asking for streaming changes how planar
// float is stored, while interleaved float and integer output use ordinary stores.
uint32_t OvAudioToolboxResampler::convertChannelsInto(const int32_t* const* channels, uint32_t bits, uint32_t first,
                                                      uint32_t frames, uint8_t* const* destinations) {
  return convertChannelsTo(channels, bits, first, frames, destinations, true);
}

// Common end of both per-channel entry points. It repeats the checks because convertChannelsInto
// makes none, and a return of 0 can mean either a refusal or an empty block.
uint32_t OvAudioToolboxResampler::convertChannelsTo(const int32_t* const* channels, uint32_t bits, uint32_t first,
                                                    uint32_t frames, uint8_t* const* destinations, bool streaming) {
  if (!valid_ || !destinations || !channels || bits < 1 || bits > 32 || frames == 0) return 0;
  switch (outputFloat_ ? 0 : outputBytesPerSample_) {
    case 0: convertChannelsAs<0>(channels, channels_, bits, first, frames, outputPlanar_, destinations, streaming); break;
    case 1: convertChannelsAs<1>(channels, channels_, bits, first, frames, outputPlanar_, destinations, streaming); break;
    case 2: convertChannelsAs<2>(channels, channels_, bits, first, frames, outputPlanar_, destinations, streaming); break;
    case 3: convertChannelsAs<3>(channels, channels_, bits, first, frames, outputPlanar_, destinations, streaming); break;
    default: convertChannelsAs<4>(channels, channels_, bits, first, frames, outputPlanar_, destinations, streaming); break;
  }
  return frames;
}
