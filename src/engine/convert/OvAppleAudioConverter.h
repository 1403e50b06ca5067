// The converter for every local or storage file that is neither FLAC nor DSD (WAV, AIFF,
// ALAC, AAC, MP3): the system's decoders (OvSystemAudioFile) read the file through an
// IOvFileReader, and an OvBackgroundDecoder decodes it in chunks of 4096 frames into a
// five-second ring in the engine's working format (float, non-interleaved, at the file's own
// rate and channel count).
//
// Positions are counted in frames of the file's rate; a seek lands on the exact frame, and
// resuming after pause continues with the frame that followed the last one delivered (the
// read-ahead is kept).
// The source ends in error (hasFailed) when decoding keeps failing or the file is cut short
// of the length its container gives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/convert/OvBackgroundDecoder.h"
#include "platform/Url.h"

class OvAppleAudioConverter : public IOvAudioConverter {
 public:
  static constexpr uint32_t kChunkFrames = 4096;
  static constexpr uint32_t kSeekWaitMs = 1000;
  static constexpr uint32_t kStartWaitMs = 3000;

  OvAppleAudioConverter();
  ~OvAppleAudioConverter() override;

  // 0, or -2 (the file or its container cannot be opened), -3 (no audio it can decode),
  // -4 (no length).
  int open(const platform::Url& url);

  // Accepts the working format at the file's rate (1 to 8 channels); creates the decoder.
  bool setOutputFormat(const OvStreamDescription& format) override;
  void getInputFormat(tagOvAudioFormat* format) override;
  uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override;
  bool hasFailed() override;
  bool seekTo(uint32_t ms) override;
  uint32_t getPosition() override;
  uint32_t getDuration() override;
  uint64_t getTotalFrames() override;
  uint64_t getFrameLength() override { return getTotalFrames(); }
  void setLooping(bool looping) override;
  bool getLooping() override;
  OvAudioFormatType getAudioFileFormatType() override;
  void start() override;
  void pause() override;
  void close() override;
  bool isOpened() override;
  bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) override;

  // The source's description as the platform gives it: rate, format ID, channels, bits.
  const OvStreamDescription& getSourceDescription() const { return sourceDescription_; }
  // For tests: the decoder created by setOutputFormat (null before).
  OvBackgroundDecoder* backgroundDecoder() const { return decoder_.get(); }

 private:
  // What the decoder's functions and work moved to the global pool share with the converter;
  // it outlives the converter while such work still runs.
  struct Source;

  std::shared_ptr<Source> source_;
  std::shared_ptr<OvBackgroundDecoder> decoder_;
  OvStreamDescription sourceDescription_{};
  OvStreamDescription outputDescription_{};
  bool runElsewhere_ = false;
  uint32_t bufferCount_ = 0;
};
