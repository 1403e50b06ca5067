// The network converter for DSF and DSDIFF files: the DSD readers read the bytes as they
// arrive (the header probes tell when the header is complete) and their output reaches the
// base as plain byte runs of interleaved 24-bit integer PCM: DoP frames at DSD rate / 16, or
// PCM at 352800 Hz (384000 Hz for the 48 kHz family), decimated and, above the base rate of
// its family, brought down with one resampler per channel.
//
// The readers only ever get bytes that arrived, and decode a block only once its bytes are
// all there (or the file ends). A seek starts a fresh reader at the new position, so what
// plays after a seek does not depend on what played before it.
#pragma once

#include <atomic>
#include <memory>

#include "engine/convert/IOvDSDAudioConverter.h"
#include "engine/net/OvNetworkAudioConverter.h"

class OvDSDNetworkAudioConverterImpl;

class OvDSDNetworkAudioConverter : public OvNetworkAudioConverter, public IOvDSDAudioConverter {
 public:
  static constexpr uint32_t kPCMRate = 352800;
  static constexpr uint32_t kPCM48FamilyRate = 384000;

  OvDSDNetworkAudioConverter();
  explicit OvDSDNetworkAudioConverter(Configuration configuration);
  ~OvDSDNetworkAudioConverter() override;

  OvDSDMode getDSDMode() override { return mode_.load(); }
  // Takes effect from the next decoding step; reannounceFormat tells the engine.
  void setDSDMode(OvDSDMode mode) override { mode_ = mode; }
  OvDSDQualityMode getDSDQualityMode() override { return quality_.load(); }
  void setDSDQualityMode(OvDSDQualityMode mode) override { quality_ = mode; }
  uint32_t getDoPRate() override;
  uint32_t getPCMRate() override;

  // After a mode change: the format step runs again with the callback (the engine fills the
  // delivered description), and the stream restarts at the position reached.
  void reannounceFormat(FormatCallback callback);

 protected:
  int openParser(const std::string& contentType) override;
  int parseBytes(const uint8_t* bytes, size_t size, bool discontinuity) override;
  int parseEnd() override;
  uint64_t getSeekByteOffset(uint32_t ms) override;
  uint32_t getStreamDuration() override;
  uint64_t getStreamTotalFrames() override;
  void closeParser() override;
  OvAudioFormatType getStreamFormatType() override { return OvAudioFormatTypeDSD; }

 private:
  void announce(FormatCallback callback);

  std::unique_ptr<OvDSDNetworkAudioConverterImpl> impl_;
  std::atomic<OvDSDMode> mode_{OvDSDModePCM};
  std::atomic<OvDSDQualityMode> quality_{OvDSDQualityModeNormal};
  std::atomic<uint32_t> frequency_{0};
};
