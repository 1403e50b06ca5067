#include "engine/core/OvWaveFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kDataSizeOffset = 40;

void put16(std::vector<char>& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

void put32(std::vector<char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void tag(std::vector<char>& out, const char* t) { out.insert(out.end(), t, t + 4); }

// Sizes past 4 GiB cannot be expressed; they are clamped rather than wrapped.
uint32_t clamp32(uint64_t v) { return uint32_t(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max())); }

int16_t toSample(float sample) {
  if (std::isnan(sample)) sample = 0.0f;
  double x = (double(sample) + 1.0) * 0.5 * 65536.0;
  x = std::clamp(x, 0.0, 65535.0);
  const uint16_t offset = uint16_t(x + 0.5 > 65535.0 ? 65535.0 : x + 0.5);
  return int16_t(offset ^ 0x8000);
}

}  // namespace

OvWaveFile::~OvWaveFile() {
  if (!file_.is_open()) return;
  std::vector<char> size;
  put32(size, clamp32(dataBytes_));
  file_.seekp(kDataSizeOffset);
  file_.write(size.data(), 4);
  size.clear();
  put32(size, clamp32(36 + dataBytes_));
  file_.seekp(kRiffSizeOffset);
  file_.write(size.data(), 4);
  file_.close();
}

bool OvWaveFile::open(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  if (file_.is_open()) return false;
  file_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file_.is_open()) return false;
  const uint32_t blockAlign = channels * bitsPerSample / 8;
  std::vector<char> header;
  header.reserve(kHeaderBytes);
  tag(header, "RIFF");
  put32(header, 36);
  tag(header, "WAVE");
  tag(header, "fmt ");
  put32(header, 16);
  put16(header, 1);  // PCM
  put16(header, uint16_t(channels));
  put32(header, sampleRate);
  put32(header, sampleRate * blockAlign);
  put16(header, uint16_t(blockAlign));
  put16(header, uint16_t(bitsPerSample));
  tag(header, "data");
  put32(header, 0);
  file_.write(header.data(), std::streamsize(header.size()));
  bitsPerSample_ = bitsPerSample;
  channels_ = channels;
  dataBytes_ = 0;
  return bool(file_);
}

bool OvWaveFile::write(const float* const* channels, uint32_t channelCount, uint32_t frames) {
  if (!file_.is_open() || bitsPerSample_ != 16 || channelCount != channels_ || !channels) return false;
  for (uint32_t c = 0; c < channelCount; ++c)
    if (!channels[c] && frames > 0) return false;
  std::vector<char> words;
  words.reserve(size_t(frames) * channelCount * 2);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channelCount; ++c) put16(words, uint16_t(toSample(channels[c][i])));
  file_.write(words.data(), std::streamsize(words.size()));
  if (!file_) return false;
  dataBytes_ += words.size();
  return true;
}
