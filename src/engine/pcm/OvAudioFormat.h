// Source format record, format codes and the 32-bit sample-layout word the engine uses to
// describe PCM samples beside each output rate and to build stream descriptions.
#pragma once

#include <cstdint>

// The source format as a converter found it (for DSD: the DSD rate and 1 bit per sample).
struct tagOvAudioFormat {
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint32_t channels = 0;
};
using OvAudioFormat = tagOvAudioFormat;

// Format code of a source; also stored for media items and in the song table.
enum OvAudioFormatType : int32_t {
  OvAudioFormatTypeUnknown = 0,
  OvAudioFormatTypePCM = 1,
  OvAudioFormatTypeALAC = 2,
  OvAudioFormatTypeAAC = 3,
  OvAudioFormatTypeMP3 = 4,
  OvAudioFormatTypeFLAC = 5,
  OvAudioFormatTypeDSD = 6,
};

// How a DSD source renders: converted to PCM, or packed as DoP for a DAC that accepts it.
enum OvDSDMode : int32_t {
  OvDSDModePCM = 0,
  OvDSDModeDoP = 1,
};

// DSD-to-PCM quality: 1 selects the high-quality path, anything else the normal one.
enum OvDSDQualityMode : int32_t {
  OvDSDQualityModeNormal = 0,
  OvDSDQualityModeHigh = 1,
};

// Sample-layout word: bits 0-15 bits per sample, 16-23 bytes per sample, bit 24 float,
// bit 25 non-interleaved, bit 26 packed, bit 28 signed integer.
using OvSampleFormat = uint32_t;

constexpr OvSampleFormat kOvSampleFormatBitsMask = 0x0000FFFF;
constexpr OvSampleFormat kOvSampleFormatBytesMask = 0x00FF0000;
constexpr OvSampleFormat kOvSampleFormatFloatFlag = 1u << 24;
constexpr OvSampleFormat kOvSampleFormatNonInterleavedFlag = 1u << 25;
constexpr OvSampleFormat kOvSampleFormatPackedFlag = 1u << 26;
constexpr OvSampleFormat kOvSampleFormatSignedIntegerFlag = 1u << 28;

constexpr OvSampleFormat kOvSampleFormatInt8 = 0x04010008;
constexpr OvSampleFormat kOvSampleFormatInt16 = 0x14020010;
constexpr OvSampleFormat kOvSampleFormatInt24 = 0x14030018;
constexpr OvSampleFormat kOvSampleFormatInt32 = 0x14040020;
// The engine's working format: 32-bit float, non-interleaved, packed.
constexpr OvSampleFormat kOvSampleFormatFloat32Planar = 0x07040020;

constexpr uint32_t OvSampleFormatBits(OvSampleFormat f) { return f & kOvSampleFormatBitsMask; }
constexpr uint32_t OvSampleFormatBytes(OvSampleFormat f) { return (f & kOvSampleFormatBytesMask) >> 16; }
constexpr bool OvSampleFormatIsFloat(OvSampleFormat f) { return (f & kOvSampleFormatFloatFlag) != 0; }
constexpr bool OvSampleFormatIsNonInterleaved(OvSampleFormat f) {
  return (f & kOvSampleFormatNonInterleavedFlag) != 0;
}

// The integer word for 8, 16, 24 or 32 bits (table indexed by (bits - 8) / 8); 0 for any
// other depth.
constexpr OvSampleFormat OvIntegerSampleFormat(uint32_t bits) {
  constexpr OvSampleFormat table[4] = {kOvSampleFormatInt8, kOvSampleFormatInt16,
                                       kOvSampleFormatInt24, kOvSampleFormatInt32};
  if (bits < 8 || bits > 32 || bits % 8 != 0) return 0;
  return table[(bits - 8) / 8];
}
