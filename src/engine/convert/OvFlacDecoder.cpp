#include "engine/convert/OvFlacDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/io/OvDispatchAndWait.h"
#include "platform/Thread.h"

namespace {

OvFlacDecoder* decoderOf(void* client) { return static_cast<OvFlacDecoder*>(client); }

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
  // No other thread knows the decoder yet: no gate needed.
  // Unreadable metadata fails the open without a message of its own: the converter answers -2
  // and the engine reports the failed open.
  if (!self->initStream(false)) return nullptr;
  // A rate or channel count of 0 would divide by zero further on; depths outside what the packer
  // and the sample converter take have no layout. Refused as unreadable metadata is.
  if (self->sampleRate_ == 0 || self->channels_ == 0 || self->channels_ > kMaxChannels ||
      self->bitsPerSample_ < 4 || self->bitsPerSample_ > 32)
    return nullptr;
  self->containerBytes_ = (self->bitsPerSample_ + 7) / 8;
  return self;
}

bool OvFlacDecoder::initStream(bool rewind) {
  FLAC__StreamDecoder* decoder = decoder_.get();
  // libFLAC reads on from where the stream is: after a finished pass that is its end.
  if (rewind && seek_callback(decoder, 0, this) != FLAC__STREAM_DECODER_SEEK_STATUS_OK) return false;
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  const FLAC__StreamDecoderInitStatus status =
      FLAC__stream_decoder_init_stream(decoder, read_callback, seek_callback, tell_callback, length_callback,
                                       eof_callback, write_callback, metadata_callback, error_callback, this);
  if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    // With callbacks over an open reader only memory can run out here.
    std::fprintf(stderr, "ERROR: initializing decoder: %s\n", FLAC__StreamDecoderInitStatusString[status]);
    return false;
  }
  return FLAC__stream_decoder_process_until_end_of_metadata(decoder);
}

// --- the decoder gate ----------------------------------------------------------------------

OvFlacDecoder::GateHold::GateHold(OvFlacDecoder& decoder, bool forThread) : decoder_(decoder) {
  std::unique_lock lock(decoder.gateMutex_);
  decoder.gateFree_.wait_for(lock, decoder.limits_.decoderGate, [&] {
    return !decoder.gateHeld_ || decoder.stopped_ || (forThread && decoder.stopThread_);
  });
  if (decoder.gateHeld_) return;
  decoder.gateHeld_ = true;
  owns_ = true;
}

OvFlacDecoder::GateHold::~GateHold() {
  if (!owns_) return;
  {
    std::lock_guard lock(decoder_.gateMutex_);
    decoder_.gateHeld_ = false;
  }
  decoder_.gateFree_.notify_all();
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

void OvFlacDecoder::error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                                   void* client) noexcept {
  if (OvFlacDecoder* self = decoderOf(client)) self->noteError(status);
}

FLAC__StreamDecoderWriteStatus OvFlacDecoder::write_callback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* client) noexcept {
  OvFlacDecoder* self = decoderOf(client);
  if (!self) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  return self->writeFrame(frame, buffer);
}

// --- decoding ----------------------------------------------------------------------------

void OvFlacDecoder::noteError(FLAC__StreamDecoderErrorStatus status) {
  // Bytes after the last promised sample (an appended tag) lose nothing. Everything else is
  // damage: libFLAC resynchronises (a bad frame comes out silent), playing goes on, and the
  // end reports the failure.
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC && totalSamples_ > 0 && nextSample_ >= totalSamples_)
    return;
  failed_.store(true, std::memory_order_release);
}

FLAC__StreamDecoderWriteStatus OvFlacDecoder::writeFrame(const FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
  if (!converter_ || !ring_ || !frame) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  const FLAC__FrameHeader& header = frame->header;
  // Samples of another depth or channel count than STREAMINFO's cannot be laid out (scaled by
  // the wrong depth they would play far too loud): the stream is broken here.
  if (header.channels != channels_ || header.bits_per_sample != bitsPerSample_) {
    failed_.store(true, std::memory_order_release);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const uint32_t blockSize = header.blocksize;
  if (blockSize == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  // Counted rather than taken from the header: libFLAC derives frame positions from STREAMINFO,
  // which a damaged stream may get wrong.
  nextSample_ += blockSize;
  uint32_t first = 0;
  if (skipSamples_ > 0) {
    first = uint32_t(std::min<uint64_t>(skipSamples_, blockSize));
    skipSamples_ -= first;
    if (first == blockSize) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const uint32_t frames = blockSize - first;
  const uint32_t done = deliver(buffer, first, frames);
  if (done < frames) {
    // A frame larger than the room (a stream whose frames exceed its STREAMINFO, or priming
    // with nobody reading yet): its rest waits here until the reader makes room.
    for (uint32_t c = 0; c < channels_; ++c) held_.samples[c].assign(buffer[c] + first + done, buffer[c] + first + frames);
    held_.frames = frames - done;
    held_.done = 0;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

uint32_t OvFlacDecoder::deliver(const int32_t* const* channels, uint32_t first, uint32_t frames) {
  std::array<uint8_t*, kMaxChannels> destinations{};
  uint32_t done = 0;
  if (direct_.frames > 0) {
    // Straight into the reader's buffers (the ring is empty, so nothing is passed over); what
    // does not fit goes on into the ring.
    done = std::min(frames, direct_.frames);
    if (beforeConvert_) beforeConvert_();
    converter_->convertChannelsInto(channels, bitsPerSample_, first, done, direct_.destinations.data());
    for (uint32_t b = 0; b < bufferNum_; ++b) direct_.destinations[b] += size_t(done) * bytesPerFrame_;
    direct_.frames -= done;
    direct_.delivered += done;
  }
  while (done < frames) {
    uint32_t fit;
    {
      std::lock_guard lock(ringMutex_);
      fit = std::min(frames - done, ring_->getContiguousWritableSize() / bytesPerFrame_);
      for (uint32_t b = 0; b < bufferNum_; ++b) destinations[b] = ring_->getWritePointer(b);
    }
    if (fit == 0) break;
    // The free bytes belong to the writer alone (the reader only moves into what was
    // committed), so they are filled without the lock.
    if (beforeConvert_) beforeConvert_();
    converter_->convertChannelsInto(channels, bitsPerSample_, first + done, fit, destinations.data());
    bool wakeReader;
    {
      std::lock_guard lock(ringMutex_);
      ring_->commitWrite(fit * bytesPerFrame_);
      wakeReader = readerWantsBytes_ && ring_->getAvailableBufferSize() >= readerWantsBytes_;
    }
    if (wakeReader) dataAvailable_.notify_all();
    done += fit;
  }
  return done;
}

void OvFlacDecoder::deliverHeld() {
  std::array<const int32_t*, kMaxChannels> channels{};
  for (uint32_t c = 0; c < channels_; ++c) channels[c] = held_.samples[c].data();
  held_.done += deliver(channels.data(), held_.done, held_.remaining());
  if (held_.remaining() == 0) held_.frames = held_.done = 0;
}

bool OvFlacDecoder::decodeOne() {
  FLAC__StreamDecoder* decoder = decoder_.get();
  // Finished at the stream's end (see below): only a seek starts it again.
  if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_UNINITIALIZED) return false;
  const bool ok = FLAC__stream_decoder_process_single(decoder);
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
  if (ok && state < FLAC__STREAM_DECODER_END_OF_STREAM) return true;
  // The end goes after the rest of the last frame.
  if (held_.remaining() > 0) return true;
  // A false return at the end means the stream stopped inside a frame; any later state is
  // an abort (a frame refused above, a failed read) or an allocation failure.
  if (!ok || state != FLAC__STREAM_DECODER_END_OF_STREAM) {
    failAndMarkEnd();
    return false;
  }
  if (totalSamples_ > 0 && nextSample_ < totalSamples_) failed_.store(true, std::memory_order_release);
  if (!looping_) {
    // Finishing compares the MD5 signature of what was decoded with STREAMINFO's, when the
    // whole stream was decoded from its start (libFLAC stops checking at a seek).
    if (!FLAC__stream_decoder_finish(decoder)) failed_.store(true, std::memory_order_release);
    markEnd();
    return false;
  }
  {
    std::lock_guard ringLock(ringMutex_);
    ring_->markEnd();
  }
  if (!FLAC__stream_decoder_seek_absolute(decoder, 0)) {
    if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(decoder);
    failAndMarkEnd();
    return false;
  }
  return true;
}

void OvFlacDecoder::markEnd() {
  {
    std::lock_guard lock(ringMutex_);
    if (ring_) ring_->markEnd();
    ended_ = true;
  }
  dataAvailable_.notify_all();
}

void OvFlacDecoder::failAndMarkEnd() {
  failed_.store(true, std::memory_order_release);
  markEnd();
}

void OvFlacDecoder::decodeThread() {
  platform::setCurrentThreadName("OvFlacDecoder");
  for (;;) {
    uint32_t needBytes;
    {
      GateHold hold(*this, true);
      if (stopping()) return;
      // The gate stayed taken (a seek or priming stuck in a read): end, in error.
      if (!hold.owns()) {
        failAndMarkEnd();
        return;
      }
      if (held_.remaining() > 0)
        deliverHeld();
      else if (!decodeOne())
        return;
      needBytes = held_.remaining() > 0
                      ? uint32_t(std::min<uint64_t>(uint64_t(held_.remaining()) * bytesPerFrame_, roomBytes_))
                      : roomBytes_;
    }
    std::unique_lock ringLock(ringMutex_);
    if (ring_->getRemainingBufferSize() >= needBytes) continue;
    // Short of room: the reader wakes the thread once the room is free again, so the ring stays
    // within that room of full.
    writerNeedsBytes_ = needBytes;
    roomAvailable_.wait(ringLock, [&] { return stopping() || ring_->getRemainingBufferSize() >= needBytes; });
    writerNeedsBytes_ = 0;
  }
}

void OvFlacDecoder::startThread() {
  std::lock_guard lock(threadMutex_);
  if (decodeInRead_ || stopped_ || !ring_ || thread_.joinable()) return;
  stopThread_ = false;
  thread_ = std::thread([this] { decodeThread(); });
}

void OvFlacDecoder::stopThread() {
  std::lock_guard lock(threadMutex_);
  {
    std::lock_guard ringLock(ringMutex_);
    stopThread_ = true;
  }
  roomAvailable_.notify_all();
  { std::lock_guard gateLock(gateMutex_); }
  gateFree_.notify_all();
  if (thread_.joinable()) thread_.join();
  stopThread_ = false;
}

void OvFlacDecoder::prime() {
  GateHold hold(*this, false);
  if (stopped_) return;
  if (!hold.owns()) {
    failAndMarkEnd();
    return;
  }
  const uint32_t maxBlock = maxBlockSize_ ? maxBlockSize_ : kMaxFlacBlockSize;
  const uint64_t keepFree = uint64_t(bytesPerFrame_) * std::max(kPrimeRoomFrames, maxBlock);
  for (uint32_t i = 0; i < kPrimeFrames && held_.remaining() == 0; ++i) {
    {
      std::lock_guard ringLock(ringMutex_);
      if (ring_->getRemainingBufferSize() < keepFree) break;
    }
    if (!decodeOne()) break;
  }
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
  // Decoding in read() needs room for the frame being decoded and what the reader has not
  // taken yet, no more: a small ring stays in cache and costs few page faults.
  const uint64_t ringFrames = decodeInRead_ ? 2 * maxBlock : std::max<uint64_t>(uint64_t(kRingSeconds) * rate, 2 * maxBlock);
  if (bytesPerFrame == 0 || bufferNum > kMaxChannels || ringFrames * bytesPerFrame > 0x7FFFFFFF) return false;
  {
    std::lock_guard lock(ringMutex_);
    ring_ = std::make_unique<OvAudioCycleBuffer>(uint32_t(ringFrames), bytesPerFrame, bufferNum);
    // Room for the largest frame; the ring holds two, so at least half of it stays readable.
    roomBytes_ = uint32_t(std::max<uint64_t>(maxBlock * bytesPerFrame, std::min<uint64_t>(kRoomBytes, ring_->getSize() / 2)));
    bytesPerFrame_ = bytesPerFrame;
    bufferNum_ = bufferNum;
    outputRate_ = rate;
    outputChannels_ = channels;
    position_ = 0;
  }
  converter_ = std::move(converter);
  if (decodeInRead_) return true;
  auto self = shared_from_this();
  const bool inTime =
      OvDispatchAndWait(isExternalStorage(), uint32_t(limits_.prime.count()), [self] { self->prime(); });
  // Started even when priming is late: it waits for the gate the priming holds.
  startThread();
  return inTime;
}

uint32_t OvFlacDecoder::read(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t* endOfFile) {
  if (decodeInRead_) return readDecoding(buffers, bytes, bufferCount, endOfFile);
  return takeFromRing(buffers, bytes, bufferCount, endOfFile, true);
}

void OvFlacDecoder::decodeUntilReadable(uint32_t bytes) {
  for (;;) {
    uint32_t available, remaining;
    {
      std::lock_guard lock(ringMutex_);
      if (ended_ || !ring_) return;
      available = ring_->getAvailableBufferSize();
      remaining = ring_->getRemainingBufferSize();
    }
    if (available >= bytes) return;
    if (held_.remaining() > 0) {
      if (remaining == 0) return;
      deliverHeld();
      continue;
    }
    // An empty ring always has room for the largest frame (it holds two).
    if (remaining < roomBytes_ && available > 0) return;
    if (!decodeOne()) return;
  }
}

uint32_t OvFlacDecoder::readDecoding(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t* endOfFile) {
  if (endOfFile) *endOfFile = 0;
  if (!buffers || bufferCount == 0 || bufferCount > kMaxChannels) return 0;
  GateHold hold(*this, false);
  if (stopped_) return 0;
  if (!hold.owns()) {
    failAndMarkEnd();
    return takeFromRing(buffers, bytes, bufferCount, endOfFile, false);
  }
  const uint32_t bytesPerFrame = bytesPerFrame_;
  if (bytesPerFrame == 0) return 0;
  bytes -= bytes % bytesPerFrame;
  // The ring holds less than a large request: decode and take in turns until it is met.
  std::array<void*, kMaxChannels> at{};
  uint32_t taken = 0;
  while (taken < bytes) {
    for (uint32_t b = 0; b < bufferCount; ++b) at[b] = static_cast<uint8_t*>(buffers[b]) + taken;
    bool ringEmpty;
    {
      std::lock_guard lock(ringMutex_);
      ringEmpty = !ended_ && ring_ && ring_->getAvailableBufferSize() == 0;
    }
    if (ringEmpty && held_.remaining() == 0) {
      // Nothing waits in the ring: the next frame is converted into the caller's buffers
      // without the copy through the ring.
      direct_.frames = (bytes - taken) / bytesPerFrame;
      direct_.delivered = 0;
      for (uint32_t b = 0; b < bufferCount; ++b) direct_.destinations[b] = static_cast<uint8_t*>(at[b]);
      const bool more = decodeOne();
      const uint32_t delivered = direct_.delivered;
      direct_ = {};
      position_.fetch_add(delivered, std::memory_order_relaxed);
      taken += delivered * bytesPerFrame;
      if (more || delivered > 0) continue;
    }
    decodeUntilReadable(bytes - taken);
    uint32_t passedEnd = 0;
    const uint32_t frames = takeFromRing(at.data(), bytes - taken, bufferCount, &passedEnd, false);
    taken += frames * bytesPerFrame;
    if (passedEnd) {
      if (endOfFile) *endOfFile = 1;
      break;
    }
    if (frames == 0) break;
  }
  return taken / bytesPerFrame;
}

uint32_t OvFlacDecoder::takeFromRing(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t* endOfFile,
                                     bool underrunIsSilence) {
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
  // With looping an end marker is a loop's, and the stream goes on after it; but an end after
  // which the thread stopped (an error, or looping switched on after it) must still end the
  // source: passing it otherwise leaves silence for good.
  if (passedEnd && (!looping_ || (ended_ && ring_->getAvailableBufferSize() == 0))) {
    endReported_ = true;
    if (endOfFile) *endOfFile = 1;
  }
  position_.fetch_add(got / bytesPerFrame, std::memory_order_relaxed);
  const bool streamEnded = ended_;
  // Wake the decode thread only once the room it waits for is there.
  const bool wakeWriter = writerNeedsBytes_ && ring_->getRemainingBufferSize() >= writerNeedsBytes_;
  lock.unlock();
  if (wakeWriter) roomAvailable_.notify_one();
  if (underrunIsSilence && got < bytes && !endReported_ && !streamEnded) {
    // An underrun mid-stream plays as silence of the full length.
    for (uint32_t b = 0; b < bufferCount; ++b) std::memset(static_cast<uint8_t*>(buffers[b]) + got, 0, bytes - got);
    got = bytes;
  }
  return got / bytesPerFrame;
}

bool OvFlacDecoder::waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) {
  std::unique_lock lock(ringMutex_);
  if (!ring_) return false;
  // Reading decodes what it delivers: nothing to wait for.
  if (decodeInRead_) return true;
  // The decode thread refills once roomBytes_ are free, so never wait for more than it is sure
  // to leave readable.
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
  GateHold hold(*this, false);
  if (stopped_) return;
  if (!hold.owns()) {
    failAndMarkEnd();
    return;
  }
  FLAC__StreamDecoder* decoder = decoder_.get();
  if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_UNINITIALIZED && !initStream(true)) {
    failAndMarkEnd();
    return;
  }
  // With the gate held nothing of the old position can reach the ring after the clear.
  held_.frames = held_.done = 0;
  skipSamples_ = 0;
  nextSample_ = target;
  {
    std::lock_guard lock(ringMutex_);
    if (ring_) ring_->clear(false);  // bytes past the write position are never read
    endReported_ = false;
    ended_ = false;
    failed_.store(false, std::memory_order_release);
    position_ = outputRate_ == 0 || outputRate_ == sampleRate_
                    ? target
                    : uint64_t(double(outputRate_) / double(sampleRate_) * double(target));
  }
  // From the start by a reset, which (unlike a seek) checks the MD5 signature again.
  if (target == 0 && FLAC__stream_decoder_reset(decoder) && FLAC__stream_decoder_process_until_end_of_metadata(decoder))
    return;
  if (FLAC__stream_decoder_seek_absolute(decoder, target)) return;
  if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(decoder);
  // libFLAC could not find the sample (a stream without a length or seek points it cannot
  // bisect): decode from the start and drop the samples before the target.
  if (FLAC__stream_decoder_reset(decoder) && FLAC__stream_decoder_process_until_end_of_metadata(decoder)) {
    skipSamples_ = target;
    nextSample_ = 0;
    return;
  }
  failAndMarkEnd();
}

void OvFlacDecoder::setLooping(bool looping) {
  looping_ = looping;
  if (!looping || !decoder_ || stopped_ || decodeInRead_) return;
  {
    std::lock_guard lock(ringMutex_);
    if (!ring_ || !ended_ || failed_.load(std::memory_order_acquire) || endReported_) return;
  }
  // The thread has finished at the end; joined before a new one goes on from the start.
  stopThread();
  auto self = shared_from_this();
  OvDispatchAndWait(isExternalStorage(), uint32_t(limits_.seek.count()), [self] { self->loopFromEnd(); });
  startThread();
}

bool OvFlacDecoder::loopFromEnd() {
  GateHold hold(*this, false);
  if (stopped_ || !hold.owns()) return false;
  {
    std::lock_guard lock(ringMutex_);
    if (!ended_ || failed_.load(std::memory_order_acquire) || endReported_) return false;
  }
  // Finished at the end, the stream decoder starts again from its metadata.
  FLAC__StreamDecoder* decoder = decoder_.get();
  if (FLAC__stream_decoder_get_state(decoder) != FLAC__STREAM_DECODER_UNINITIALIZED) return false;
  if (!initStream(true)) return false;
  held_.frames = held_.done = 0;
  skipSamples_ = 0;
  nextSample_ = 0;
  std::lock_guard lock(ringMutex_);
  // A read that passed the end meanwhile has reported it; the stream stays ended.
  if (endReported_) return false;
  ended_ = false;
  return true;
}

void OvFlacDecoder::seek(uint64_t targetSample) {
  if (!decoder_ || stopped_) return;
  // The thread stops first; the clear happens under the gate, so nothing of the old position
  // (not even late priming) reaches the ring after it.
  stopThread();
  uint64_t target = targetSample;
  if (totalSamples_ > 0 && target >= totalSamples_) target = totalSamples_ - 1;
  auto self = shared_from_this();
  OvDispatchAndWait(isExternalStorage(), uint32_t(limits_.seek.count()), [self, target] {
    self->seekStream(target);
  });
  startThread();
}

uint64_t OvFlacDecoder::getPositionFrames() const {
  if (outputRate_ == 0 || sampleRate_ == 0) return 0;
  const uint64_t position = position_.load(std::memory_order_relaxed);
  const uint64_t length = outputRate_ == sampleRate_
                              ? totalSamples_
                              : uint64_t(double(outputRate_) / double(sampleRate_) * double(totalSamples_));
  // An unknown length (0) leaves the position as counted. Past the end only a loop starts over; a
  // song read to its end stands there (a start read as its position had a held wind seek the
  // song again from its start).
  if (!length) return position;
  return looping_.load() ? position % length : std::min(position, length);
}

void OvFlacDecoder::stop() {
  stopped_ = true;
  stopThread();
  {
    std::lock_guard ringLock(ringMutex_);
    ended_ = true;
  }
  dataAvailable_.notify_all();
  // With the thread gone, only work moved to the global pool can hold the gate; that work
  // owns the decoder, which then goes with its last owner.
  {
    std::lock_guard gateLock(gateMutex_);
    if (gateHeld_) return;
    gateHeld_ = true;
  }
  decoder_.reset();
  converter_.reset();
  {
    std::lock_guard ringLock(ringMutex_);
    ring_.reset();
  }
  {
    std::lock_guard gateLock(gateMutex_);
    gateHeld_ = false;
  }
  gateFree_.notify_all();
}
