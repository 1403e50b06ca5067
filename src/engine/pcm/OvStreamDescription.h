// A linear stream description with the field meanings of Core Audio's basic stream
// description (rate, format ID, flags, packet and frame sizes, channels, bits), and the
// small builders and readers of such descriptions shared by the engine.
//
// The record has no padding, so two descriptions can be compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pcm/OvAudioFormat.h"

// A four-character code as Core Audio spells format IDs ('lpcm', 'alac', ...).
constexpr uint32_t OvFourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t kOvAudioFormatLinearPCM = OvFourCC("lpcm");
constexpr uint32_t kOvAudioFormatAppleLossless = OvFourCC("alac");
constexpr uint32_t kOvAudioFormatMPEG4AAC = OvFourCC("aac ");
constexpr uint32_t kOvAudioFormatMPEG4AAC_HE = OvFourCC("aach");
constexpr uint32_t kOvAudioFormatMPEG4AAC_HE_V2 = OvFourCC("aacp");
constexpr uint32_t kOvAudioFormatMPEGLayer3 = OvFourCC(".mp3");

constexpr uint32_t kOvAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kOvAudioFormatFlagIsBigEndian = 1u << 1;
constexpr uint32_t kOvAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kOvAudioFormatFlagIsPacked = 1u << 3;
constexpr uint32_t kOvAudioFormatFlagIsAlignedHigh = 1u << 4;
constexpr uint32_t kOvAudioFormatFlagIsNonInterleaved = 1u << 5;

struct OvStreamDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};
static_assert(sizeof(OvStreamDescription) == 40, "descriptions are compared byte for byte");

// 'lpcm' → PCM, 'alac' → ALAC, 'aac ' and the AAC family → AAC, '.mp3' → MP3, else unknown.
OvAudioFormatType OvAudioFormatTypeFromFormatID(uint32_t formatID);

// ALAC format flags 1, 2, 3, 4 → 16, 20, 24, 32 bits; anything else → 0.
uint32_t OvALACBitDepth(uint32_t formatFlags);

// Bits per channel of a description (null → 0; ALAC → from its format flags).
uint32_t OvBitsPerChannel(const OvStreamDescription* description);

// The sample-layout word of a description: null → 0; float → the working-format word;
// integer → the table word for its bits per channel, 0 for other depths.
OvSampleFormat OvSampleFormatOfDescription(const OvStreamDescription* description);

// Fills a linear-PCM description from a sample-layout word.
void OvDescriptionFromSampleFormat(OvStreamDescription& description, double sampleRate,
                                   OvSampleFormat format, uint32_t channels);

// Interleaved packed integer PCM; false for a null description.
bool OvMakeIntegerPCMDescription(OvStreamDescription* description, double sampleRate,
                                 uint32_t bits, uint32_t channels);

// The engine's working format (float, non-interleaved, packed) at the given rate and channels;
// false for a null description.
bool OvMakeFloatPlanarDescription(OvStreamDescription* description, double sampleRate,
                                  uint32_t channels);

// Converts UTF-8 text into the named encoding (iconv names: "UTF-8", "SHIFT_JIS", ...);
// an empty string when the conversion fails.
std::string OvStringFromCFString(std::string_view text, const char* encoding);
