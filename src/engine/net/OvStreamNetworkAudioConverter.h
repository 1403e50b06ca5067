// The network converter for http and https files that the system decoders read: MP3, AAC and
// HE-AAC (ADTS, MP4, M4A), ALAC, WAV, AIFF and CAF. The received bytes go to the system
// decoders' file object (libavformat over the bytes, libavcodec), which recognises the format
// from the bytes themselves whatever the server's content type says; its float samples reach
// the base as plain runs of interleaved float, converted to the delivered layout there. See
// OvStreamNetworkAudioConverterImpl.h for how the download and the demuxer meet, and for the
// seeks.
#pragma once

#include <memory>
#include <mutex>

#include "engine/net/OvNetworkAudioConverter.h"

class OvStreamNetworkAudioConverterImpl;

class OvStreamNetworkAudioConverter : public OvNetworkAudioConverter {
 public:
  OvStreamNetworkAudioConverter();
  explicit OvStreamNetworkAudioConverter(Configuration configuration);
  ~OvStreamNetworkAudioConverter() override;

  // The stream as its decoder describes it: the format list's entry (HE-AAC, not its AAC core),
  // the rate and channels it delivers. Empty until the format is known.
  OvStreamDescription streamDescription() const;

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
  mutable std::mutex describedMutex_;
  OvStreamDescription described_;
};
