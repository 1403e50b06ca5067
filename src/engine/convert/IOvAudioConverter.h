// The abstract source the engine plays: one object per open source that delivers samples
// in the engine's working format (float, non-interleaved, at the source's own rate and
// channel count) to the render thread, reports position and duration in milliseconds,
// seeks, loops and can be paused and resumed.
//
// Life cycle, driven by the engine: construction and the concrete class's open (0 or a
// negative OvAudioConverterOpen* code) → getInputFormat → setLooping, setOutputFormat,
// start → read (render thread) any number of times → close → deletion. A converter that
// has reported the end keeps reporting it (0 frames, flag 1) until seekTo.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/pcm/OvAudioBufferList.h"
#include "engine/pcm/OvAudioFormat.h"
#include "engine/pcm/OvStreamDescription.h"

// Results of a concrete converter's open operation.
constexpr int kOvAudioConverterOpenOK = 0;
constexpr int kOvAudioConverterOpenNoPlatformObject = -1;
constexpr int kOvAudioConverterOpenFileFailed = -2;
constexpr int kOvAudioConverterOpenFormatFailed = -3;
constexpr int kOvAudioConverterOpenLengthFailed = -4;

// `read` result reserved for a failed read.
constexpr uint32_t kOvAudioConverterReadFailed = 0xFFFFFFFF;

class IOvAudioConverter {
 public:
  IOvAudioConverter() = default;
  IOvAudioConverter(const IOvAudioConverter&) = delete;
  IOvAudioConverter& operator=(const IOvAudioConverter&) = delete;
  // The engine calls close() first.
  virtual ~IOvAudioConverter() = default;

  // Fixes the format `read` delivers and prepares decoding.
  virtual bool setOutputFormat(const OvStreamDescription& format) = 0;
  // Fills the source format; a null pointer is ignored.
  virtual void getInputFormat(tagOvAudioFormat* format) = 0;
  // Copies at most `frames` frames into the list's buffers and sets each buffer's byte size
  // to the bytes delivered; *endOfFile (when given) becomes 1 when the end of the source
  // was passed during this call, else 0. Returns the frames delivered.
  virtual uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) = 0;
  // True once the source ended in an error (a damaged or cut stream, a failed read) instead of
  // at its end: the frames decoded before the error are delivered, then the end is reported as
  // usual, and this tells the two apart. Cleared by seekTo.
  virtual bool hasFailed() { return false; }
  // Moves the source and clears its end-of-file state.
  virtual bool seekTo(uint32_t ms) = 0;
  // Position of what `read` delivered, modulo the source's length.
  virtual uint32_t getPosition() = 0;
  virtual uint32_t getDuration() = 0;
  // Length in source frames (DSD: samples per channel); 0 when unknown.
  virtual uint64_t getTotalFrames() = 0;
  virtual uint64_t getFrameLength() = 0;
  virtual void setLooping(bool looping) = 0;
  virtual bool getLooping() = 0;
  virtual OvAudioFormatType getAudioFileFormatType() = 0;
  virtual void start() = 0;
  virtual void pause() = 0;
  virtual void close() = 0;
  virtual bool isOpened() = 0;

  // For offline pulls (rendering to a file, tools) that must not take underrun silence:
  // waits until up to `frames` frames can be read or the source has ended, and lowers
  // `frames` to what a read then delivers without silence. False when the time ran out.
  // Never called on the render thread. Converters that never underrun answer at once.
  virtual bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) { return true; }
};
