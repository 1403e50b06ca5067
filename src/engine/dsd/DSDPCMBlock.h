// A block of decimated PCM: one sequence of float samples per channel (DSD rate / 8), resized
// by each read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DSDPCMBlock {
 public:
  // Channel count and samples per channel; keeps the allocations when shrinking.
  void resize(uint32_t channelCount, size_t samplesPerChannel) {
    channels_.resize(channelCount);
    for (auto& samples : channels_) samples.resize(samplesPerChannel);
  }
  uint32_t channelCount() const { return uint32_t(channels_.size()); }
  size_t sampleCount() const { return channels_.empty() ? 0 : channels_.front().size(); }

  std::vector<float>& channel(uint32_t index) { return channels_[index]; }
  const std::vector<float>& channel(uint32_t index) const { return channels_[index]; }

 private:
  std::vector<std::vector<float>> channels_;
};
