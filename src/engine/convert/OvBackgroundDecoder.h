// A decoding thread ("BackgroundDecoder") shared by the converters that decode in chunks
// (system-decoded files, DSD, device-library items): it calls the owner's decode function
// chunk by chunk and hands the samples to the render thread through an OvAudioCycleBuffer
// holding five seconds. The owner supplies three functions: decode a chunk, seek (in the
// owner's own unit), and whether looping is on.
//
// Synchronisation: the function mutex serialises every call of the owner's functions, so a
// source is never decoded and repositioned at once. A chunk is decoded straight into the
// ring's free bytes outside the ring mutex and published by a brief commit under it; read()
// takes only the ring mutex, so the render thread never waits on decoding. Every clear or
// seek bumps a generation, and a chunk decoded under an older generation is dropped. At its
// end the thread parks on a condition variable (a seek wakes it), it waits for room the same
// way, and a decode that keeps failing ends the source in error after a few tries with
// growing pauses between them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/convert/OvAudioCycleBuffer.h"

class OvBackgroundDecoder {
 public:
  // Fills up to `bytes` bytes of each of `bufferCount` buffers (whole frames of
  // `bytesPerFrame`); sets *endOfFile when the source ended in this chunk. Returns the bytes
  // produced per buffer, or kDecodeFailed.
  using DecodeFunction = std::function<uint32_t(void* const* buffers, uint32_t bytes, uint32_t bufferCount,
                                                uint32_t bytesPerFrame, bool* endOfFile)>;
  using SeekFunction = std::function<bool(uint64_t position)>;
  using LoopingFunction = std::function<bool()>;

  static constexpr uint32_t kDecodeFailed = 0xFFFFFFFF;
  static constexpr uint32_t kRingSeconds = 5;
  // Chunks of room the thread waits for before it decodes again.
  static constexpr uint32_t kRoomChunks = 8;
  static constexpr uint32_t kPrimeChunks = 3;
  // Consecutive failed chunks that end the source in error, and the first pause after a
  // failure (doubled after each further one).
  static constexpr uint32_t kMaxDecodeFailures = 3;
  static constexpr std::chrono::milliseconds kFailureBackoff{10};

  OvBackgroundDecoder(uint32_t rate, uint32_t channels, uint32_t bytesPerFrame, uint32_t chunkFrames,
                      bool interleaved);
  // Stops the thread.
  ~OvBackgroundDecoder();
  OvBackgroundDecoder(const OvBackgroundDecoder&) = delete;
  OvBackgroundDecoder& operator=(const OvBackgroundDecoder&) = delete;

  void setDecodeFunction(DecodeFunction function);
  void setSeekFunction(SeekFunction function);
  void setLoopingFunction(LoopingFunction function);

  // Primes the ring on the calling thread when it holds nothing (up to three chunks), then
  // starts the thread; nothing when a thread exists.
  void start();
  // Ends the thread and joins it. What is in the ring stays.
  void stop();
  // Copies up to `bytes` bytes into each buffer; *reachedEnd (when given) tells whether the
  // read passed the source's end. Never waits on decoding.
  uint32_t read(void* const* buffers, uint32_t bytes, uint32_t bufferCount, bool* reachedEnd);
  // Repositions the source (the owner's unit) and empties the ring; the thread, when there is
  // one, goes on from the new position. The seek function's result.
  bool seek(uint64_t position, bool restart = true);
  // Empties the ring; a chunk being decoded meanwhile is dropped.
  void clear();
  // Looping came on after the source's end was decoded: unless a read has passed that end
  // already, the source goes on from its start right after it, as if it had looped there.
  // True when it does. A source that ended in an error stays ended.
  bool continueAfterEnd();

  // Waits (never on the render thread) until up to `frames` frames can be read or the source
  // has ended, and lowers `frames` to what a read then delivers. False when the time ran out.
  bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout);
  // True once the source ended in an error rather than at its end; cleared by seek.
  bool hasFailed() const { return failed_.load(); }
  bool isRunning() const { return running_.load(); }

  uint32_t getRate() const { return rate_; }
  uint32_t getChannels() const { return channels_; }
  uint32_t getBufferNum() const { return bufferNum_; }
  uint32_t getBytesPerFrame() const { return bytesPerFrame_; }
  uint32_t getChunkFrames() const { return chunkFrames_; }
  uint32_t getRingFrames() const;
  uint32_t getAvailableFrames();

  // Pause after the n-th consecutive failure (tests shorten it).
  void setFailureBackoff(std::chrono::milliseconds first) { backoff_ = first; }

 private:
  enum class Step { Decoded, Ended, Failed, Idle };

  void threadBody();
  // Decodes one chunk into the ring's free bytes and publishes it; under the function mutex.
  Step decodeChunk();
  void endSource(bool failed);

  std::unique_ptr<OvAudioCycleBuffer> ring_;
  DecodeFunction decode_;
  SeekFunction seek_;
  LoopingFunction looping_;
  const uint32_t rate_;
  const uint32_t channels_;
  const uint32_t bytesPerFrame_;
  const uint32_t bufferNum_;
  const uint32_t chunkFrames_;
  const bool interleaved_;
  uint32_t roomBytes_ = 0;

  std::thread thread_;
  std::mutex threadMutex_;    // start and stop
  std::mutex functionMutex_;  // the three functions and every call of them
  std::mutex ringMutex_;      // the ring and the state below
  std::condition_variable wake_;           // the thread: room, a seek, a stop
  std::condition_variable dataAvailable_;  // waitUntilReadable
  bool stop_ = false;                      // guarded by the ring mutex
  bool ended_ = false;                     // the source's end (or its failure) is in the ring
  bool writerWaiting_ = false;
  uint32_t readerWantsBytes_ = 0;
  uint64_t generation_ = 0;  // bumped by every clear and seek
  uint32_t failures_ = 0;    // consecutive failed chunks; under the function mutex
  std::chrono::milliseconds backoff_ = kFailureBackoff;
  std::vector<void*> destinations_;  // under the function mutex
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
};
