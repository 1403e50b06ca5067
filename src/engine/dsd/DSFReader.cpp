#include "engine/dsd/DSFReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/dsd/DSDByteOrder.h"

using dsdbytes::le32;
using dsdbytes::le64;

namespace {

constexpr uint64_t kDataChunkHeaderBytes = 12;

}  // namespace

DSFReader::~DSFReader() = default;

bool DSFReader::open() {
  opened_ = false;
  if (!stream_) return false;
  uint8_t header[kHeaderBytes];
  if (!dsdbytes::readInto(*stream_, header, sizeof header)) return false;
  if (std::memcmp(header, "DSD ", 4) != 0 || std::memcmp(header + 28, "fmt ", 4) != 0 ||
      std::memcmp(header + 80, "data", 4) != 0)
    return false;
  dsdChunkSize_ = le64(header + 4);
  totalFileSize_ = le64(header + 12);
  metadataOffset_ = le64(header + 20);
  fmtChunkSize_ = le64(header + 32);
  formatVersion_ = le32(header + 40);
  formatID_ = le32(header + 44);
  channelType_ = le32(header + 48);
  channelCount_ = le32(header + 52);
  samplingFrequency_ = le32(header + 56);
  bitsPerSample_ = le32(header + 60);
  sampleCount_ = le64(header + 64);
  blockSizePerChannel_ = le32(header + 72);
  dataChunkSize_ = le64(header + 84);
  soundDataStart_ = stream_->tell();

  // Nothing below is sized or divided by a header value that was not checked first.
  if (channelCount_ < 1 || channelCount_ > kMaxChannels) return false;
  if (blockSizePerChannel_ < 1 || blockSizePerChannel_ > kMaxBlockSize) return false;
  if (samplingFrequency_ == 0 || samplingFrequency_ % 8 != 0) return false;
  if (dataChunkSize_ < kDataChunkHeaderBytes) return false;
  const uint64_t soundBytes = dataChunkSize_ - kDataChunkHeaderBytes;
  const uint64_t groupBytes = uint64_t(channelCount_) * blockSizePerChannel_;
  // The samples must fit in the groups of blocks the data chunk holds.
  const uint64_t bytesPerChannel = sampleCount_ / 8 + (sampleCount_ % 8 ? 1 : 0);
  const uint64_t groupsNeeded = bytesPerChannel / blockSizePerChannel_ + (bytesPerChannel % blockSizePerChannel_ ? 1 : 0);
  if (groupsNeeded > soundBytes / groupBytes) return false;
  const uint64_t length = stream_->getSize();
  if (length != kDSDStreamSizeUnknown && soundBytes > length - std::min(length, soundDataStart_)) return false;
  if (metadataOffset_ != 0) {
    if (metadataOffset_ < soundDataStart_ || metadataOffset_ >= totalFileSize_) return false;
    if (length != kDSDStreamSizeUnknown && totalFileSize_ > length) return false;
  }

  try {
    decimators_.assign(channelCount_, DSDDecimator());
    blockBuffer_.assign(size_t(groupBytes), 0);
    scratch_.assign(blockSizePerChannel_, 0.0f);
  } catch (const std::bad_alloc&) {
    decimators_.clear();
    return false;
  }
  bytesRead_ = 0;
  opened_ = true;
  return true;
}

std::unique_ptr<DSDDoPBlock> DSFReader::createDoPBlock() {
  if (!opened_ || !isDoPCapable()) return nullptr;
  return std::make_unique<DSDDoPBlock>(blockSizePerChannel_, channelCount_);
}

std::unique_ptr<DSDPCMBlock> DSFReader::createPCMBlock() { return std::make_unique<DSDPCMBlock>(); }

uint64_t DSFReader::totalSoundBytes() const { return opened_ ? sampleCount_ / 8 * channelCount_ : 0; }

uint32_t DSFReader::readBlock() {
  const uint64_t total = totalSoundBytes();
  if (bytesRead_ >= total) return 0;
  const uint32_t n = uint32_t(std::min<uint64_t>((total - bytesRead_) / channelCount_, blockSizePerChannel_));
  if (n == 0) return 0;
  const uint64_t got = stream_->read(blockBuffer_.data(), blockBuffer_.size());
  // A short read (a stream shorter than it claimed) leaves no stale bytes behind.
  if (got < blockBuffer_.size()) std::fill(blockBuffer_.begin() + ptrdiff_t(got), blockBuffer_.end(), uint8_t{0});
  bytesRead_ += uint64_t(channelCount_) * n;
  return stream_->getLastReadSize() != 0 ? n : 0;
}

uint32_t DSFReader::readDoP(DSDDoPBlock& block) {
  if (!opened_ || !isDoPCapable() || block.channelCount() != channelCount_ ||
      block.frameCapacity() < blockSizePerChannel_ / 2)
    return 0;
  const uint32_t n = readBlock();
  if (n == 0) return 0;
  const uint32_t frames = n / 2;
  // Bits per sample 1 stores the earliest sample in the least significant bit; DoP wants it
  // in the most significant one.
  uint8_t identity[256];
  const uint8_t* order = DSDDecimator::bitReverseTable();
  if (bitsPerSample_ != 1) {
    for (int b = 0; b < 256; ++b) identity[b] = uint8_t(b);
    order = identity;
  }
  const uint32_t stride = channelCount_ * DSDDoPBlock::kBytesPerChannelFrame;
  for (uint32_t c = 0; c < channelCount_; ++c) {
    const uint8_t* bytes = blockBuffer_.data() + size_t(c) * blockSizePerChannel_;
    uint8_t* out = block.data() + c * DSDDoPBlock::kBytesPerChannelFrame;
    for (uint32_t i = 0; i < frames; ++i, out += stride) {
      out[0] = order[bytes[2 * i + 1]];
      out[1] = order[bytes[2 * i]];
      out[2] = (i & 1) ? 0xFA : 0x05;
    }
  }
  return frames;
}

uint32_t DSFReader::readPCM(DSDPCMBlock& block) {
  if (!opened_) return 0;
  const uint32_t n = readBlock();
  if (n == 0) return 0;
  block.resize(channelCount_, n);
  const bool lsbFirst = bitsPerSample_ == 1;
  for (uint32_t c = 0; c < channelCount_; ++c) {
    const uint8_t* bytes = blockBuffer_.data() + size_t(c) * blockSizePerChannel_;
    if (qualityMode_ == OvDSDQualityModeHigh)
      decimators_[c].translateDouble(blockSizePerChannel_, bytes, 1, lsbFirst, scratch_.data(), 1);
    else
      decimators_[c].translate(blockSizePerChannel_, bytes, 1, lsbFirst, scratch_.data(), 1);
    OvClipToUnit(block.channel(c).data(), scratch_.data(), n);
  }
  return n;
}

bool DSFReader::seek(uint64_t byteOffset) {
  if (!opened_) return false;
  const uint64_t groupBytes = uint64_t(channelCount_) * blockSizePerChannel_;
  uint64_t target = std::min(totalSoundBytes(), byteOffset);
  target -= target % groupBytes;
  bytesRead_ = target;
  return stream_->seek(soundDataStart_ + target);
}

bool DSFReader::isEOF() { return !opened_ || bytesRead_ >= totalSoundBytes(); }

bool DSFReader::readID3Data(std::vector<uint8_t>& data) {
  data.clear();
  if (!opened_ || metadataOffset_ == 0) return false;
  const uint64_t position = stream_->tell();
  bool ok = stream_->seek(metadataOffset_) && dsdbytes::readExactly(*stream_, totalFileSize_ - metadataOffset_, data);
  stream_->seek(position);
  if (!ok) data.clear();
  return ok;
}
