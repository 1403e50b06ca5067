// Decodes a FLAC stream (libFLAC, over an OvFileReaderContext) on a thread of its own into
// a ring holding at least two seconds of output, in the sample layout the owner asks for.
//
// Frames are converted by an OvAudioToolboxResampler whose input layout is the sample
// packed little-endian in whole bytes (a b-bit sample left-justified in ceil(b/8) bytes,
// 8-bit containers unsigned), so every depth from 4 to 32 bits has a layout and float output
// is sample / 2^(b-1), exact up to 24 bits. The decode thread waits for room for the largest
// frame STREAMINFO announces; a frame that does not fit (a stream whose frames exceed its
// STREAMINFO) keeps its rest aside, and the thread finishes it as the reader drains.
//
// Errors, as the flac tool sees them: a frame whose depth or channel count disagrees with
// STREAMINFO stops decoding; a damaged frame (lost sync, bad CRC) is reported by libFLAC,
// which resynchronises, and playing goes on; a stream that stops short of its STREAMINFO
// length or inside a frame is cut; a stream decoded whole from its start whose samples do not
// match STREAMINFO's MD5 signature is wrong. Each of these delivers what was decoded, then the end,
// and hasFailed() tells that end apart. Bytes after the last promised sample (an appended
// tag) are not an error.
//
// A caller that only pulls the stream to its end, with no render thread to serve, can have
// read() decode on its own thread instead (setDecodeInRead): no decode thread, no hand-offs,
// a ring of two largest frames that stays in cache, and a frame decoded while the ring is empty
// goes straight into the reader's buffers. Such reads never make up a shortage with silence.
//
// Locks: the decoder gate (waited for with a limit, given up at a stop request) guards the
// libFLAC decoder, the frame kept aside and the writing side of the ring; the ring mutex
// guards the ring's positions and end markers and is held only for a few instructions at a
// time: frames are converted into the ring's free bytes outside it and published by a brief
// commit, so read() (the render thread) never waits on decoding. Order: gate, then ring
// mutex. Work moved to the global pool by OvDispatchAndWait holds the decoder by shared
// ownership and takes the gate itself.
#pragma once

#include <FLAC/stream_decoder.h>

#include <array>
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
#include "engine/convert/OvAudioToolboxResampler.h"
#include "engine/io/OvFileReaderContext.h"
#include "engine/pcm/OvAudioFormat.h"

class OvFlacDecoder : public std::enable_shared_from_this<OvFlacDecoder> {
 public:
  // Largest block a FLAC frame can hold; assumed when STREAMINFO gives no maximum.
  static constexpr uint32_t kMaxFlacBlockSize = 65535;
  static constexpr uint32_t kMaxChannels = 8;  // FLAC's limit
  // Seconds of output the ring holds (at least).
  static constexpr uint32_t kRingSeconds = 2;
  // Free bytes per buffer the decode thread waits for (more when a frame can need more; at
  // most half the ring).
  static constexpr uint32_t kRoomBytes = 48000;
  static constexpr uint32_t kPrimeFrames = 4;
  static constexpr uint32_t kPrimeRoomFrames = 4096;

  // How long the decoder waits before giving up; tests shorten them.
  struct WaitLimits {
    std::chrono::milliseconds prime{3000};       // the owner waits for priming
    std::chrono::milliseconds seek{5000};        // the owner waits for a seek
    std::chrono::milliseconds decoderGate{5000};  // anyone waits for the decoder gate
  };

  // A decoder that has read the stream's metadata, or null (the reason on standard error).
  // It shares ownership of the context.
  static std::shared_ptr<OvFlacDecoder> create(std::shared_ptr<OvFileReaderContext> context);
  ~OvFlacDecoder();
  OvFlacDecoder(const OvFlacDecoder&) = delete;
  OvFlacDecoder& operator=(const OvFlacDecoder&) = delete;

  // Before setOutputFormat.
  void setWaitLimits(const WaitLimits& limits) { limits_ = limits; }
  // Called on the decoding side before each piece of a frame is converted into the ring (no
  // lock of the reader held); for tests that hold decoding at that point. Before setOutputFormat.
  void setBeforeConvertHook(std::function<void()> hook) { beforeConvert_ = std::move(hook); }
  // read() decodes what it delivers on the caller's thread, and waitUntilReadable() never
  // waits; no decode thread runs. Before setOutputFormat.
  void setDecodeInRead(bool decodeInRead) { decodeInRead_ = decodeInRead; }

  // Builds the ring and sample converter, primes the ring and starts the decode thread.
  // False when the layout cannot be produced (for example another rate) or priming did not
  // finish in time.
  bool setOutputFormat(uint32_t rate, uint32_t channels, OvSampleFormat format);

  // Reads up to `bytes` bytes per buffer; returns frames. *endOfFile is 1 for the read that
  // passes the end and for every later read (0 frames) until seek: without looping at any end,
  // with looping at an end after which nothing follows (an error, or looping that came too late). A shortage
  // mid-stream delivers silence for the rest (an underrun, not the end).
  uint32_t read(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t* endOfFile);

  // Blocks (never on the render thread) until up to `frames` frames can be read without an
  // underrun, or the stream has ended; lowers `frames` to what can be read without silence.
  // False when the time ran out first. Woken by the decode thread, never polled.
  bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout);

  // Moves to a source sample (clamped to the last sample when the length is known) and
  // clears the failure; a new decode thread goes on from there.
  void seek(uint64_t targetSample);

  // True once the stream ended in an error (see above); cleared by seek.
  bool hasFailed() const { return failed_.load(std::memory_order_acquire); }

  // Switched on after the stream's end was decoded (the thread has finished there) and before
  // a read passed it, the stream goes on from its start right after that end.
  void setLooping(bool looping);
  bool getLooping() const { return looping_; }
  uint32_t getSampleRate() const { return sampleRate_; }
  uint32_t getChannels() const { return channels_; }
  uint32_t getBitsPerSample() const { return bitsPerSample_; }
  // Samples per channel; 0 when the stream does not say.
  uint64_t getTotalSamples() const { return totalSamples_; }
  uint32_t getMaxBlockSize() const { return maxBlockSize_; }
  uint32_t getOutputRate() const { return outputRate_; }
  // Frames delivered since the start, at the output rate, modulo the length when known.
  // Takes no lock.
  uint64_t getPositionFrames() const;
  bool isExternalStorage() const { return context_ && context_->isExternalStorage != 0; }

  // Ends the decode thread and releases the converter, ring and libFLAC decoder.
  void stop();

 private:
  explicit OvFlacDecoder(std::shared_ptr<OvFileReaderContext> context);

  // Holds the decoder gate for a scope when it could be taken in time.
  class GateHold {
   public:
    GateHold(OvFlacDecoder& decoder, bool forThread);
    ~GateHold();
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
    bool owns() const { return owns_; }

   private:
    OvFlacDecoder& decoder_;
    bool owns_ = false;
  };

  // The part of a frame that did not fit into the ring yet (per channel, right-justified).
  struct HeldFrame {
    std::array<std::vector<int32_t>, kMaxChannels> samples;
    uint32_t frames = 0;
    uint32_t done = 0;
    uint32_t remaining() const { return frames - done; }
  };

  static FLAC__StreamDecoderReadStatus read_callback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                     void* client) noexcept;
  static FLAC__StreamDecoderSeekStatus seek_callback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                     void* client) noexcept;
  static FLAC__StreamDecoderTellStatus tell_callback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                     void* client) noexcept;
  static FLAC__StreamDecoderLengthStatus length_callback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                         void* client) noexcept;
  static FLAC__bool eof_callback(const FLAC__StreamDecoder*, void* client) noexcept;
  static FLAC__StreamDecoderWriteStatus write_callback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[], void* client) noexcept;
  static void metadata_callback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                void* client) noexcept;
  static void error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) noexcept;

  // Initialises libFLAC over the context (MD5 checking on), from the stream's start when asked
  // to rewind, and reads the metadata.
  bool initStream(bool rewind);
  FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__Frame* frame, const FLAC__int32* const buffer[]);
  void noteError(FLAC__StreamDecoderErrorStatus status);
  // Converts frames [first, first + frames) of the channels into the ring's free bytes as far
  // as they fit; the frames delivered. Gate held.
  uint32_t deliver(const int32_t* const* channels, uint32_t first, uint32_t frames);
  // Moves what it can of the held frame into the ring. Gate held.
  void deliverHeld();
  // Decodes one frame and handles the stream's end (looping, failure). False once the end
  // is marked. Gate held.
  bool decodeOne();
  void markEnd();
  void failAndMarkEnd();
  // Takes up to `bytes` per buffer out of the ring (see read()); frames. With underrunIsSilence,
  // a shortage before the end is made up with silence.
  uint32_t takeFromRing(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t* endOfFile,
                        bool underrunIsSilence);
  // Decoding in read(): decodes until `bytes` per buffer are readable, the ring has no room
  // for another frame or the end is marked. Gate held.
  void decodeUntilReadable(uint32_t bytes);
  uint32_t readDecoding(void* const* buffers, uint32_t bytes, uint32_t bufferCount, uint32_t* endOfFile);
  void decodeThread();
  void startThread();
  void stopThread();
  void prime();
  void seekStream(uint64_t target);
  // Gate side of setLooping: the finished stream from its start, the end marker kept as a loop's.
  bool loopFromEnd();
  bool stopping() const { return stopThread_ || stopped_; }

  struct StreamDecoderDelete {
    void operator()(FLAC__StreamDecoder* d) const noexcept { FLAC__stream_decoder_delete(d); }
  };

  std::shared_ptr<OvFileReaderContext> context_;
  std::unique_ptr<FLAC__StreamDecoder, StreamDecoderDelete> decoder_;
  std::unique_ptr<OvAudioToolboxResampler> converter_;
  std::unique_ptr<OvAudioCycleBuffer> ring_;
  WaitLimits limits_;
  std::function<void()> beforeConvert_;
  bool decodeInRead_ = false;
  // Decoding in read(), gate held: where the frame being decoded goes before the ring.
  struct DirectTarget {
    std::array<uint8_t*, kMaxChannels> destinations{};
    uint32_t frames = 0;     // room left there
    uint32_t delivered = 0;  // frames put there
  };
  DirectTarget direct_;

  std::thread thread_;
  std::mutex threadMutex_;  // start and join of the decode thread

  std::mutex gateMutex_;
  std::condition_variable gateFree_;
  bool gateHeld_ = false;  // guarded by the gate mutex

  std::mutex ringMutex_;
  // Signalled only when the waiting side's amount is there, so a steady stream costs no wake-ups.
  std::condition_variable roomAvailable_;  // the decode thread waits for room
  std::condition_variable dataAvailable_;  // waitUntilReadable waits for data
  uint32_t writerNeedsBytes_ = 0;          // guarded by the ring mutex; 0: not waiting
  uint32_t readerWantsBytes_ = 0;          // guarded by the ring mutex; 0: not waiting

  uint32_t sampleRate_ = 0;
  uint32_t channels_ = 0;
  uint32_t bitsPerSample_ = 0;
  uint64_t totalSamples_ = 0;
  uint32_t maxBlockSize_ = 0;
  uint32_t containerBytes_ = 0;
  uint32_t outputRate_ = 0;
  uint32_t outputChannels_ = 0;
  uint32_t bytesPerFrame_ = 0;   // of the ring, fixed by setOutputFormat
  uint32_t bufferNum_ = 0;       // of the ring, fixed by setOutputFormat
  uint32_t roomBytes_ = 0;
  // Gate held: decoding state.
  HeldFrame held_;
  uint64_t skipSamples_ = 0;     // decoded samples still to drop after a fallback seek
  uint64_t nextSample_ = 0;      // the sample after the last frame decoded
  std::atomic<uint64_t> position_{0};  // frames read; written by read() only
  std::atomic<bool> looping_{false};
  std::atomic<bool> endReported_{false};
  std::atomic<bool> ended_{false};       // the stream's end (or a fatal error) is in the ring
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopThread_{false};
  std::atomic<bool> stopped_{false};
};
