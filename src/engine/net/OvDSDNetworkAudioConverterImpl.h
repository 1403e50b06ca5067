// The DSD converter's decoding state over the bytes received: the header collected until the
// probes find it complete, then a DSF or DSDIFF reader over the bytes (see
// OvDSDNetworkAudioConverter.h). On its own so that it can be fed without a download (fuzzing).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/convert/OvAudioBufferSet.h"
#include "engine/convert/OvFloat32Resampler.h"
#include "engine/dsd/DSDIFFReader.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/IDSDStream.h"
#include "engine/dsd/OvDSDHeaderProbe.h"
#include "engine/net/OvOutputByteStream.h"
#include "engine/pcm/OvAudioFormat.h"

#include "engine/net/OvDSDNetworkAudioConverter.h"

namespace ov_dsd_net {

// Stands for "no such offset" in seek answers and, as a content length, for an unknown length,
// which the constructor turns into 0.
constexpr uint64_t kNoOffset = ~uint64_t{0};
constexpr size_t kReserve = 65535;
constexpr uint32_t kDSD64Rate = 2822400;
constexpr uint32_t kDSD48FamilyRate = 3072000;

// The PCM rate of a DSD rate's family; 0 for a rate of neither family.
inline uint32_t pcmRateFor(uint32_t frequency) {
  // The lower bound keeps out 0, which would pass the remainder test. 5644800 is twice 2822400 and
  // gives 352800; 6144000 fails here, is twice 3072000 and gives 384000.
  if (frequency >= kDSD64Rate && frequency % kDSD64Rate == 0) return OvDSDNetworkAudioConverter::kPCMRate;
  if (frequency >= kDSD48FamilyRate && frequency % kDSD48FamilyRate == 0)
    return OvDSDNetworkAudioConverter::kPCM48FamilyRate;
  return 0;
}

// Writes the low byte first. 0.5 becomes 4194304, stored as 00 00 40; 1.0 scales to 8388608, one
// beyond the 24-bit range, and is clamped to 8388607.
inline void put24(uint8_t* out, float sample) {
  const double scaled = std::round(double(sample) * 8388608.0);  // halves away from zero
  const int32_t v = int32_t(std::clamp(scaled, -8388608.0, 8388607.0));
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
}

}  // namespace ov_dsd_net


class OvDSDNetworkAudioConverterImpl : public IDSDStream {
 public:
  using FormatFunction = std::function<void(OvDSDMode mode)>;
  using DataFunction = std::function<void(const uint8_t*, size_t)>;

  // The mode and quality are held by reference, so the atomics must outlive this object; later
  // changes to them are seen without another call.
  OvDSDNetworkAudioConverterImpl(uint64_t contentLength, const std::atomic<OvDSDMode>& mode,
                                 const std::atomic<OvDSDQualityMode>& quality, FormatFunction format, DataFunction data)
      : contentLength_(contentLength == ov_dsd_net::kNoOffset ? 0 : contentLength),
        mode_(mode),
        quality_(quality),
        format_(std::move(format)),
        data_(std::move(data)),
        header_(ov_dsd_net::kReserve),
        pending_(ov_dsd_net::kReserve) {}

  // --- IDSDStream over the bytes received: only real bytes are handed out (zeros in place of
  // bytes not yet received would play as corrupted sound).
  uint64_t read(void* destination, uint64_t count) override {
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t delivered = 0;
    // One read can cross from the header into the sound data: with a 92-byte header, position 88
    // and 10 bytes wanted, 4 come from header_ and 6 from pending_, if they have arrived.
    if (position_ < headerLength_) {
      const uint64_t n = std::min(count, headerLength_ - position_);
      std::memcpy(out, header_.data() + position_, size_t(n));
      delivered = n;
      position_ += n;
    }
    // Bytes between the header and pendingBase_ have been dropped, so a position in that gap
    // delivers nothing.
    if (delivered < count && position_ >= pendingBase_) {
      const uint64_t offset = position_ - pendingBase_;
      const uint64_t available = offset < pending_.size() ? pending_.size() - offset : 0;
      const uint64_t n = std::min(available, count - delivered);
      std::memcpy(out + delivered, pending_.data() + offset, size_t(n));
      delivered += n;
      position_ += n;
    }
    lastRead_ = delivered;
    return delivered;
  }
  uint64_t tell() override { return position_; }
  bool seek(uint64_t position) override {
    // Moves only the position, and may pass what has arrived; reads there deliver 0 bytes until
    // the data comes.
    position_ = std::min(position, size());
    return true;
  }
  bool seek(int64_t offset, int32_t origin) override {
    int64_t target;
    switch (origin) {
      case 0: target = offset; break;
      case 1: target = int64_t(position_) + offset; break;
      case 2: target = int64_t(size()) + offset; break;
      default: return false;
    }
    position_ = uint64_t(std::clamp<int64_t>(target, 0, int64_t(size())));
    return true;
  }
  uint64_t getLastReadSize() override { return lastRead_; }
  // The end of the whole stream, not of the bytes received so far, so running short of data is not
  // taken for the end.
  bool isEOF() override { return position_ >= size(); }
  uint64_t getSize() override { return contentLength_ > 0 ? contentLength_ : kDSDStreamSizeUnknown; }

  // False when the stream cannot be decoded.
  bool feed(const uint8_t* bytes, size_t size) {
    if (discard_ > 0) {
      const size_t n = size_t(std::min<uint64_t>(discard_, size));
      discard_ -= n;
      bytes += n;
      size -= n;
    }
    if (!reader_) {
      header_.write(bytes, size);
      const int complete = headerStep();
      // 0 means the header is still incomplete, which is no failure. On 1 the call goes on to
      // decode, because bytes behind the header are already in pending_.
      if (complete <= 0) return complete == 0;
    } else {
      pending_.write(bytes, size);
    }
    return decode();
  }

  bool finish() {
    // Set first: headerStep() then treats an incomplete header as a failure, and decode() no
    // longer waits for a full block.
    allArrived_ = true;
    if (!reader_) return headerStep() > 0 && decode();
    return decode();
  }

  // Rebuilds the reader at the new time and answers the byte offset its data starts at. The kept
  // header_ lets the new reader open without fetching the start of the file again.
  uint64_t seekByteOffset(uint32_t ms) {
    if (!reader_ || frequency_ == 0) return ov_dsd_net::kNoOffset;
    // A fresh reader: nothing of the old position's decimator history carries over.
    std::unique_ptr<IDSDReader> reader = makeReader();
    pending_.reset();
    pendingBase_ = headerLength_;
    // open() parses from the start of the file, so the position must be back at 0 before it is
    // called.
    position_ = 0;
    if (!reader || !reader->open()) return ov_dsd_net::kNoOffset;
    reader_ = std::move(reader);
    // Eight DSD samples make a byte, hence 8000 for milliseconds: 1000 ms at 2822400 Hz is 352800
    // bytes per channel, 705600 for two. Dividing before multiplying by the channels keeps the
    // target a whole number of bytes for each channel.
    const uint64_t target = uint64_t(ms) * frequency_ / 8000 * channels_;
    if (!reader_->seek(target)) return ov_dsd_net::kNoOffset;
    // The reader's seek went through seek() above and left position_ at the new data; the next
    // bytes kept are counted from there.
    pendingBase_ = position_;
    for (auto& r : resamplers_) r->reset();
    // The new run has an end of its own, so the resamplers must be drained again when it is
    // reached.
    drained_ = false;
    allArrived_ = false;
    const uint64_t start = contentLength_ > 0 ? std::min(contentLength_ - 1, position_) : position_;
    discard_ = position_ - start;
    return position_;
  }

  uint32_t frequency_ = 0, channels_ = 0, pcmRate_ = 0;
  uint64_t sampleCount_ = 0;

 private:
  // For an unknown length the largest int64_t stands in, so that the signed clamp in seek() has a
  // positive upper limit.
  uint64_t size() const { return contentLength_ > 0 ? contentLength_ : ~uint64_t{0} >> 1; }

  std::unique_ptr<IDSDReader> makeReader() {
    if (dsf_) return std::make_unique<DSFReader>(this);
    return std::make_unique<DSDIFFReader>(this);
  }

  // 1 when the reader is open, 0 to wait for more, -1 on failure.
  int headerStep() {
    // Looks at the collected bytes from the start on every call, until the probe can tell the
    // header's size and that many bytes are there.
    const uint8_t* h = header_.data();
    const size_t n = header_.size();
    // Fewer than four bytes are too few to look for a format; that is fatal only when no more will
    // come.
    if (n < 4) return allArrived_ ? -1 : 0;
    uint64_t headerSize = kOvDSDHeaderSizeUnknown;
    if (OvIsDSFHeader(h, n)) {
      if (!OvProbeDSFHeader(h, n, &headerSize)) return -1;
      dsf_ = true;
    } else if (OvIsDSDIFFHeader(h, n)) {
      if (!OvProbeDSDIFFHeader(h, n, &headerSize)) return -1;
      dsf_ = false;
    } else {
      return -1;  // neither format
    }
    if (headerSize == kOvDSDHeaderSizeUnknown) return allArrived_ ? -1 : 0;
    if (headerSize > n) return allArrived_ ? -1 : 0;
    headerLength_ = headerSize;
    pendingBase_ = headerSize;
    pending_.reset();
    // What follows the header is copied out before header_ is cut, since h points into it. With a
    // 92-byte header and 4096 bytes collected, pending_ gets 4004 bytes and its base is 92.
    pending_.write(h + headerSize, n - headerSize);
    header_.truncate(headerSize);
    position_ = 0;
    reader_ = makeReader();
    if (!reader_->open()) {
      reader_.reset();
      return -1;
    }
    frequency_ = reader_->getSamplingFrequency();
    channels_ = reader_->getChannelCount();
    sampleCount_ = reader_->getSampleCount();
    pcmRate_ = ov_dsd_net::pcmRateFor(frequency_);
    // A rate outside both families has no PCM rate to deliver, so the stream is refused even if
    // DoP was asked for.
    if (pcmRate_ == 0 || channels_ == 0) {
      reader_.reset();
      return -1;
    }
    // The decimators give DSD rate / 8; above the family's base rate a resampler brings it down.
    const uint32_t decimated = frequency_ / 8;
    resamplers_.clear();
    resamplerOutput_.clear();
    // 2822400 / 8 is already 352800 and needs no resampler; 5644800 / 8 is 705600 and gets one per
    // channel.
    if (decimated != pcmRate_)
      for (uint32_t c = 0; c < channels_; ++c) {
        resamplers_.push_back(std::make_unique<OvFloat32Resampler>(decimated, pcmRate_));
        resamplerOutput_.push_back(std::make_unique<OvAudioBufferSet>());
      }
    // Set before format_ runs, because the converter's announce() reads it and may change it; the
    // first block is then decoded in the mode that was settled on.
    announcedMode_ = effectiveMode();
    format_(announcedMode_);
    return 1;
  }

  OvDSDMode effectiveMode() const {
    return mode_.load() == OvDSDModeDoP && reader_ && reader_->isDoPCapable() ? OvDSDModeDoP : OvDSDModePCM;
  }

  // False once the stream ended inside the sound data.
  bool decode() {
    // The bytes one step needs over all channels: 4096 per channel and two channels make it wait
    // for 8192. The cast relies on dsf_ matching the reader that makeReader() built.
    const uint64_t group = uint64_t(dsf_ ? static_cast<DSFReader*>(reader_.get())->getBlockSizePerChannel()
                                         : DSDIFFReader::kBlockSize) *
                           channels_;
    while (!reader_->isEOF()) {
      const uint64_t received = pendingBase_ + pending_.size();
      // At the end of the stream the last block may be short, so nothing is gained by waiting for
      // a whole one.
      const bool atEnd = allArrived_ || (contentLength_ > 0 && received >= contentLength_);
      // The min keeps the unsigned difference at 0 when a seek has put the position beyond what
      // has arrived.
      if (!atEnd && received - std::min(received, position_) < group) break;
      const uint64_t before = position_;
      if (!step()) break;
      // Bytes the readers have passed are not needed again.
      if (position_ > pendingBase_) {
        pending_.consume(size_t(std::min<uint64_t>(position_ - pendingBase_, pending_.size())));
        // Moves along with the bytes just consumed: from base 92 to position 8284, 8192 bytes go
        // and the base becomes 8284.
        pendingBase_ = position_;
      }
      // A step that took no bytes would repeat forever on the same data.
      if (position_ == before) break;
    }
    if (reader_->hasFailed()) return false;
    // decode() can run again after the end, from finish() for one, and drained_ keeps the
    // resamplers' tail from being delivered twice.
    if (reader_->isEOF() && !drained_) {
      drained_ = true;
      drainResamplers();
    }
    return true;
  }

  // One block; false when the reader gave nothing.
  bool step() {
    // Passed on before every block, so a new quality setting is heard from the next block without
    // a restart.
    reader_->setQualityMode(quality_.load());
    for (auto& r : resamplers_) r->setHighQuality(quality_.load() == OvDSDQualityModeHigh);
    if (announcedMode_ == OvDSDModeDoP) {
      if (!dopBlock_) dopBlock_ = reader_->createDoPBlock();
      if (!dopBlock_) return false;
      const uint32_t frames = reader_->readDoP(*dopBlock_);
      if (frames == 0) return false;
      // DoP frames are packed already and skip the resamplers and interleave(): 3 bytes for each
      // channel of each frame.
      data_(dopBlock_->data(), size_t(frames) * 3 * channels_);
      return true;
    }
    if (!pcmBlock_) pcmBlock_ = reader_->createPCMBlock();
    if (!pcmBlock_) return false;
    const uint32_t samples = reader_->readPCM(*pcmBlock_);
    if (samples == 0) return false;
    if (resamplers_.empty()) {
      interleave([&](uint32_t c) { return pcmBlock_->channel(c).data(); }, samples);
    } else {
      // The channels are cut to the shortest output, so that each interleaved frame has a sample
      // from every channel. convert() answers bytes, four to a float.
      uint32_t produced = UINT32_MAX;
      for (uint32_t c = 0; c < channels_; ++c)
        produced = std::min(produced, resamplers_[c]->convert(pcmBlock_->channel(c).data(), samples * 4,
                                                              resamplerOutput_[c].get()) / 4);
      interleave([&](uint32_t c) { return resamplerOutput_[c]->floatData(0).data(); }, produced);
    }
    return true;
  }

  void drainResamplers() {
    // In DoP mode the resamplers were given nothing in step(), so there is no tail to fetch.
    if (resamplers_.empty() || announcedMode_ == OvDSDModeDoP) return;
    uint32_t produced = UINT32_MAX;
    for (uint32_t c = 0; c < channels_; ++c)
      produced = std::min(produced, resamplers_[c]->drain(resamplerOutput_[c].get()) / 4);
    interleave([&](uint32_t c) { return resamplerOutput_[c]->floatData(0).data(); }, produced);
  }

  template <typename Channel>
  void interleave(Channel channel, uint32_t samples) {
    // UINT32_MAX is the callers' starting value for the minimum and would mean that no channel
    // lowered it.
    if (samples == 0 || samples == UINT32_MAX) return;
    packed_.resize(size_t(samples) * channels_ * 3);
    for (uint32_t c = 0; c < channels_; ++c) {
      const float* from = channel(c);
      // With two channels, frame 1 of channel 1 goes to byte (1 * 2 + 1) * 3 = 9.
      for (uint32_t i = 0; i < samples; ++i) ov_dsd_net::put24(packed_.data() + (size_t(i) * channels_ + c) * 3, from[i]);
    }
    // packed_ is overwritten by the next block, so the receiver must use or copy the bytes during
    // the call.
    data_(packed_.data(), packed_.size());
  }

  // 0 when unknown; the end is then known only through finish().
  uint64_t contentLength_;
  const std::atomic<OvDSDMode>& mode_;
  const std::atomic<OvDSDQualityMode>& quality_;
  FormatFunction format_;
  DataFunction data_;
  // header_ is kept after parsing, because each seek opens a new reader on it; pending_ holds
  // sound data not yet passed.
  OvOutputByteStream header_, pending_;
  std::unique_ptr<IDSDReader> reader_;
  bool dsf_ = false;
  uint64_t headerLength_ = 0;
  // The readers' offset in the whole file, shared by reads from header_ and pending_.
  uint64_t position_ = 0;
  // The file offset at which pending_ begins.
  uint64_t pendingBase_ = 0;
  uint64_t lastRead_ = 0;
  uint64_t discard_ = 0;
  bool allArrived_ = false;
  bool drained_ = false;
  std::unique_ptr<DSDDoPBlock> dopBlock_;
  std::unique_ptr<DSDPCMBlock> pcmBlock_;
  // Empty when the decimated rate is already the PCM rate, which step() takes as the sign to skip
  // resampling.
  std::vector<std::unique_ptr<OvFloat32Resampler>> resamplers_;
  std::vector<std::unique_ptr<OvAudioBufferSet>> resamplerOutput_;
  std::vector<uint8_t> packed_;

 public:
  // The mode step() decodes in. It is apart from mode_, so that a requested change reaches the
  // output only through the format step; the converter sets it there.
  OvDSDMode announcedMode_ = OvDSDModePCM;
};
