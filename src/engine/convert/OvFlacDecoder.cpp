#include "engine/convert/OvFlacDecoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "engine/io/OvDispatchAndWait.h"
#include "platform/Thread.h"

namespace {

OvFlacDecoder* decoderOf(void* client) { return static_cast<OvFlacDecoder*>(client); }

constexpr uint32_t kMaxChannels = 8;  // FLAC's limit

}  // namespace

OvFlacDecoder::OvFlacDecoder(std::shared_ptr<OvFileReaderContext> context) : context_(std::move(context)) {}

OvFlacDecoder::~OvFlacDecoder() {
  stopped_ = true;
  stopThread();
}

std::shared_ptr<OvFlacDecoder> OvFlacDecoder::create(std::shared_ptr<OvFileReaderContext> context) {
  if (!context) return nullptr;
  std::shared_ptr<OvFlacDecoder> self(new OvFlacDecoder(std::move(context)));
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (!decoder) {
    std::fprintf(stderr, "ERROR: allocating decoder\n");
    return nullptr;
  }
  self->decoder_.reset(decoder);
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  const FLAC__StreamDecoderInitStatus status =
      FLAC__stream_decoder_init_stream(decoder, read_callback, seek_callback, tell_callback, length_callback,
                                       eof_callback, write_callback, metadata_callback, error_callback, self.get());
  if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    std::fprintf(stderr, "ERROR: initializing decoder: %s\n", FLAC__StreamDecoderInitStatusString[status]);
    return nullptr;
  }
  std::lock_guard lock(self->decoderLock_);
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder)) {
    std::fprintf(stderr, "ERROR: reading FLAC metadata: %s\n",
                 FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder)]);
    return nullptr;
  }
  if (self->sampleRate_ == 0 || self->channels_ == 0 || self->channels_ > kMaxChannels ||
      self->bitsPerSample_ < 4 || self->bitsPerSample_ > 32) {
    std::fprintf(stderr, "ERROR: no usable FLAC STREAMINFO\n");
    return nullptr;
  }
  self->containerBytes_ = (self->bitsPerSample_ + 7) / 8;
  return self;
}

// --- libFLAC callbacks -------------------------------------------------------------------

FLAC__StreamDecoderReadStatus OvFlacDecoder::read_callback(const FLAC__StreamDecoder* d, FLAC__byte buffer[],
                                                           size_t* bytes, void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  if (!self || !self->context_ || !self->context_->read) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  return self->context_->read(d, buffer, bytes, self->context_.get());
}

FLAC__StreamDecoderSeekStatus OvFlacDecoder::seek_callback(const FLAC__StreamDecoder* d, FLAC__uint64 offset,
                                                           void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  if (!self || !self->context_ || !self->context_->seek) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
  return self->context_->seek(d, offset, self->context_.get());
}

FLAC__StreamDecoderTellStatus OvFlacDecoder::tell_callback(const FLAC__StreamDecoder* d, FLAC__uint64* offset,
                                                           void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  if (!self || !self->context_ || !self->context_->tell) return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
  return self->context_->tell(d, offset, self->context_.get());
}

FLAC__StreamDecoderLengthStatus OvFlacDecoder::length_callback(const FLAC__StreamDecoder* d, FLAC__uint64* length,
                                                               void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  if (!self || !self->context_ || !self->context_->length) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
  return self->context_->length(d, length, self->context_.get());
}

FLAC__bool OvFlacDecoder::eof_callback(const FLAC__StreamDecoder* d, void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  if (!self || !self->context_ || !self->context_->eof) return true;
  return self->context_->eof(d, self->context_.get());
}

void OvFlacDecoder::metadata_callback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                      void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  // Only the first STREAMINFO counts: a rewind for a fallback seek reads it again while other
  // threads read these fields.
  if (!self || !metadata || metadata->type != FLAC__METADATA_TYPE_STREAMINFO || self->sampleRate_ != 0) return;
  const auto& info = metadata->data.stream_info;
  self->sampleRate_ = info.sample_rate;
  self->channels_ = info.channels;
  self->bitsPerSample_ = info.bits_per_sample;
  self->totalSamples_ = info.total_samples;
  self->maxBlockSize_ = info.max_blocksize;
}

void OvFlacDecoder::error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) noexcept {
  // libFLAC resynchronises on the next frame by itself.
}

FLAC__StreamDecoderWriteStatus OvFlacDecoder::write_callback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  if (!self) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  return self->writeFrame(frame, buffer);
}

// --- decoding ----------------------------------------------------------------------------

FLAC__StreamDecoderWriteStatus OvFlacDecoder::writeFrame(const FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
  if (!converter_ || !ring_ || !frame) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  const uint32_t channels = frame->header.channels;
  const uint32_t blockSize = frame->header.blocksize;
  // A frame that disagrees with STREAMINFO cannot be laid out; it is dropped.
  if (channels != channels_ || blockSize == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  uint32_t first = 0;
  if (skipSamples_ > 0) {
    first = uint32_t(std::min<uint64_t>(skipSamples_, blockSize));
    skipSamples_ -= first;
    if (first == blockSize) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const uint32_t frames = blockSize - first;
  const uint32_t bytesPerFrame = ring_->getBytesPerFrame();
  const uint32_t bufferNum = ring_->getBufferNum();
  std::array<uint8_t*, kMaxChannels> destinations{};
  uint32_t done = 0;
  // libFLAC's per-channel samples are converted straight into the ring's free bytes (the
  // same values as packing them little-endian into whole bytes first, without that pass or
  // a copy), under the ring mutex as a copy into the ring would be.
  std::unique_lock lock(ringMutex_);
  while (done < frames) {
    const uint32_t fit = std::min(frames - done, ring_->getContiguousWritableSize() / bytesPerFrame);
    if (fit > 0) {
      for (uint32_t b = 0; b < bufferNum; ++b) destinations[b] = ring_->getWritePointer(b);
      if (converter_->convertChannelsInto(buffer, bitsPerSample_, first + done, fit, destinations.data()) != fit)
        break;
      ring_->commitWrite(fit * bytesPerFrame);
      done += fit;
      if (readerWantsBytes_ && ring_->getAvailableBufferSize() >= readerWantsBytes_) dataAvailable_.notify_all();
      continue;
    }
    // A frame larger than the room waited for (a stream whose frames exceed its STREAMINFO):
    // wait for the reader rather than lose samples, unless nobody is reading.
    if (priming_ || stopThread_ || stopped_) {
      std::fprintf(stderr, "OvFlacDecoder: frame larger than the ring's room, %u bytes dropped\n",
                   (frames - done) * bytesPerFrame);
      break;
    }
    writerNeedsBytes_ = bytesPerFrame;
    roomAvailable_.wait_for(lock, kRoomPoll);
    writerNeedsBytes_ = 0;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OvFlacDecoder::markEnd() {
  std::lock_guard lock(ringMutex_);
  if (ring_) ring_->markEnd();
  ended_ = true;
  dataAvailable_.notify_all();
}

void OvFlacDecoder::decodeThread() {
  platform::setCurrentThreadName("OvFlacDecoder");
  FLAC__StreamDecoder* decoder = decoder_.get();
  while (!stopThread_) {
    {
      std::unique_lock lock(decoderLock_, std::defer_lock);
      // Waits at most kDecoderLockWait, but sees a stop request meanwhile.
      const auto giveUp = std::chrono::steady_clock::now() + kDecoderLockWait;
      while (!lock.try_lock_for(kRoomPoll))
        if (stopThread_ || stopped_ || std::chrono::steady_clock::now() >= giveUp) return;
      if (stopThread_ || stopped_) return;
      if (!FLAC__stream_decoder_process_single(decoder)) {
        markEnd();
        return;
      }
      if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        if (!looping_) {
          markEnd();
          return;
        }
        {
          std::lock_guard ringLock(ringMutex_);
          ring_->markEnd();
        }
        if (!FLAC__stream_decoder_seek_absolute(decoder, 0)) {
          if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush(decoder);
          markEnd();
          return;
        }
      }
    }
    std::unique_lock ringLock(ringMutex_);
    writerNeedsBytes_ = roomBytes_;
    while (!stopThread_ && ring_->getRemainingBufferSize() < roomBytes_) roomAvailable_.wait_for(ringLock, kRoomPoll);
    writerNeedsBytes_ = 0;
  }
}

void OvFlacDecoder::startThread() {
  std::lock_guard lock(threadMutex_);
  if (stopped_ || !ring_ || thread_.joinable()) return;
  stopThread_ = false;
  thread_ = std::thread([this] { decodeThread(); });
}

void OvFlacDecoder::stopThread() {
  std::lock_guard lock(threadMutex_);
  {
    std::lock_guard ringLock(ringMutex_);
    stopThread_ = true;
    roomAvailable_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  stopThread_ = false;
}

void OvFlacDecoder::prime() {
  std::unique_lock lock(decoderLock_, std::defer_lock);
  if (!lock.try_lock_for(kDecoderLockWait) || stopped_ || !decoder_) return;
  const uint32_t bytesPerFrame = ring_->getBytesPerFrame();
  const uint32_t maxBlock = maxBlockSize_ ? maxBlockSize_ : kMaxFlacBlockSize;
  const uint64_t keepFree = uint64_t(bytesPerFrame) * std::max(kPrimeRoomFrames, maxBlock);
  priming_ = true;
  for (uint32_t i = 0; i < kPrimeFrames; ++i) {
    {
      std::lock_guard ringLock(ringMutex_);
      if (ring_->getRemainingBufferSize() < keepFree) break;
    }
    if (!FLAC__stream_decoder_process_single(decoder_.get())) break;
    if (FLAC__stream_decoder_get_state(decoder_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
  }
  priming_ = false;
}

bool OvFlacDecoder::setOutputFormat(uint32_t rate, uint32_t channels, OvSampleFormat format) {
  if (!decoder_ || stopped_ || ring_) return false;
  auto converter = std::make_unique<OvAudioToolboxResampler>(
      sampleRate_, OvIntegerSampleFormat(containerBytes_ * 8), channels_, rate, format, channels);
  if (!converter->isValid()) return false;
  const bool planar = OvSampleFormatIsNonInterleaved(format);
  const uint32_t bytesPerFrame = OvSampleFormatBytes(format) * (planar ? 1 : channels);
  const uint32_t bufferNum = planar ? channels : 1;
  const uint64_t maxBlock = maxBlockSize_ ? maxBlockSize_ : kMaxFlacBlockSize;
  const uint64_t ringFrames = std::max<uint64_t>(uint64_t(kRingSeconds) * rate, 2 * maxBlock);
  if (bytesPerFrame == 0 || bufferNum > kMaxChannels || ringFrames * bytesPerFrame > 0x7FFFFFFF) return false;
  {
    std::lock_guard lock(ringMutex_);
    ring_ = std::make_unique<OvAudioCycleBuffer>(uint32_t(ringFrames), bytesPerFrame, bufferNum);
    // Room for the largest frame; the ring holds two, so at least half of it stays readable.
    roomBytes_ = uint32_t(std::max<uint64_t>(maxBlock * bytesPerFrame, std::min<uint64_t>(kRoomBytes, ring_->getSize() / 2)));
    outputRate_ = rate;
    outputChannels_ = channels;
    position_ = 0;
  }
  converter_ = std::move(converter);
  auto self = shared_from_this();
  const bool inTime = OvDispatchAndWait(isExternalStorage(), kPrimeWaitMs, [self] { self->prime(); });
  // Started even when priming is late: it waits for the decoder lock the priming holds.
  startThread();
  return inTime;
}

uint32_t OvFlacDecoder::read(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t* endOfFile) {
  if (endOfFile) *endOfFile = 0;
  if (endReported_) {
    if (endOfFile) *endOfFile = 1;
    return 0;
  }
  std::unique_lock lock(ringMutex_);
  if (!ring_ || !buffers || bufferCount != ring_->getBufferNum()) return 0;
  const uint32_t bytesPerFrame = ring_->getBytesPerFrame();
  bytes -= bytes % bytesPerFrame;
  bool passedEnd = false;
  uint32_t got = ring_->read(buffers, bytes, bufferCount, &passedEnd);
  if (passedEnd && !looping_) {
    endReported_ = true;
    if (endOfFile) *endOfFile = 1;
  }
  position_ += got / bytesPerFrame;
  const bool streamEnded = ended_;
  // Wake the decode thread only once the room it waits for is there.
  const bool wakeWriter = writerNeedsBytes_ && ring_->getRemainingBufferSize() >= writerNeedsBytes_;
  lock.unlock();
  if (wakeWriter) roomAvailable_.notify_one();
  if (got < bytes && !endReported_ && !streamEnded) {
    // An underrun mid-stream plays as silence of the full length.
    for (uint32_t b = 0; b < bufferCount; ++b) std::memset(static_cast<uint8_t*>(buffers[b]) + got, 0, bytes - got);
    got = bytes;
  }
  return got / bytesPerFrame;
}

bool OvFlacDecoder::waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) {
  std::unique_lock lock(ringMutex_);
  if (!ring_) return false;
  // The decode thread keeps roomBytes_ free, so never wait for more than the rest.
  const uint32_t bytesPerFrame = ring_->getBytesPerFrame();
  const uint32_t fillable = std::max<uint32_t>((ring_->getSize() - roomBytes_) / bytesPerFrame, 1);
  const uint32_t wanted = std::min(frames, fillable);
  readerWantsBytes_ = wanted * bytesPerFrame;
  const bool ready = dataAvailable_.wait_for(lock, timeout, [&] {
    return stopped_ || ended_ || endReported_ || !ring_ || ring_->getAvailableFrames() >= wanted;
  });
  readerWantsBytes_ = 0;
  if (!ready) return false;
  // After the end every frame asked for can be read: the rest is short, never silence.
  if (ring_ && !ended_ && !endReported_) frames = std::min(frames, ring_->getAvailableFrames());
  return true;
}

void OvFlacDecoder::seekStream(uint64_t target) {
  std::unique_lock lock(decoderLock_, std::defer_lock);
  if (!lock.try_lock_for(kDecoderLockWait) || stopped_ || !decoder_) return;
  FLAC__StreamDecoder* decoder = decoder_.get();
  skipSamples_ = 0;
  if (FLAC__stream_decoder_seek_absolute(decoder, target)) return;
  if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(decoder);
  // libFLAC could not find the sample (a stream without a length or seek points it cannot
  // bisect): decode from the start and drop the samples before the target.
  if (FLAC__stream_decoder_reset(decoder) && FLAC__stream_decoder_process_until_end_of_metadata(decoder)) {
    skipSamples_ = target;
    return;
  }
  markEnd();
}

void OvFlacDecoder::seek(uint64_t targetSample) {
  if (!decoder_ || stopped_) return;
  // The thread stops first, so nothing of the old position reaches the ring after the clear.
  stopThread();
  uint64_t target = targetSample;
  if (totalSamples_ > 0 && target >= totalSamples_) target = totalSamples_ - 1;
  {
    std::lock_guard lock(ringMutex_);
    if (ring_) ring_->clear(true);
    endReported_ = false;
    ended_ = false;
    position_ = outputRate_ == sampleRate_ ? target
                                           : uint64_t(double(outputRate_) / double(sampleRate_) * double(target));
  }
  auto self = shared_from_this();
  OvDispatchAndWait(isExternalStorage(), kSeekWaitMs, [self, target] { self->seekStream(target); });
  startThread();
}

uint64_t OvFlacDecoder::getPositionFrames() {
  std::lock_guard lock(ringMutex_);
  if (outputRate_ == 0 || sampleRate_ == 0) return 0;
  const uint64_t length = outputRate_ == sampleRate_
                              ? totalSamples_
                              : uint64_t(double(outputRate_) / double(sampleRate_) * double(totalSamples_));
  // An unknown length (0) leaves the position as counted.
  return length ? position_ % length : position_;
}

void OvFlacDecoder::stop() {
  stopped_ = true;
  stopThread();
  // With the thread gone, only work moved to the global pool can hold the decoder lock; that
  // work owns the decoder, which then goes with its last owner.
  std::unique_lock lock(decoderLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  decoder_.reset();
  converter_.reset();
  std::lock_guard ringLock(ringMutex_);
  ring_.reset();
  ended_ = true;
  dataAvailable_.notify_all();
  roomAvailable_.notify_all();
}
