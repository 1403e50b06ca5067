// The converter for FLAC files ("flac" extension, any local or storage URL): an OvFlacDecoder
// over the file's reader context, delivering the layout setOutputFormat asks for (the
// engine asks for its float working format at the source rate).
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/io/OvFileReaderContext.h"
#include "engine/convert/OvFlacDecoder.h"
#include "platform/Url.h"

class OvFlacAudioConverter : public IOvAudioConverter {
 public:
  OvFlacAudioConverter() = default;
  ~OvFlacAudioConverter() override;

  // 0, or kOvAudioConverterOpenFileFailed (-2) when the file cannot be opened or is not a
  // FLAC stream libFLAC can read.
  int open(const platform::Url& url);

  // For a caller that only pulls the stream to its end: read() decodes on the caller's thread
  // and no decode thread runs (see OvFlacDecoder). After open, before setOutputFormat.
  void setDecodeInRead(bool decodeInRead) {
    if (decoder_) decoder_->setDecodeInRead(decodeInRead);
  }
  bool setOutputFormat(const OvStreamDescription& format) override;
  void getInputFormat(tagOvAudioFormat* format) override;
  uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override;
  // A damaged, cut or inconsistent stream (see OvFlacDecoder); cleared by seekTo.
  bool hasFailed() override { return decoder_ && decoder_->hasFailed(); }
  bool seekTo(uint32_t ms) override;
  uint32_t getPosition() override;
  uint32_t getDuration() override;
  uint64_t getTotalFrames() override;
  uint64_t getFrameLength() override { return getTotalFrames(); }
  void setLooping(bool looping) override;
  bool getLooping() override;
  OvAudioFormatType getAudioFileFormatType() override { return OvAudioFormatTypeFLAC; }
  // Nothing to do: the decode thread runs from setOutputFormat on, paused or not, and sleeps
  // once the ring is full.
  void start() override {}
  void pause() override {}
  void close() override;
  bool isOpened() override { return context_ != nullptr; }

  bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) override;

 private:
  std::shared_ptr<OvFileReaderContext> context_;
  std::shared_ptr<OvFlacDecoder> decoder_;
  std::vector<void*> buffers_;
  uint32_t bufferCount_ = 0;
  uint32_t bytesPerFrame_ = 0;
};
