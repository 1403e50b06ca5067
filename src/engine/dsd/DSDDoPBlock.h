// A block of DoP frames (DSD over PCM): per frame and channel a 24-bit little-endian word of
// the later DSD byte, the earlier DSD byte and the marker byte (0x05 and 0xFA alternating).
// It holds blockSize / 2 frames of at most two channels, 3 bytes per channel, interleaved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DSDDoPBlock {
 public:
  static constexpr uint32_t kBytesPerChannelFrame = 3;
  static constexpr uint32_t kMaxChannels = 2;

  // blockSize: the reader's bytes per channel per block.
  DSDDoPBlock(uint32_t blockSize, uint32_t channelCount)
      : blockSize_(blockSize), channelCount_(channelCount), bytes_(size_t(blockSize) * kBytesPerChannelFrame) {}

  uint32_t blockSize() const { return blockSize_; }
  // Bytes the block can hold: blockSize × 3.
  uint32_t capacity() const { return uint32_t(bytes_.size()); }
  uint32_t channelCount() const { return channelCount_; }
  uint32_t bufferCount() const { return 1; }
  // Frames the block can hold for its channel count.
  uint32_t frameCapacity() const {
    return channelCount_ ? capacity() / (channelCount_ * kBytesPerChannelFrame) : 0;
  }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  uint32_t blockSize_;
  uint32_t channelCount_;
  std::vector<uint8_t> bytes_;
};
