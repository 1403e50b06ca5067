// The FLAC converter's decoding state over the bytes received: the header collected until its
// metadata blocks are complete, then a libFLAC stream decoder fed frame by frame (see
// OvFlacNetworkAudioConverter.h). On its own so that it can be fed without a download (fuzzing).
#pragma once

#include <FLAC/stream_decoder.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/net/OvNetworkFileHandle.h"
#include "engine/net/OvOutputByteStream.h"
#include "engine/pcm/OvStreamDescription.h"
#include "engine/pcm/OvAudioFormat.h"
#include "platform/Url.h"

namespace ov_flac_net {

constexpr uint64_t kNoOffset = ~uint64_t{0};
constexpr size_t kReserve = 65535;
constexpr uint32_t kPieceFrames = 8092;

}  // namespace ov_flac_net


class OvFlacNetworkAudioConverterImpl {
 public:
  using FormatFunction = std::function<void(const OvStreamDescription&, const tagOvAudioFormat&)>;
  using DataFunction = std::function<void(const uint8_t*, size_t)>;

  OvFlacNetworkAudioConverterImpl(uint64_t contentLength, platform::Url url, FormatFunction format, DataFunction data)
      : contentLength_(contentLength == ov_flac_net::kNoOffset ? 0 : contentLength),
        url_(std::move(url)),
        format_(std::move(format)),
        data_(std::move(data)),
        header_(ov_flac_net::kReserve),
        pending_(ov_flac_net::kReserve) {}

  ~OvFlacNetworkAudioConverterImpl() {
    if (decoder_) FLAC__stream_decoder_delete(decoder_);
  }

  // False when the stream cannot be decoded.
  bool feed(const uint8_t* bytes, size_t size) {
    if (discard_ > 0) {
      const size_t n = size_t(std::min<uint64_t>(discard_, size));
      discard_ -= n;
      bytes += n;
      size -= n;
    }
    if (!decoder_) {
      header_.write(bytes, size);
      const int complete = headerStep();
      if (complete <= 0) return complete == 0;
    } else {
      pending_.write(bytes, size);
    }
    return decodeFrames();
  }

  // Everything there is has arrived (the download ended).
  bool finish() {
    allArrived_ = true;
    if (!decoder_) {
      const int complete = headerStep();
      if (complete <= 0) return complete == 0;
    }
    return decodeFrames() && !cutShort();
  }

  uint64_t seekByteOffset(uint32_t ms) {
    if (!decoder_ || sampleRate_ == 0) return ov_flac_net::kNoOffset;
    const uint64_t target = uint64_t(sampleRate_) * ms / 1000;
    pending_.reset();
    output_.reset();
    allArrived_ = false;
    if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_ABORTED) FLAC__stream_decoder_flush(decoder_);
    uint64_t resume;
    if (totalSamples_ > 0 && target >= totalSamples_) {
      resume = contentLength_;
      decodedEnd_ = totalSamples_;
    } else {
      // libFLAC's search reads where it likes: a byte stream of our own serves those reads. With
      // only the bytes received so far (or zeros in their place) the search would decode from a
      // wrong place and report the asked sample as reached.
      OvNetworkFileHandle::Options options;
      options.queueLimitBytes = 1 << 20;
      seekStream_ = OvNetworkFileHandle::initWithContentsOfURL(url_, options);
      if (!seekStream_) return ov_flac_net::kNoOffset;
      seeking_ = true;
      const bool ok = FLAC__stream_decoder_seek_absolute(decoder_, target);
      seeking_ = false;
      seekStream_->close();
      seekStream_.reset();
      FLAC__uint64 position = 0;
      if (!ok || !FLAC__stream_decoder_get_decode_position(decoder_, &position)) {
        FLAC__stream_decoder_flush(decoder_);
        output_.reset();
        return ov_flac_net::kNoOffset;
      }
      // The frame of the target is decoded (from the target on); the next starts here.
      resume = position;
    }
    FLAC__stream_decoder_flush(decoder_);
    position_ = pendingBase_ = resume;
    // The download restarts one byte early at the very end; that byte is not fed again.
    const uint64_t start = contentLength_ > 0 ? std::min(contentLength_ - 1, resume) : resume;
    discard_ = resume - start;
    if (contentLength_ > 0 && resume >= contentLength_) allArrived_ = true;
    return resume;
  }

  uint32_t sampleRate_ = 0, channels_ = 0, bitsPerSample_ = 0, maxFrameSize_ = 0, maxBlockSize_ = 0;
  uint64_t totalSamples_ = 0;

 private:
  static OvFlacNetworkAudioConverterImpl* self(void* client) { return static_cast<OvFlacNetworkAudioConverterImpl*>(client); }

  // 1 when the metadata are complete and the decoder is ready, 0 to wait for more, -1 on failure.
  int headerStep() {
    const uint8_t* h = header_.data();
    const size_t n = header_.size();
    if (n < 4) return allArrived_ ? -1 : 0;
    if (std::memcmp(h, "fLaC", 4) != 0) return -1;
    size_t at = 4;
    for (;;) {
      if (at + 4 > n) return allArrived_ ? -1 : 0;
      const bool last = h[at] & 0x80;
      const size_t length = size_t(h[at + 1]) << 16 | size_t(h[at + 2]) << 8 | h[at + 3];
      at += 4 + length;
      if (last) break;
    }
    // Complete once a byte beyond the last block has come, or the file ends there.
    if (at >= n && !(allArrived_ && at == n)) return allArrived_ ? -1 : 0;
    headerLength_ = at;
    pendingBase_ = at;
    position_ = 0;
    pending_.reset();
    pending_.write(h + at, n - at);
    header_.truncate(at);

    decoder_ = FLAC__stream_decoder_new();
    if (!decoder_) {
      std::fputs("ERROR: allocating decoder\n", stderr);
      return -1;
    }
    FLAC__stream_decoder_set_md5_checking(decoder_, true);
    const FLAC__StreamDecoderInitStatus status = FLAC__stream_decoder_init_stream(
        decoder_, &read_callback, &seek_callback, &tell_callback, &length_callback, &eof_callback, &write_callback,
        &metadata_callback, &error_callback, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      std::fprintf(stderr, "ERROR: initializing decoder: %s\n", FLAC__StreamDecoderInitStatusString[status]);
      return -1;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || sampleRate_ == 0 || channels_ == 0 ||
        bitsPerSample_ == 0) {
      FLAC__stream_decoder_delete(decoder_);
      decoder_ = nullptr;
      return -1;
    }
    OvStreamDescription source;
    OvMakeIntegerPCMDescription(&source, sampleRate_, containerBits(), channels_);
    format_(source, tagOvAudioFormat{sampleRate_, bitsPerSample_, channels_});
    return 1;
  }

  uint32_t containerBits() const { return (bitsPerSample_ + 7) / 8 * 8; }

  uint64_t receivedEnd() const { return pendingBase_ + pending_.size(); }

  bool decodeFrames() {
    uint64_t threshold = uint64_t(maxFrameSize_) * channels_ * 2;
    // Without a maximum frame size: room for two frames stored verbatim.
    if (threshold == 0) threshold = 2 * (uint64_t(std::max<uint32_t>(maxBlockSize_, 4608)) * channels_ * (bitsPerSample_ / 8 + 1) + 64);
    bool ok = true;
    while (FLAC__stream_decoder_get_state(decoder_) != FLAC__STREAM_DECODER_END_OF_STREAM) {
      const bool atEnd = allArrived_ || (contentLength_ > 0 && receivedEnd() >= contentLength_);
      if (!atEnd && receivedEnd() - pendingBase_ < threshold) break;
      const uint64_t before = position_;
      const size_t outputBefore = output_.size();
      starved_ = false;
      const bool processed = FLAC__stream_decoder_process_single(decoder_);
      if (starved_) {
        // The frame ran past the bytes received: decode it again from its start later.
        FLAC__stream_decoder_flush(decoder_);
        position_ = pendingBase_;
        break;
      }
      if (!processed) {
        ok = FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM;
        break;
      }
      FLAC__uint64 decoded = 0;
      if (FLAC__stream_decoder_get_decode_position(decoder_, &decoded) && decoded > pendingBase_ &&
          decoded <= receivedEnd()) {
        pending_.consume(size_t(decoded - pendingBase_));
        pendingBase_ = decoded;
      }
      if (position_ == before && output_.size() == outputBefore &&
          FLAC__stream_decoder_get_state(decoder_) != FLAC__STREAM_DECODER_END_OF_STREAM)
        break;
    }
    handOver();
    return ok;
  }

  // The stream ended before the samples STREAMINFO promised, as a local file cut there fails.
  bool cutShort() const { return totalSamples_ > 0 && decodedEnd_ < totalSamples_; }

  void handOver() {
    const size_t piece = size_t(channels_) * containerBits() * ov_flac_net::kPieceFrames / 8;
    for (size_t at = 0; at < output_.size(); at += piece) data_(output_.data() + at, std::min(piece, output_.size() - at));
    output_.reset();
  }

  static FLAC__StreamDecoderReadStatus read_callback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                     void* client) {
    OvFlacNetworkAudioConverterImpl* impl = self(client);
    if (!impl || !bytes) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const size_t wanted = *bytes;
    size_t delivered = 0;
    if (impl->position_ < impl->headerLength_) {
      const size_t n = size_t(std::min<uint64_t>(wanted, impl->headerLength_ - impl->position_));
      std::memcpy(buffer, impl->header_.data() + impl->position_, n);
      delivered = n;
      impl->position_ += n;
    }
    // Only real bytes: zeros handed to the decoder in place of bytes not yet received would
    // decode as corrupted frames.
    if (delivered < wanted && impl->seeking_) {
      OvNetworkFileHandle& stream = *impl->seekStream_;
      if (stream.tell() != impl->position_ && stream.seek(int64_t(impl->position_), 0) == kOvFileFailed) {
        *bytes = delivered;
        return delivered ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
      }
      const uint64_t n = stream.read(wanted - delivered, buffer + delivered);
      delivered += size_t(n);
      impl->position_ += n;
    } else if (delivered < wanted && impl->position_ >= impl->pendingBase_) {
      const uint64_t offset = impl->position_ - impl->pendingBase_;
      const size_t available = offset < impl->pending_.size() ? size_t(impl->pending_.size() - offset) : 0;
      const size_t n = std::min(available, wanted - delivered);
      std::memcpy(buffer + delivered, impl->pending_.data() + offset, n);
      delivered += n;
      impl->position_ += n;
    }
    *bytes = delivered;
    if (delivered > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    const bool realEnd = impl->contentLength_ > 0 ? impl->position_ >= impl->contentLength_
                                                  : (impl->allArrived_ && !impl->seeking_);
    if (realEnd) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    // Not the end, only nothing more yet.
    impl->starved_ = true;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }

  static FLAC__StreamDecoderSeekStatus seek_callback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    OvFlacNetworkAudioConverterImpl* impl = self(client);
    if (!impl || !impl->seeking_) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
    if (impl->contentLength_ > 0 && offset > impl->contentLength_) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    impl->position_ = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  }

  static FLAC__StreamDecoderTellStatus tell_callback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    OvFlacNetworkAudioConverterImpl* impl = self(client);
    if (!impl || !offset) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = impl->position_;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  static FLAC__StreamDecoderLengthStatus length_callback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
    OvFlacNetworkAudioConverterImpl* impl = self(client);
    if (!impl || !length || impl->contentLength_ == 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = impl->contentLength_;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }

  static FLAC__bool eof_callback(const FLAC__StreamDecoder*, void* client) {
    OvFlacNetworkAudioConverterImpl* impl = self(client);
    return impl && impl->contentLength_ > 0 && impl->position_ >= impl->contentLength_;
  }

  static FLAC__StreamDecoderWriteStatus write_callback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[], void* client) {
    OvFlacNetworkAudioConverterImpl* impl = self(client);
    if (!impl || !frame) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const FLAC__FrameHeader& header = frame->header;
    // Samples of another depth or channel count than announced cannot be laid out.
    if (header.channels != impl->channels_ || header.bits_per_sample != impl->bitsPerSample_)
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const uint32_t bytes = impl->containerBits() / 8;
    const uint32_t shift = impl->containerBits() - impl->bitsPerSample_;
    std::vector<uint8_t>& packed = impl->packing_;
    packed.resize(size_t(header.blocksize) * impl->channels_ * bytes);
    uint8_t* out = packed.data();
    for (uint32_t i = 0; i < header.blocksize; ++i)
      for (uint32_t c = 0; c < impl->channels_; ++c) {
        uint32_t v = uint32_t(buffer[c][i]) << shift;
        if (bytes == 1) v += 0x80;  // 8-bit containers are unsigned
        for (uint32_t b = 0; b < bytes; ++b) *out++ = uint8_t(v >> (8 * b));
      }
    impl->output_.write(packed.data(), packed.size());
    const uint64_t first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? header.number.sample_number
                               : uint64_t(header.number.frame_number) * header.blocksize;
    impl->decodedEnd_ = first + header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void metadata_callback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    OvFlacNetworkAudioConverterImpl* impl = self(client);
    if (!impl || !metadata || metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    impl->sampleRate_ = info.sample_rate;
    impl->channels_ = info.channels;
    impl->bitsPerSample_ = info.bits_per_sample;
    impl->totalSamples_ = info.total_samples;
    impl->maxFrameSize_ = info.max_framesize;
    impl->maxBlockSize_ = info.max_blocksize;
  }

  static void error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  uint64_t contentLength_;
  platform::Url url_;
  FormatFunction format_;
  DataFunction data_;
  FLAC__StreamDecoder* decoder_ = nullptr;
  OvOutputByteStream header_, pending_, output_;
  std::vector<uint8_t> packing_;
  uint64_t headerLength_ = 0;
  uint64_t position_ = 0;     // the stream offset of the decoder's next read
  uint64_t pendingBase_ = 0;  // the stream offset of pending_'s first byte (a frame's start)
  uint64_t discard_ = 0;
  bool allArrived_ = false;
  bool starved_ = false;
  uint64_t decodedEnd_ = 0;  // the sample after the last frame decoded
  bool seeking_ = false;
  std::shared_ptr<OvNetworkFileHandle> seekStream_;
};
