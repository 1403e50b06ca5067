#include "engine/dsd/DSDIFFReader.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/dsd/DSDByteOrder.h"
#include "engine/dsd/DSDIFFChunk.h"

using dsdbytes::fourCC;

namespace {

// Far beyond any real file; keeps sample counts (bytes × 8) inside 64 bits.
constexpr uint64_t kMaxSoundDataBytes = uint64_t(1) << 60;

}  // namespace

DSDIFFReader::DSDIFFReader(IDSDStream* stream) : stream_(stream) {}

DSDIFFReader::~DSDIFFReader() = default;

bool DSDIFFReader::open() {
  opened_ = false;
  form_.reset();
  compression_ = kCompressionDSD;
  if (!stream_) return false;
  try {
    const uint64_t start = stream_->tell();
    uint32_t id = 0;
    uint64_t size = 0;
    if (!OvReadDSDIFFChunkHeader(*stream_, &id, &size) || id != fourCC("FRM8")) return false;
    // A form longer than the stream is a file cut short: it opens, and its sound reads up to
    // the cut. Only a size that positions could not hold is refused.
    if (size > ~uint64_t{0} - start - kChunkHeaderBytes) return false;
    auto form = std::make_unique<FormDSDChunk>(id, size);
    if (!form->read(*stream_)) return false;

    const auto* property = form->chunks.find<PropertyChunk>(fourCC("PROP"));
    if (!property || property->propertyType != fourCC("SND ")) return false;
    const auto* rate = property->chunks.find<SampleRateChunk>(fourCC("FS  "));
    const auto* channels = property->chunks.find<ChannelsChunk>(fourCC("CHNL"));
    if (!rate || !channels) return false;
    compression_ = kCompressionDSD;
    if (const auto* cmpr = property->chunks.find<CompressionTypeChunk>(fourCC("CMPR"))) {
      compression_ = cmpr->compressionType == fourCC("DSD ")   ? kCompressionDSD
                     : cmpr->compressionType == fourCC("DST ") ? kCompressionDST
                                                               : kCompressionOther;
    }
    // Sound marked as compressed is not plain DSD bytes, whatever chunk holds it; a DST file
    // keeps its sound in a "DST " chunk and has no "DSD " one.
    if (compression_ != kCompressionDSD) return false;
    const auto* sound = form->chunks.find<DSDSoundDataChunk>(fourCC("DSD "));
    if (!sound || sound->getSize() == 0 || sound->getSize() > kMaxSoundDataBytes) return false;
    if (channels->channelCount < 1 || channels->channelCount > kMaxChannels) return false;
    if (rate->sampleRate == 0 || rate->sampleRate % 8 != 0) return false;

    artist_.clear();
    title_.clear();
    if (const auto* info = form->chunks.find<EditedMasterInformationChunk>(fourCC("DIIN"))) {
      if (const auto* artist = info->chunks.find<ArtistChunk>(fourCC("DIAR"))) artist_ = artist->text;
      if (const auto* title = info->chunks.find<TitleChunk>(fourCC("DITI"))) title_ = title->text;
    }
    samplingFrequency_ = rate->sampleRate;
    channelCount_ = channels->channelCount;
    soundDataSize_ = sound->getSize();
    soundDataStart_ = sound->dataStart;
    if (!stream_->seek(soundDataStart_)) return false;

    decimators_.assign(channelCount_, DSDDecimator());
    blockBuffer_.assign(size_t(channelCount_) * kBlockSize, 0);
    scratch_.assign(kBlockSize, 0.0f);
    form_ = std::move(form);
  } catch (const std::bad_alloc&) {
    decimators_.clear();
    return false;
  }
  bytesRead_ = 0;
  failed_ = false;
  opened_ = true;
  return true;
}

std::unique_ptr<DSDDoPBlock> DSDIFFReader::createDoPBlock() {
  if (!opened_ || !isDoPCapable()) return nullptr;
  return std::make_unique<DSDDoPBlock>(kBlockSize, channelCount_);
}

std::unique_ptr<DSDPCMBlock> DSDIFFReader::createPCMBlock() { return std::make_unique<DSDPCMBlock>(); }

uint64_t DSDIFFReader::getSampleCount() { return opened_ ? soundDataSize_ / channelCount_ * 8 : 0; }

uint64_t DSDIFFReader::totalSoundBytes() const { return opened_ ? soundDataSize_ / channelCount_ * channelCount_ : 0; }

uint32_t DSDIFFReader::readBlock() {
  const uint64_t total = totalSoundBytes();
  if (bytesRead_ >= total) return 0;
  const uint32_t n = uint32_t(std::min<uint64_t>((total - bytesRead_) / channelCount_, kBlockSize));
  if (n == 0 || failed_) return 0;
  const uint64_t needed = uint64_t(channelCount_) * n;
  const uint64_t got = dsdbytes::readFully(*stream_, blockBuffer_.data(), needed);
  if (got < needed) {
    // The stream ended inside the sound data (a cut file): the whole frames before the cut
    // play, then the reads end; the rest is never silence or made-up bytes.
    failed_ = true;
    const uint32_t frames = uint32_t(got / channelCount_);
    bytesRead_ += uint64_t(frames) * channelCount_;
    return frames;
  }
  bytesRead_ += needed;
  return n;
}

uint32_t DSDIFFReader::readDoP(DSDDoPBlock& block) {
  if (!opened_ || !isDoPCapable() || block.channelCount() != channelCount_ || block.frameCapacity() < kBlockSize / 2)
    return 0;
  const uint32_t n = readBlock();
  if (n == 0) return 0;
  const uint32_t frames = n / 2;
  if (frames != kBlockSize / 2) std::printf("!blockCount\n");
  const uint8_t* in = blockBuffer_.data();
  uint8_t* out = block.data();
  for (uint32_t i = 0; i < frames; ++i) {
    const uint8_t marker = (i & 1) ? 0xFA : 0x05;
    for (uint32_t c = 0; c < channelCount_; ++c) {
      *out++ = in[size_t(2 * i + 1) * channelCount_ + c];
      *out++ = in[size_t(2 * i) * channelCount_ + c];
      *out++ = marker;
    }
  }
  return frames;
}

uint32_t DSDIFFReader::readPCM(DSDPCMBlock& block) {
  if (!opened_) return 0;
  const uint32_t n = readBlock();
  if (n == 0) return 0;
  block.resize(channelCount_, n);
  for (uint32_t c = 0; c < channelCount_; ++c) {
    // The decimator takes the channel's bytes straight from the interleaved block.
    const uint8_t* bytes = blockBuffer_.data() + c;
    if (qualityMode_ == OvDSDQualityModeHigh)
      decimators_[c].translateDouble(n, bytes, channelCount_, false, scratch_.data(), 1);
    else
      decimators_[c].translate(n, bytes, channelCount_, false, scratch_.data(), 1);
    OvClipToUnit(block.channel(c).data(), scratch_.data(), n);
  }
  return n;
}

bool DSDIFFReader::seek(uint64_t byteOffset) {
  if (!opened_) return false;
  uint64_t target = std::min(totalSoundBytes(), byteOffset);
  // Staying on a frame boundary keeps every channel's bytes in place.
  target -= target % channelCount_;
  bytesRead_ = target;
  failed_ = false;
  return stream_->seek(soundDataStart_ + target);
}

bool DSDIFFReader::isEOF() { return !opened_ || bytesRead_ >= totalSoundBytes(); }

bool DSDIFFReader::readID3Data(std::vector<uint8_t>& data) {
  data.clear();
  const auto* id3 = form_ ? form_->chunks.find<ID3Chunk>(fourCC("ID3 ")) : nullptr;
  if (!id3) return false;
  const uint64_t position = stream_->tell();
  const bool ok = stream_->seek(id3->dataStart) && dsdbytes::readExactly(*stream_, id3->getSize(), data);
  stream_->seek(position);
  if (!ok) data.clear();
  return ok;
}
