// A short sound held whole in memory (a voice prompt): interleaved float frames, mono or stereo,
// at the rate it was recorded at. Read from RIFF/WAVE files holding 16-bit or 24-bit integer PCM
// or 32-bit float samples (format tags 1, 3 and WAVE_FORMAT_EXTENSIBLE with either sub-format).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

class OvShortSound {
 public:
  // Longest sound taken: a prompt is seconds long; a larger file is refused rather than held.
  static constexpr uint64_t kMaxFrames = 60ull * 192000;

  OvShortSound(uint32_t sampleRateHz, uint32_t channels, std::vector<float> samples);

  // The sound in a WAVE file's bytes; none, with the reason in `why`, when they are not one.
  static std::shared_ptr<const OvShortSound> parseWave(std::span<const uint8_t> bytes, std::string* why = nullptr);
  static std::shared_ptr<const OvShortSound> readWaveFile(const std::filesystem::path& path, std::string* why = nullptr);

  uint32_t sampleRateHz() const { return sampleRateHz_; }
  uint32_t channels() const { return channels_; }
  uint64_t frames() const { return frames_; }
  // Frame `frame`'s sample of channel `channel` (the last channel for channels beyond it).
  float sample(uint64_t frame, uint32_t channel) const {
    return samples_[frame * channels_ + (channel < channels_ ? channel : channels_ - 1)];
  }
  double durationSeconds() const { return double(frames_) / sampleRateHz_; }

 private:
  uint32_t sampleRateHz_;
  uint32_t channels_;
  uint64_t frames_;
  std::vector<float> samples_;
};
