// Reader of DSF files (little-endian "DSD ", "fmt " and "data" chunks; the sound data in
// groups of one block per channel, channel after channel; bits per sample 1 stores the
// earliest DSD sample in each byte's least significant bit, 8 in its most significant bit;
// an optional ID3v2 metadata chunk at the end). Every header value that anything is sized or
// divided by is checked first, and the sound is read no further than the data chunk holds. A
// file cut short (a copy or download that stopped) opens and plays up to the cut, then its reads
// end as failed (hasFailed), so that the player tells of the damage as it does for a cut FLAC
// instead of passing the file off as whole; a metadata pointer that does not fit the file only
// loses the tag, never the sound.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsd/DSDDecimator.h"
#include "engine/dsd/IDSDReader.h"
#include "engine/dsd/IDSDStream.h"

class DSFReader : public IDSDReader {
 public:
  // Bytes from the start of the file to the sound data.
  static constexpr uint64_t kHeaderBytes = 92;
  static constexpr uint32_t kMaxChannels = 6;
  static constexpr uint32_t kMaxBlockSize = 1u << 20;

  // The stream is not owned and must outlive the reader.
  explicit DSFReader(IDSDStream* stream) : stream_(stream) {}
  ~DSFReader() override;

  bool open() override;
  std::unique_ptr<DSDDoPBlock> createDoPBlock() override;
  std::unique_ptr<DSDPCMBlock> createPCMBlock() override;
  uint32_t readDoP(DSDDoPBlock& block) override;
  uint32_t readPCM(DSDPCMBlock& block) override;
  uint32_t getSamplingFrequency() override { return opened_ ? samplingFrequency_ : 0; }
  uint32_t getChannelCount() override { return opened_ ? channelCount_ : 0; }
  uint64_t getSampleCount() override;
  uint64_t getPosition() override { return bytesRead_; }
  // Lands on the start of the group of blocks (one block per channel) that holds the byte
  // asked for; at or past the end is the end.
  bool seek(uint64_t byteOffset) override;
  void setQualityMode(OvDSDQualityMode mode) override { qualityMode_ = mode; }
  bool isEOF() override;
  bool hasFailed() override { return failed_; }
  bool isDoPCapable() override {
    return opened_ && channelCount_ >= 1 && channelCount_ <= DSDDoPBlock::kMaxChannels;
  }

  // The metadata chunk (ID3v2, from its offset to the end of the file); false when the file
  // has none or its pointer was damaged. The read position is kept.
  bool readID3Data(std::vector<uint8_t>& data);

  uint32_t getBitsPerSample() const { return bitsPerSample_; }
  uint32_t getBlockSizePerChannel() const { return blockSizePerChannel_; }

 private:
  uint64_t totalSoundBytes() const;
  // Reads the next group of blocks; false at the end. A group cut short gives the bytes every
  // channel has and marks the cut (failed_), after which nothing more is read. The channels'
  // bytes to use are [blockStart_, blockEnd_) of each block.
  bool readBlock();

  IDSDStream* stream_;
  std::vector<DSDDecimator> decimators_;
  bool opened_ = false;

  // Header fields in file order.
  uint64_t dsdChunkSize_ = 0;
  uint64_t totalFileSize_ = 0;
  uint64_t metadataOffset_ = 0;
  uint64_t fmtChunkSize_ = 0;
  uint32_t formatVersion_ = 0;
  uint32_t formatID_ = 0;
  uint32_t channelType_ = 0;
  uint32_t channelCount_ = 0;
  uint32_t samplingFrequency_ = 0;
  uint32_t bitsPerSample_ = 0;
  uint64_t sampleCount_ = 0;
  uint32_t blockSizePerChannel_ = 0;
  uint64_t dataChunkSize_ = 0;

  uint64_t soundDataStart_ = 0;
  // Sound bytes per channel: the samples the header counts, as far as the data chunk holds them.
  uint64_t soundBytesPerChannel_ = 0;
  uint64_t bytesRead_ = 0;
  OvDSDQualityMode qualityMode_ = OvDSDQualityModeNormal;
  std::vector<uint8_t> blockBuffer_;
  std::vector<float> scratch_;
  uint32_t blockStart_ = 0, blockEnd_ = 0;
  bool failed_ = false;
  // DoP takes two bytes per channel: an odd block leaves one, which opens the next frame.
  bool carrying_ = false;
  uint8_t carry_[DSDDoPBlock::kMaxChannels] = {};
};
