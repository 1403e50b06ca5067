// The network converter for http and https files that the system decoders read: MP3, AAC and
// HE-AAC (ADTS, MP4, M4A), ALAC, WAV, AIFF and CAF. The received bytes go to the system
// decoders' file object (libavformat over the bytes, libavcodec), which recognises the format
// from the bytes themselves whatever the server's content type says; its float samples reach
// the base as plain runs of interleaved float, converted to the delivered layout there. See
// OvStreamNetworkAudioConverterImpl.h for how the download and the demuxer meet, and for the
// seeks.
#pragma once

#include <memory>

#include "engine/net/OvNetworkAudioConverter.h"

class OvStreamNetworkAudioConverterImpl;

class OvStreamNetworkAudioConverter : public OvNetworkAudioConverter {
 public:
  OvStreamNetworkAudioConverter();
  explicit OvStreamNetworkAudioConverter(Configuration configuration);
  ~OvStreamNetworkAudioConverter() override;

 protected:
  int openParser(const std::string& contentType) override;
  int parseBytes(const uint8_t* bytes, size_t size, bool discontinuity) override;
  int parseEnd() override;
  uint64_t getSeekByteOffset(uint32_t ms) override;
  uint32_t getStreamDuration() override;
  uint64_t getStreamTotalFrames() override;
  void closeParser() override;
  OvAudioFormatType getStreamFormatType() override;

 private:
  std::unique_ptr<OvStreamNetworkAudioConverterImpl> impl_;
};
