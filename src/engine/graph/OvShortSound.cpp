/*
 * Turns the bytes of a WAVE file into a read-only sound of interleaved floats. The file reader
 * checks the size, loads everything and hands the bytes to the parser, which walks the chunks,
 * remembers the format fields and converts the samples when it meets the data chunk. Each
 * rejection goes through one helper, so the caller gets a null pointer and, if it asked for one, a
 * reason.
 */
#include "engine/graph/OvShortSound.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not land
// in an int's sign bit, and the host's byte order does not matter.
uint32_t readLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

std::shared_ptr<const OvShortSound> refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return nullptr;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

// The frame count divides by the channels_ member, not the argument, so zero channels cannot
// divide by zero. It also reads the size before the samples are moved away, which relies on
// frames_ being declared ahead of samples_.
OvShortSound::OvShortSound(uint32_t sampleRateHz, uint32_t channels, std::vector<float> samples)
    : sampleRateHz_(sampleRateHz ? sampleRateHz : 1),
      channels_(channels ? channels : 1),
      frames_(samples.size() / channels_),
      samples_(std::move(samples)) {}

std::shared_ptr<const OvShortSound> OvShortSound::parseWave(std::span<const uint8_t> bytes, std::string* why) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return refuse(why, "not a RIFF/WAVE file");
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  size_t pos = 12;
  while (bytes.size() - pos >= 8) {
    const uint8_t* chunk = bytes.data() + pos;
    const uint64_t size = readLe32(chunk + 4);
    const size_t body = pos + 8;
    const uint64_t available = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return refuse(why, "format chunk cut short");
      format = readLe16(chunk + 8);
      channels = readLe16(chunk + 10);
      rate = readLe32(chunk + 12);
      bits = readLe16(chunk + 22);
      if (format == kFormatExtensible) {
        if (size < 40) return refuse(why, "extensible format chunk cut short");
        format = readLe16(chunk + 8 + 24);  // the sub-format GUID's first two bytes
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return refuse(why, "data before the format");
      if (channels < 1 || channels > 2) return refuse(why, "only mono and stereo are played");
      if (rate < 1000 || rate > 768000) return refuse(why, "sample rate out of range");
      const bool pcm = format == kFormatPcm && (bits == 16 || bits == 24);
      const bool floating = format == kFormatFloat && bits == 32;
      if (!pcm && !floating) return refuse(why, "sample format not played");
      const uint32_t sampleBytes = bits / 8u;
      // A writer that never came back to fill in the size leaves it too large: take what is there.
      const uint64_t dataBytes = std::min<uint64_t>(size, available);
      // Integer division drops a partial frame at the end: 4003 bytes of 16-bit stereo, at 4 bytes
      // a frame, give 1000 frames.
      const uint64_t frames = dataBytes / (uint64_t(sampleBytes) * channels);
      if (frames == 0) return refuse(why, "no samples");
      if (frames > kMaxFrames) return refuse(why, "too long for a short sound");
      std::vector<float> samples(frames * channels);
      const uint8_t* p = bytes.data() + body;
      for (size_t i = 0; i < samples.size(); ++i, p += sampleBytes) {
        if (floating) {
          float f;
          const uint32_t raw = readLe32(p);
          std::memcpy(&f, &raw, 4);
          samples[i] = f == f ? f : 0.0f;  // a NaN would poison the mix
        } else if (bits == 16) {
          samples[i] = float(int16_t(readLe16(p))) / 32768.0f;
        } else {
          // The three bytes fill the top of the word so that the shift back down copies the sign:
          // FF FF FF becomes 0xFFFFFF00, or -256, and then -1.
          const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
          samples[i] = float(v) / 8388608.0f;
        }
      }
      return std::make_shared<const OvShortSound>(rate, channels, std::move(samples));
    }
    if (size > available) break;
    pos = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return refuse(why, haveFormat ? "no data chunk" : "no format chunk");
}

// The size is checked before reading, so a file found oversized is not loaded. The limit is
// 11,520,000 frames of 8 bytes plus 4096, or 92,164,096 bytes.
std::shared_ptr<const OvShortSound> OvShortSound::readWaveFile(const std::filesystem::path& path, std::string* why) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return refuse(why, "cannot be read");
  // A file larger than the longest sound at the widest format is not one of ours.
  if (size > kMaxFrames * 2 * 4 + 4096) return refuse(why, "too long for a short sound");
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(why, "cannot be read");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseWave(bytes, why);
}
