/*
 * Builds and reads stream descriptions and converts text between encodings. The readers reduce a
 * format ID, an ALAC flag value or a whole description to the engine's own type, depth or
 * sample-layout word. The builders go the other way and start by resetting the record, so that no
 * field keeps an old value. Frame and packet sizes are kept equal because linear PCM has one frame
 * per packet. The functions share no state, and each one that takes a pointer accepts null.
 */
#include "engine/pcm/OvStreamDescription.h"

#include <iconv.h>

#include <vector>

OvAudioFormatType OvAudioFormatTypeFromFormatID(uint32_t formatID) {
  switch (formatID) {
    case kOvAudioFormatLinearPCM:
      return OvAudioFormatTypePCM;
    case kOvAudioFormatAppleLossless:
      return OvAudioFormatTypeALAC;
    case kOvAudioFormatMPEG4AAC:
    case OvFourCC("aace"):
    case OvFourCC("aacf"):
    case OvFourCC("aacg"):
    case OvFourCC("aach"):
    case OvFourCC("aacl"):
    case OvFourCC("aacp"):
    case OvFourCC("aacs"):
      return OvAudioFormatTypeAAC;
    case kOvAudioFormatMPEGLayer3:
      return OvAudioFormatTypeMP3;
    default:
      return OvAudioFormatTypeUnknown;
  }
}

// ALAC stores the source depth as a small code in the format flags, not as a bit count, so flags
// of 3 mean 24 bits.
uint32_t OvALACBitDepth(uint32_t formatFlags) {
  switch (formatFlags) {
    case 1: return 16;
    case 2: return 20;
    case 3: return 24;
    case 4: return 32;
    default: return 0;
  }
}

uint32_t OvBitsPerChannel(const OvStreamDescription* description) {
  if (!description) return 0;
  if (description->mFormatID == kOvAudioFormatAppleLossless)
    return OvALACBitDepth(description->mFormatFlags);
  return description->mBitsPerChannel;
}

// The float flag is tested before the depth, so a float description gives the planar working word
// whatever its layout flag says.
OvSampleFormat OvSampleFormatOfDescription(const OvStreamDescription* description) {
  if (!description) return 0;
  if (description->mFormatFlags & kOvAudioFormatFlagIsFloat) return kOvSampleFormatFloat32Planar;
  return OvIntegerSampleFormat(description->mBitsPerChannel);
}

void OvDescriptionFromSampleFormat(OvStreamDescription& description, double sampleRate,
                                   OvSampleFormat format, uint32_t channels) {
  // The reset also zeroes mReserved, which a byte-for-byte comparison would see.
  description = OvStreamDescription{};
  description.mSampleRate = sampleRate;
  description.mFormatID = kOvAudioFormatLinearPCM;
  const uint32_t bits = OvSampleFormatBits(format);
  uint32_t flags;
  if (OvSampleFormatIsFloat(format))
    flags = kOvAudioFormatFlagIsFloat | kOvAudioFormatFlagIsPacked;
  else if (bits == 8)
    flags = 0;  // 8-bit PCM is unsigned
  else
    flags = kOvAudioFormatFlagIsSignedInteger;
  if (format & kOvSampleFormatPackedFlag) flags |= kOvAudioFormatFlagIsPacked;
  const bool nonInterleaved = OvSampleFormatIsNonInterleaved(format);
  if (nonInterleaved) flags |= kOvAudioFormatFlagIsNonInterleaved;
  description.mFormatFlags = flags;
  const uint32_t bytes = OvSampleFormatBytes(format);
  // A non-interleaved buffer holds one channel, so its frame is one sample. With 2-byte samples
  // and two channels the frame is 2 bytes non-interleaved and 4 interleaved.
  description.mBytesPerFrame = nonInterleaved ? bytes : bytes * channels;
  description.mBytesPerPacket = description.mBytesPerFrame;
  description.mFramesPerPacket = 1;
  description.mChannelsPerFrame = channels;
  description.mBitsPerChannel = bits;
}

bool OvMakeIntegerPCMDescription(OvStreamDescription* description, double sampleRate,
                                 uint32_t bits, uint32_t channels) {
  if (!description) return false;
  *description = OvStreamDescription{};
  description->mSampleRate = sampleRate;
  description->mFormatID = kOvAudioFormatLinearPCM;
  description->mFormatFlags = bits == 8 ? kOvAudioFormatFlagIsPacked
                                        : kOvAudioFormatFlagIsSignedInteger | kOvAudioFormatFlagIsPacked;
  // Multiplying before dividing keeps whole bytes: 2 channels of 24 bits give 48 / 8 = 6.
  description->mBytesPerFrame = channels * bits / 8;
  description->mBytesPerPacket = description->mBytesPerFrame;
  description->mFramesPerPacket = 1;
  description->mChannelsPerFrame = channels;
  description->mBitsPerChannel = bits;
  return true;
}

bool OvMakeFloatPlanarDescription(OvStreamDescription* description, double sampleRate,
                                  uint32_t channels) {
  if (!description) return false;
  *description = OvStreamDescription{};
  description->mSampleRate = sampleRate;
  description->mFormatID = kOvAudioFormatLinearPCM;
  description->mFormatFlags =
      kOvAudioFormatFlagIsFloat | kOvAudioFormatFlagIsPacked | kOvAudioFormatFlagIsNonInterleaved;
  // One 32-bit float, whatever the channel count, since each channel has its own buffer.
  description->mBytesPerPacket = 4;
  description->mFramesPerPacket = 1;
  description->mBytesPerFrame = 4;
  description->mChannelsPerFrame = channels;
  description->mBitsPerChannel = 32;
  return true;
}

std::string OvStringFromCFString(std::string_view text, const char* encoding) {
  if (!encoding) return {};
  iconv_t cd = iconv_open(encoding, "UTF-8");
  if (cd == iconv_t(-1)) return {};
  // Four bytes per input byte bounds every encoding iconv offers here.
  std::vector<char> out(text.size() * 4 + 1);
  // iconv's signature wants a non-const pointer, but it does not write to the input.
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPtr = out.data();
  size_t outLeft = out.size() - 1;
  // The second call, with null input, writes the closing shift sequence that stateful encodings
  // such as ISO-2022-JP need. It must come after the text.
  const bool ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1) &&
                  iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != size_t(-1);
  iconv_close(cd);
  if (!ok) return {};
  // The length comes from the write pointer, so zero bytes inside UTF-16 output are kept.
  return std::string(out.data(), size_t(outPtr - out.data()));
}
