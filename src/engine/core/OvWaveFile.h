// Writes float samples into a RIFF/WAVE file, interleaved by channel, little-endian:
// - 16-bit PCM with the 44-byte canonical header (RIFF, "fmt " chunk of 16 bytes, "data");
// - 32-bit IEEE float (format 3) with a "fact" chunk, and a 28-byte "JUNK" chunk reserved ahead of
//   "fmt " so that a file whose data outgrows what RIFF's 32-bit sizes hold becomes RF64 (EBU Tech
//   3306) in place: "RIFF" turns into "RF64", the JUNK chunk into the "ds64" chunk carrying the
//   64-bit sizes, and the 32-bit size fields read 0xFFFFFFFF.
// The sizes are written by finish(), or when the writer is destroyed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

class OvWaveFile {
 public:
  // The largest RIFF chunk size a 32-bit field holds.
  static constexpr uint64_t kRiffLimitBytes = 0xFFFFFFFFu;

  // riffLimitBytes: the RIFF size past which a float file becomes RF64 (tests lower it).
  explicit OvWaveFile(uint64_t riffLimitBytes = kRiffLimitBytes) : riffLimitBytes_(riffLimitBytes) {}
  OvWaveFile(const OvWaveFile&) = delete;
  OvWaveFile& operator=(const OvWaveFile&) = delete;
  virtual ~OvWaveFile();

  // Creates (or truncates) a PCM file and writes the header; false when a file is already
  // open or the path cannot be opened for writing.
  bool open(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample);
  // The same for 32-bit float samples.
  bool openFloat(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels);

  // Appends frames from one float array per channel. PCM only for 16 bits per sample; false
  // otherwise, for a channel count other than the file's, or when the file cannot be written.
  bool write(const float* const* channels, uint32_t channelCount, uint32_t frames);

  // Writes the sizes and closes the file; false when it could not be written completely.
  bool finish();
  uint64_t framesWritten() const { return frames_; }

 private:
  bool writeHeader(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels, uint32_t bits,
                   bool isFloat);
  bool flush();

  const uint64_t riffLimitBytes_;
  std::ofstream file_;
  // Samples not yet written: the file is written 256 KiB at a time, not per block.
  std::unique_ptr<char[]> pending_;
  size_t pendingBytes_ = 0;
  uint64_t dataBytes_ = 0;
  uint64_t frames_ = 0;
  uint32_t bitsPerSample_ = 0;
  uint32_t channels_ = 0;
  bool float_ = false;
  bool failed_ = false;
};
