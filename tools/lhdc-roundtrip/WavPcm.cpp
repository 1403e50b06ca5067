/*
 * Walks the chunks of a WAV file held in memory, takes the sample format from "fmt " and copies
 * the body of the first "data" chunk after it. Multi-byte fields are put together from single
 * bytes, so alignment and host byte order do not matter. The rate and bit depth may already be
 * written when a later check fails, so the output counts only when the result is true.
 */
#include "WavPcm.h"

#include <cstring>

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

bool parseWavPcm(std::span<const uint8_t> file, WavPcm& out, std::string& error) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  bool haveFormat = false;
  int channels = 0;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint8_t* chunk = file.data() + at;
    const uint64_t size = le32(chunk + 4);
    const size_t body = at + 8;
    const size_t available = file.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) {
        error = "short fmt chunk";
        return false;
      }
      uint16_t format = le16(chunk + 8);
      channels = le16(chunk + 10);
      out.rate = static_cast<int>(le32(chunk + 12));
      out.bits = le16(chunk + 22);
      // An extensible header keeps the real format code in the first two bytes of its sub-format
      // GUID, 24 bytes into the chunk body.
      if (format == kFormatExtensible && size >= 40) format = le16(chunk + 8 + 24);
      if (format != kFormatPcm) {
        error = "not integer PCM";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        error = "data before fmt";
        return false;
      }
      if (channels != 2 || (out.bits != 16 && out.bits != 24) || out.rate <= 0) {
        error = "only stereo 16- or 24-bit PCM";
        return false;
      }
      // A data chunk longer than the file (a stream cut short) gives what is there.
      const size_t frameBytes = size_t(out.bits / 8) * 2;
      size_t length = static_cast<size_t>(std::min<uint64_t>(size, available));
      // A partial last frame is dropped: 24-bit stereo has 6-byte frames, so 100 bytes give 96.
      length -= length % frameBytes;
      out.samples.assign(file.begin() + body, file.begin() + body + length);
      return true;
    }
    if (size > available) break;
    // Odd-sized bodies are followed by a pad byte the size leaves out: a 5-byte chunk at 12 puts
    // the next at 26.
    at = body + size + (size & 1);
  }
  error = "no data chunk";
  return false;
}
