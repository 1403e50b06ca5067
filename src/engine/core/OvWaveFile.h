// Writes float samples into a 16-bit PCM RIFF/WAVE file: the 44-byte canonical header (RIFF,
// "fmt " chunk of 16 bytes, "data"), then samples interleaved by channel, little-endian.
// The chunk sizes are written when the writer is destroyed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

class OvWaveFile {
 public:
  OvWaveFile() = default;
  OvWaveFile(const OvWaveFile&) = delete;
  OvWaveFile& operator=(const OvWaveFile&) = delete;
  // Finishes the file: writes the data and RIFF sizes, then closes it.
  virtual ~OvWaveFile();

  // Creates (or truncates) the file and writes the header; false when a file is already
  // open or the path cannot be opened for writing.
  bool open(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample);

  // Appends frames from one float array per channel. Only for 16 bits per sample; false
  // otherwise, for a channel count other than the file's, or when the file cannot be written.
  bool write(const float* const* channels, uint32_t channelCount, uint32_t frames);

 private:
  uint64_t dataBytes_ = 0;
  std::ofstream file_;
  uint32_t bitsPerSample_ = 0;
  uint32_t channels_ = 0;
};
