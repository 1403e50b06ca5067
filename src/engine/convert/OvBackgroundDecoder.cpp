#include "engine/convert/OvBackgroundDecoder.h"

#include <algorithm>

#include "platform/Thread.h"

OvBackgroundDecoder::OvBackgroundDecoder(uint32_t rate, uint32_t channels, uint32_t bytesPerFrame,
                                         uint32_t chunkFrames, bool interleaved)
    : rate_(rate),
      channels_(std::max<uint32_t>(channels, 1)),
      bytesPerFrame_(std::max<uint32_t>(bytesPerFrame, 1)),
      bufferNum_(interleaved ? 1 : std::max<uint32_t>(channels, 1)),
      chunkFrames_(std::max<uint32_t>(chunkFrames, 1)),
      interleaved_(interleaved) {
  // Five seconds per channel (times the channel count when interleaved), and never less than
  // twice the room the thread waits for, so that a slow rate still leaves room to decode.
  const uint64_t fiveSeconds = uint64_t(rate_) * channels_ * kRingSeconds / bufferNum_;
  const uint64_t least = uint64_t(2) * kRoomChunks * chunkFrames_;
  const uint64_t most = 0x7FFFFFFFull / bytesPerFrame_;
  const uint64_t frames = std::min(std::max(fiveSeconds, least), most);
  ring_ = std::make_unique<OvAudioCycleBuffer>(uint32_t(frames), bytesPerFrame_, bufferNum_);
  roomBytes_ = uint32_t(std::min<uint64_t>(uint64_t(kRoomChunks) * chunkFrames_ * bytesPerFrame_, ring_->getSize() / 2));
  roomBytes_ = std::max(roomBytes_, bytesPerFrame_);
  destinations_.assign(bufferNum_, nullptr);
}

OvBackgroundDecoder::~OvBackgroundDecoder() { stop(); }

void OvBackgroundDecoder::setDecodeFunction(DecodeFunction function) {
  std::lock_guard lock(functionMutex_);
  decode_ = std::move(function);
}

void OvBackgroundDecoder::setSeekFunction(SeekFunction function) {
  std::lock_guard lock(functionMutex_);
  seek_ = std::move(function);
}

void OvBackgroundDecoder::setLoopingFunction(LoopingFunction function) {
  std::lock_guard lock(functionMutex_);
  looping_ = std::move(function);
}

uint32_t OvBackgroundDecoder::getRingFrames() const { return ring_->getSize() / bytesPerFrame_; }

uint32_t OvBackgroundDecoder::getAvailableFrames() {
  std::lock_guard lock(ringMutex_);
  return ring_->getAvailableFrames();
}

void OvBackgroundDecoder::endSource(bool failed) {
  std::lock_guard lock(ringMutex_);
  ring_->markEnd();
  ended_ = true;
  if (failed) failed_ = true;
  dataAvailable_.notify_all();
}

OvBackgroundDecoder::Step OvBackgroundDecoder::decodeChunk() {
  if (!decode_) return Step::Idle;
  uint64_t generation = 0;
  uint32_t bytes = 0;
  {
    std::lock_guard lock(ringMutex_);
    if (ended_) return Step::Ended;
    generation = generation_;
    bytes = std::min(ring_->getContiguousWritableSize(), chunkFrames_ * bytesPerFrame_);
    bytes -= bytes % bytesPerFrame_;
    if (bytes == 0) return Step::Idle;
    for (uint32_t b = 0; b < bufferNum_; ++b) destinations_[b] = ring_->getWritePointer(b);
  }
  // Decoded straight into the ring's free bytes, outside the ring mutex: the reader never
  // reads past the write position, and clears happen only under the function mutex.
  bool endOfFile = false;
  uint32_t produced = decode_(destinations_.data(), bytes, bufferNum_, bytesPerFrame_, &endOfFile);
  if (produced == kDecodeFailed) {
    if (++failures_ >= kMaxDecodeFailures) {
      endSource(true);
      return Step::Ended;
    }
    return Step::Failed;
  }
  failures_ = 0;
  produced = std::min(produced, bytes);
  produced -= produced % bytesPerFrame_;
  // A source that gave nothing at its end even with looping on cannot loop (nothing comes from
  // its start either): it ends, rather than decoding nothing for ever.
  const bool loops = endOfFile && produced > 0 && looping_ && looping_();
  std::lock_guard lock(ringMutex_);
  // A clear or seek since the chunk began makes it stale.
  if (generation != generation_) return Step::Decoded;
  ring_->commitWrite(produced);
  // Looping that came on during the chunk goes on from the start with the next one: no end.
  if (endOfFile && !loops) {
    ring_->markEnd();
    ended_ = true;
  }
  if (ended_ || (readerWantsBytes_ && ring_->getAvailableBufferSize() >= readerWantsBytes_)) dataAvailable_.notify_all();
  return ended_ ? Step::Ended : Step::Decoded;
}

void OvBackgroundDecoder::threadBody() {
  platform::setCurrentThreadName("BackgroundDecoder");
  for (;;) {
    {
      std::unique_lock lock(ringMutex_);
      // Parked at the end until a seek, and otherwise until eight chunks of room are free.
      writerWaiting_ = true;
      wake_.wait(lock, [&] { return stop_ || (!ended_ && ring_->getRemainingBufferSize() >= roomBytes_); });
      writerWaiting_ = false;
      if (stop_) break;
    }
    Step step;
    uint32_t failures;
    {
      std::lock_guard lock(functionMutex_);
      step = decodeChunk();
      failures = failures_;
    }
    if (step == Step::Failed || step == Step::Idle) {
      std::unique_lock lock(ringMutex_);
      const uint64_t generation = generation_;
      auto changed = [&] { return stop_ || generation_ != generation; };
      if (step == Step::Idle) {
        wake_.wait(lock, changed);
      } else {
        // A persistent failure (a damaged file, a storage that went away) must not spin.
        wake_.wait_for(lock, backoff_ * (1u << std::min<uint32_t>(failures - 1, 8)), changed);
      }
    }
  }
  std::lock_guard lock(ringMutex_);
  running_ = false;
  dataAvailable_.notify_all();
}

void OvBackgroundDecoder::start() {
  std::lock_guard threadLock(threadMutex_);
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(functionMutex_);
    bool empty;
    {
      std::lock_guard ringLock(ringMutex_);
      empty = ring_->getAvailableBufferSize() == 0 && !ended_;
    }
    for (uint32_t i = 0; empty && i < kPrimeChunks; ++i) {
      if (decodeChunk() != Step::Decoded) break;
    }
  }
  {
    std::lock_guard lock(ringMutex_);
    stop_ = false;
    running_ = true;
  }
  thread_ = std::thread([this] { threadBody(); });
}

void OvBackgroundDecoder::stop() {
  std::lock_guard threadLock(threadMutex_);
  {
    std::lock_guard lock(ringMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(ringMutex_);
  stop_ = false;
  running_ = false;
  dataAvailable_.notify_all();
}

uint32_t OvBackgroundDecoder::read(void* const* buffers, uint32_t bytes, uint32_t bufferCount, bool* reachedEnd) {
  if (reachedEnd) *reachedEnd = false;
  if (!buffers || bufferCount != bufferNum_) return 0;
  uint32_t got = 0;
  bool wakeWriter = false;
  {
    std::lock_guard lock(ringMutex_);
    got = ring_->read(buffers, bytes - bytes % bytesPerFrame_, bufferCount, reachedEnd);
    wakeWriter = writerWaiting_ && !ended_ && ring_->getRemainingBufferSize() >= roomBytes_;
  }
  if (wakeWriter) wake_.notify_one();
  return got;
}

bool OvBackgroundDecoder::seek(uint64_t position, bool) {
  bool result = false;
  {
    std::lock_guard lock(functionMutex_);
    result = seek_ ? seek_(position) : false;
    failures_ = 0;
    std::lock_guard ringLock(ringMutex_);
    ring_->clear(false);
    ++generation_;
    ended_ = false;
    failed_ = false;
  }
  // A thread parked at the end or pausing after a failure goes on from the new position.
  wake_.notify_all();
  return result;
}

void OvBackgroundDecoder::clear() {
  {
    std::lock_guard lock(functionMutex_);
    std::lock_guard ringLock(ringMutex_);
    ring_->clear(false);
    ++generation_;
    // The source stays where it is: an end already decoded must still be reported.
    if (ended_) ring_->markEnd();
  }
  wake_.notify_all();
}

bool OvBackgroundDecoder::continueAfterEnd() {
  {
    std::lock_guard lock(functionMutex_);
    {
      std::lock_guard ringLock(ringMutex_);
      if (!ended_ || failed_ || !ring_->endsAtWritePosition()) return false;
    }
    if (!seek_ || !seek_(0)) return false;
    failures_ = 0;
    std::lock_guard ringLock(ringMutex_);
    // A read that passed the end meanwhile has reported it: the source stays ended (the next
    // seek repositions it anyway).
    if (!ring_->unmarkEnd()) return false;
    ended_ = false;
  }
  wake_.notify_all();
  return true;
}

bool OvBackgroundDecoder::waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) {
  std::unique_lock lock(ringMutex_);
  // The thread keeps its room free, so never wait for more than the rest of the ring.
  const uint32_t fillable = std::max<uint32_t>((ring_->getSize() - roomBytes_) / bytesPerFrame_, 1);
  const uint32_t wanted = std::min(frames, fillable);
  readerWantsBytes_ = std::max<uint32_t>(wanted, 1) * bytesPerFrame_;
  const bool ready = dataAvailable_.wait_for(
      lock, timeout, [&] { return ended_ || !running_ || ring_->getAvailableFrames() >= wanted; });
  readerWantsBytes_ = 0;
  if (!ready) return false;
  // After the end every frame asked for can be read: the rest is short, never silence.
  if (!ended_) frames = std::min(frames, ring_->getAvailableFrames());
  return true;
}
