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
  // Reads stop at the end of the data chunk's groups of blocks even when the sample count says
  // more: what follows is the metadata, not sound. A file shorter than its header says is not
  // refused: its reads end at the cut.
  const uint64_t lastGroup = soundBytes % groupBytes;
  const uint64_t lastChannelStart = groupBytes - blockSizePerChannel_;
  const uint64_t inChunk = soundBytes / groupBytes * blockSizePerChannel_ +
                           (lastGroup > lastChannelStart ? lastGroup - lastChannelStart : 0);
  soundBytesPerChannel_ = std::min(sampleCount_ / 8, inChunk);
  const uint64_t length = stream_->getSize();
  // A damaged metadata pointer costs the tag, not the sound.
  if (metadataOffset_ != 0 && (metadataOffset_ < soundDataStart_ || metadataOffset_ >= totalFileSize_ ||
                               (length != kDSDStreamSizeUnknown && totalFileSize_ > length)))
    metadataOffset_ = 0;

  try {
    decimators_.assign(channelCount_, DSDDecimator());
    blockBuffer_.assign(size_t(groupBytes), 0);
    scratch_.assign(blockSizePerChannel_, 0.0f);
  } catch (const std::bad_alloc&) {
    decimators_.clear();
    return false;
  }
  bytesRead_ = 0;
  failed_ = carrying_ = false;
  opened_ = true;
  return true;
}

std::unique_ptr<DSDDoPBlock> DSFReader::createDoPBlock() {
  if (!opened_ || !isDoPCapable()) return nullptr;
  // One byte more: a byte carried over from the block before.
  return std::make_unique<DSDDoPBlock>(blockSizePerChannel_ + 1, channelCount_);
}

std::unique_ptr<DSDPCMBlock> DSFReader::createPCMBlock() { return std::make_unique<DSDPCMBlock>(); }

uint64_t DSFReader::totalSoundBytes() const { return opened_ ? soundBytesPerChannel_ * channelCount_ : 0; }

uint64_t DSFReader::getSampleCount() {
  if (!opened_) return 0;
  // A count past the data chunk would give a duration the sound never reaches.
  return sampleCount_ / 8 > soundBytesPerChannel_ ? soundBytesPerChannel_ * 8 : sampleCount_;
}

bool DSFReader::readBlock() {
  blockStart_ = blockEnd_ = 0;
  const uint64_t perChannel = totalSoundBytes() / channelCount_;
  const uint64_t at = bytesRead_ / channelCount_;
  if (failed_ || at >= perChannel) return false;
  const uint64_t groupFirst = at - at % blockSizePerChannel_;
  const uint32_t end = uint32_t(std::min<uint64_t>(perChannel - groupFirst, blockSizePerChannel_));
  // The group is needed up to the last channel's last byte of sound.
  const uint64_t before = uint64_t(channelCount_ - 1) * blockSizePerChannel_;
  const uint64_t needed = before + end;
  const uint64_t got = dsdbytes::readFully(*stream_, blockBuffer_.data(), needed);
  uint32_t usable = end;
  if (got < needed) {
    // The stream ended inside the sound data (a cut file): what every channel has plays, then
    // the reads end; the rest is never silence or made-up bytes.
    failed_ = true;
    usable = uint32_t(got > before ? got - before : 0);
  }
  const uint32_t start = uint32_t(at - groupFirst);
  if (usable <= start) return false;
  blockStart_ = start;
  blockEnd_ = usable;
  bytesRead_ = (groupFirst + usable) * channelCount_;
  return true;
}

uint32_t DSFReader::readDoP(DSDDoPBlock& block) {
  if (!opened_ || !isDoPCapable() || block.channelCount() != channelCount_ ||
      block.frameCapacity() < (blockSizePerChannel_ + 1) / 2)
    return 0;
  // Bits per sample 1 stores the earliest sample in the least significant bit; DoP wants it
  // in the most significant one.
  uint8_t identity[256];
  const uint8_t* order = DSDDecimator::bitReverseTable();
  if (bitsPerSample_ != 1) {
    for (int b = 0; b < 256; ++b) identity[b] = uint8_t(b);
    order = identity;
  }
  const uint32_t stride = channelCount_ * DSDDoPBlock::kBytesPerChannelFrame;
  uint32_t frames = 0;
  // A block of one byte per channel gives a frame only every second block.
  while (frames == 0) {
    if (!readBlock()) {
      carrying_ = false;  // a lone last byte makes no frame
      return 0;
    }
    const uint32_t carried = carrying_ ? 1 : 0;
    const uint32_t available = blockEnd_ - blockStart_ + carried;
    frames = available / 2;
    for (uint32_t c = 0; c < channelCount_; ++c) {
      const uint8_t* bytes = blockBuffer_.data() + size_t(c) * blockSizePerChannel_ + blockStart_;
      auto byteAt = [&](uint32_t k) { return carried ? (k == 0 ? carry_[c] : bytes[k - 1]) : bytes[k]; };
      uint8_t* out = block.data() + c * DSDDoPBlock::kBytesPerChannelFrame;
      for (uint32_t i = 0; i < frames; ++i, out += stride) {
        out[0] = order[byteAt(2 * i + 1)];
        out[1] = order[byteAt(2 * i)];
        out[2] = (i & 1) ? 0xFA : 0x05;
      }
      if (available & 1) carry_[c] = byteAt(available - 1);
    }
    carrying_ = (available & 1) != 0;
  }
  return frames;
}

uint32_t DSFReader::readPCM(DSDPCMBlock& block) {
  if (!opened_ || !readBlock()) return 0;
  const uint32_t n = blockEnd_ - blockStart_;
  block.resize(channelCount_, n);
  const bool lsbFirst = bitsPerSample_ == 1;
  for (uint32_t c = 0; c < channelCount_; ++c) {
    const uint8_t* bytes = blockBuffer_.data() + size_t(c) * blockSizePerChannel_ + blockStart_;
    if (qualityMode_ == OvDSDQualityModeHigh)
      decimators_[c].translateDouble(n, bytes, 1, lsbFirst, scratch_.data(), 1);
    else
      decimators_[c].translate(n, bytes, 1, lsbFirst, scratch_.data(), 1);
    OvClipToUnit(block.channel(c).data(), scratch_.data(), n);
  }
  return n;
}

bool DSFReader::seek(uint64_t byteOffset) {
  if (!opened_) return false;
  uint64_t target = std::min(totalSoundBytes(), byteOffset);
  // Blocks are read whole: the seek lands on the start of the group of blocks that holds the
  // byte asked for. The end stays the end: rounded down, a seek there would play the last
  // group again instead of ending.
  const uint64_t group = uint64_t(blockSizePerChannel_) * channelCount_;
  if (target < totalSoundBytes()) target -= target % group;
  bytesRead_ = target;
  failed_ = carrying_ = false;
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
