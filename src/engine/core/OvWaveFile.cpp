/*
 * Streams float samples, one array per channel, into a WAVE file whose sizes are unknown until the
 * end. open() or openFloat() writes a header with provisional sizes, write() converts and
 * interleaves into a pending buffer that flush() hands to the stream, and finish() seeks back to
 * patch the size fields from the running totals. A stream error sets failed_, which makes later
 * writes return false and reaches the caller through the result of finish().
 */
#include "engine/core/OvWaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kPcmHeaderBytes = 44;
constexpr uint32_t kPcmDataSizeOffset = 40;
// Float layout: RIFF(12) JUNK/ds64(8 + 28) fmt(8 + 18) fact(8 + 4) data(8).
constexpr uint32_t kDs64Bytes = 28;
// Comes to 94 bytes, which puts the fact count at offset 82 and the data size at 90. The offsets
// are tied to the order in which writeHeader() emits the chunks; changing one without the other
// makes finish() patch the wrong bytes.
constexpr uint32_t kFloatHeaderBytes = 12 + 8 + kDs64Bytes + 8 + 18 + 8 + 4 + 8;
constexpr uint32_t kDs64Offset = 12;
constexpr uint32_t kFactCountOffset = kFloatHeaderBytes - 8 - 4;
constexpr uint32_t kFloatDataSizeOffset = kFloatHeaderBytes - 4;
constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;
// Large enough that a write's system call costs little, small enough to stay in cache.
constexpr size_t kPendingBytes = 256 << 10;

void put16(std::vector<char>& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

void put32(std::vector<char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put64(std::vector<char>& out, uint64_t v) {
  put32(out, uint32_t(v));
  put32(out, uint32_t(v >> 32));
}

void tag(std::vector<char>& out, const char* t) { out.insert(out.end(), t, t + 4); }

// PCM sizes past 4 GiB cannot be expressed; they are clamped rather than wrapped.
uint32_t clamp32(uint64_t v) { return uint32_t(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max())); }

// Maps -1..1 onto 0..65535, rounds, then flips the top bit to get signed values: -1.0 gives
// -32768, 0.0 gives 0, and 1.0 scales to 65536, is clamped to 65535 and gives 32767. NaN is
// replaced first because the clamp would let it through and its conversion to an integer is
// undefined.
int16_t toSample(float sample) {
  if (std::isnan(sample)) sample = 0.0f;
  double x = (double(sample) + 1.0) * 0.5 * 65536.0;
  x = std::clamp(x, 0.0, 65535.0);
  const uint16_t offset = uint16_t(x + 0.5 > 65535.0 ? 65535.0 : x + 0.5);
  return int16_t(offset ^ 0x8000);
}

}  // namespace

OvWaveFile::~OvWaveFile() { finish(); }

bool OvWaveFile::flush() {
  if (pendingBytes_ > 0) file_.write(pending_.get(), std::streamsize(pendingBytes_));
  pendingBytes_ = 0;
  if (!file_) failed_ = true;
  return !failed_;
}

bool OvWaveFile::finish() {
  if (!file_.is_open()) return false;
  // Must come before the patches: they move the write position into the header, where pending
  // samples would otherwise land.
  flush();
  std::vector<char> bytes;
  auto patch = [&](uint32_t offset) {
    file_.seekp(offset);
    file_.write(bytes.data(), std::streamsize(bytes.size()));
    bytes.clear();
  };
  if (!float_) {
    put32(bytes, clamp32(dataBytes_));
    patch(kPcmDataSizeOffset);
    put32(bytes, clamp32(36 + dataBytes_));
    patch(kRiffSizeOffset);
  } else {
    // The RIFF size leaves out its own 8-byte tag and size field, so it is 86 plus the data bytes.
    const uint64_t riffBytes = kFloatHeaderBytes - 8 + dataBytes_;
    if (riffBytes <= riffLimitBytes_) {
      put32(bytes, uint32_t(riffBytes));
      patch(kRiffSizeOffset);
      put32(bytes, uint32_t(frames_));
      patch(kFactCountOffset);
      put32(bytes, uint32_t(dataBytes_));
      patch(kFloatDataSizeOffset);
    } else {
      tag(bytes, "RF64");
      put32(bytes, kSizeInDs64);
      patch(0);
      // These 36 bytes cover the reserved JUNK chunk exactly (8 of chunk header, 28 of content),
      // so the format chunk and the samples stay where they are.
      tag(bytes, "ds64");
      put32(bytes, kDs64Bytes);
      put64(bytes, riffBytes);
      put64(bytes, dataBytes_);
      put64(bytes, frames_);
      put32(bytes, 0);  // no table of other chunk sizes
      patch(kDs64Offset);
      put32(bytes, clamp32(frames_));
      patch(kFactCountOffset);
      put32(bytes, kSizeInDs64);
      patch(kFloatDataSizeOffset);
    }
  }
  file_.close();
  // Checked after close(), because closing writes out what the stream still buffers and can itself
  // fail.
  return !failed_ && !file_.fail();
}

bool OvWaveFile::open(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  return writeHeader(path, sampleRate, channels, bitsPerSample, false);
}

bool OvWaveFile::openFloat(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels) {
  return writeHeader(path, sampleRate, channels, 32, true);
}

bool OvWaveFile::writeHeader(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels,
                             uint32_t bits, bool isFloat) {
  if (file_.is_open()) return false;
  file_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file_.is_open()) return false;
  const uint32_t blockAlign = channels * bits / 8;
  std::vector<char> header;
  tag(header, "RIFF");
  put32(header, isFloat ? kFloatHeaderBytes - 8 : 36);
  tag(header, "WAVE");
  if (isFloat) {
    tag(header, "JUNK");  // becomes ds64 if the file outgrows RIFF
    put32(header, kDs64Bytes);
    header.insert(header.end(), kDs64Bytes, '\0');
  }
  tag(header, "fmt ");
  put32(header, isFloat ? 18 : 16);
  put16(header, isFloat ? 3 : 1);  // IEEE float or PCM
  put16(header, uint16_t(channels));
  put32(header, sampleRate);
  put32(header, sampleRate * blockAlign);
  put16(header, uint16_t(blockAlign));
  put16(header, uint16_t(bits));
  if (isFloat) {
    put16(header, 0);  // no extension
    tag(header, "fact");  // non-PCM data carries its frame count
    put32(header, 4);
    put32(header, 0);
  }
  tag(header, "data");
  put32(header, 0);
  file_.write(header.data(), std::streamsize(header.size()));
  bitsPerSample_ = bits;
  channels_ = channels;
  float_ = isFloat;
  dataBytes_ = 0;
  frames_ = 0;
  failed_ = !file_;
  return bool(file_);
}

bool OvWaveFile::write(const float* const* channels, uint32_t channelCount, uint32_t frames) {
  if (!file_.is_open() || (!float_ && bitsPerSample_ != 16) || channelCount != channels_ || !channels) return false;
  for (uint32_t c = 0; c < channelCount; ++c)
    if (!channels[c] && frames > 0) return false;
  if (failed_) return false;
  const size_t sampleBytes = float_ ? 4 : 2;
  const size_t frameBytes = size_t(channelCount) * sampleBytes;
  // A frame wider than the whole buffer would leave the room at zero after every flush and loop
  // forever.
  if (frameBytes > kPendingBytes) return false;
  // Uninitialised: every byte is written before it is used, and no page is touched twice.
  if (!pending_) pending_.reset(new char[kPendingBytes]);
  uint32_t done = 0;
  while (done < frames) {
    // Whole frames only: with six 16-bit channels a frame is 12 bytes, so an empty buffer takes
    // 21845 frames and leaves 4 bytes unused.
    const size_t room = (kPendingBytes - pendingBytes_) / frameBytes;
    if (room == 0) {
      if (!flush()) return false;
      continue;
    }
    const uint32_t count = uint32_t(std::min<size_t>(frames - done, room));
    char* out = pending_.get() + pendingBytes_;
    for (uint32_t i = done; i < done + count; ++i) {
      for (uint32_t c = 0; c < channelCount; ++c) {
        if (float_) {
          // The machine's float is IEEE 754 binary32; stored little-endian as the format wants.
          uint32_t word;
          std::memcpy(&word, &channels[c][i], 4);
          for (int b = 0; b < 4; ++b) *out++ = char(word >> (8 * b));
        } else {
          const uint16_t word = uint16_t(toSample(channels[c][i]));
          *out++ = char(word & 0xFF);
          *out++ = char(word >> 8);
        }
      }
    }
    pendingBytes_ += count * frameBytes;
    dataBytes_ += count * frameBytes;
    frames_ += count;
    done += count;
  }
  // Flushes once not even one more frame fits, so a failed write shows in this call's result
  // rather than in the next one's.
  return pendingBytes_ + frameBytes <= kPendingBytes || flush();
}
