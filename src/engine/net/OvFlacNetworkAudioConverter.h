// The network converter for FLAC files: a libFLAC stream decoder fed with the bytes as they
// arrive. The metadata blocks are collected first; once they are complete the format is
// announced (interleaved integer PCM of the file's depth, rounded up to whole bytes with the
// samples left-justified) and every later arrival is decoded frame by frame into plain byte
// runs for the base.
//
// The decoder only ever reads bytes that arrived: a frame is decoded once enough bytes for it
// are pending; should a frame still run past them, the decoder is flushed and that frame is
// decoded again from its first byte when more has come. The end of the stream is the end of
// the file, nothing earlier.
//
// A seek asks libFLAC for the exact frame of the target sample, reading the few bytes its
// search needs with ranged requests of a byte stream of its own; the download then restarts
// right after that frame, so playback resumes at the sample asked for.
#pragma once

#include <memory>

#include "engine/net/OvNetworkAudioConverter.h"

class OvFlacNetworkAudioConverterImpl;

class OvFlacNetworkAudioConverter : public OvNetworkAudioConverter {
 public:
  OvFlacNetworkAudioConverter();
  explicit OvFlacNetworkAudioConverter(Configuration configuration);
  ~OvFlacNetworkAudioConverter() override;

 protected:
  int openParser(const std::string& contentType) override;
  int parseBytes(const uint8_t* bytes, size_t size, bool discontinuity) override;
  uint64_t getSeekByteOffset(uint32_t ms) override;
  uint32_t getStreamDuration() override;
  uint64_t getStreamTotalFrames() override;
  void closeParser() override;
  int parseEnd() override;
  OvAudioFormatType getStreamFormatType() override { return OvAudioFormatTypeFLAC; }

 private:
  std::unique_ptr<OvFlacNetworkAudioConverterImpl> impl_;
};
