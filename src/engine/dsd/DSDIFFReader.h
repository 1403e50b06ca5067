// Reader of DSDIFF files (big-endian chunks: one "FRM8" form of type "DSD " holding "FVER",
// "PROP"/"SND " with the rate, channels and compression, the "DSD " sound data interleaved
// byte by byte over the channels, most significant bit first, and optional "COMT", "DIIN"
// (artist, title, markers), "MANF" and "ID3 " chunks; odd chunk sizes are followed by a pad
// byte). Unknown chunks are skipped, and so are damaged comment, edited-master, manufacturer
// and ID3 chunks: a broken tag never costs the sound. DST-compressed files do not open. Chunk sizes are checked
// against their container in 64-bit arithmetic that cannot wrap. A file cut short (a copy or
// download that stopped) opens and plays up to the cut, then its reads end as failed
// (hasFailed), so that the player tells of the damage as it does for a cut FLAC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsd/DSDDecimator.h"
#include "engine/dsd/IDSDReader.h"
#include "engine/dsd/IDSDStream.h"

class FormDSDChunk;

class DSDIFFReader : public IDSDReader {
 public:
  static constexpr uint32_t kBlockSize = 4096;  // bytes per channel per block
  static constexpr uint32_t kMaxChannels = 6;

  // Compression as read from "CMPR".
  static constexpr uint32_t kCompressionOther = 0;
  static constexpr uint32_t kCompressionDSD = 1;
  static constexpr uint32_t kCompressionDST = 2;

  // The stream is not owned and must outlive the reader.
  explicit DSDIFFReader(IDSDStream* stream);
  ~DSDIFFReader() override;

  bool open() override;
  std::unique_ptr<DSDDoPBlock> createDoPBlock() override;
  std::unique_ptr<DSDPCMBlock> createPCMBlock() override;
  uint32_t readDoP(DSDDoPBlock& block) override;
  uint32_t readPCM(DSDPCMBlock& block) override;
  uint32_t getSamplingFrequency() override { return opened_ ? samplingFrequency_ : 0; }
  uint32_t getChannelCount() override { return opened_ ? channelCount_ : 0; }
  uint64_t getSampleCount() override;
  uint64_t getPosition() override { return bytesRead_; }
  // Callers pass multiples of the channel count.
  bool seek(uint64_t byteOffset) override;
  void setQualityMode(OvDSDQualityMode mode) override { qualityMode_ = mode; }
  bool isEOF() override;
  bool hasFailed() override { return failed_; }
  bool isDoPCapable() override {
    return opened_ && channelCount_ >= 1 && channelCount_ <= DSDDoPBlock::kMaxChannels;
  }

  // The "ID3 " chunk's data; false when there is none.
  bool readID3Data(std::vector<uint8_t>& data);
  // The texts of "DIAR" and "DITI"; empty when absent.
  const std::string& artist() const { return artist_; }
  const std::string& title() const { return title_; }
  uint32_t getCompression() const { return compression_; }

 private:
  uint64_t totalSoundBytes() const;
  uint32_t readBlock();

  IDSDStream* stream_;
  std::unique_ptr<FormDSDChunk> form_;
  std::vector<DSDDecimator> decimators_;
  bool opened_ = false;
  uint32_t samplingFrequency_ = 0;
  uint32_t channelCount_ = 0;
  uint32_t compression_ = kCompressionDSD;
  std::string artist_;
  std::string title_;
  uint64_t soundDataSize_ = 0;
  uint64_t soundDataStart_ = 0;
  uint64_t bytesRead_ = 0;
  bool failed_ = false;
  OvDSDQualityMode qualityMode_ = OvDSDQualityModeNormal;
  std::vector<uint8_t> blockBuffer_;
  std::vector<float> scratch_;
};
