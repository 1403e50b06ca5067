// The converter for DSD files (DSF and DSDIFF, local or on storage): a DSFReader or
// DSDIFFReader over an OvFileDSDStream, decoded in chunks by an OvBackgroundDecoder in one of
// two modes (OvDSDMode):
//   PCM: each channel is decimated to DSD rate / 8 and, above DSD64, brought down by an
//        integer ratio with an OvFloat32Resampler per channel; output is the engine's working
//        format (float, one buffer per channel) at getPCMRate(): 352800 Hz for rates that are
//        multiples of 2822400 Hz, 384000 Hz for the 48 kHz family (multiples of 3072000 Hz), so
//        every file plays at its true speed. Other DSD rates do not open.
//   DoP: DSD over PCM v1.1, interleaved 24-bit words (later DSD byte, earlier byte, marker
//        0x05/0xFA) at DSD rate / 16, for a DAC that takes it unprocessed. The markers alternate
//        over everything read() hands out, from 0x05 after opening, through blocks of odd length,
//        loops and seeks. Only one- and two-channel files; more channels stay in PCM mode.
// OvDSDQualityModeHigh selects the double-precision decimators and the high-quality resampler.
//
// A seek empties the queued block and restarts the resamplers, so nothing from before the seek
// is handed out after it. Work handed to the global pool (start and seek on external storage)
// holds the source and the decoder, which outlive the converter until it has run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/convert/IOvDSDAudioConverter.h"
#include "engine/convert/OvBackgroundDecoder.h"
#include "platform/Url.h"

class OvDSDAudioConverter : public IOvAudioConverter, public IOvDSDAudioConverter {
 public:
  static constexpr uint32_t kDoPChunkFrames = 4096;
  static constexpr uint32_t kPCMChunkFrames = 16384;
  static constexpr uint32_t kSeekWaitMs = 1000;
  static constexpr uint32_t kStartWaitMs = 3000;
  static constexpr uint32_t kDSD64Rate = 2822400;
  static constexpr uint32_t kDSD48FamilyBaseRate = 3072000;
  static constexpr uint32_t kPCMRate = 352800;
  static constexpr uint32_t kPCM48FamilyRate = 384000;

  OvDSDAudioConverter();
  ~OvDSDAudioConverter() override;

  // 0; -2 when the file cannot be opened; -3 when it is not a readable DSF or DSDIFF file
  // (or its DSD rate belongs to neither rate family).
  int open(const platform::Url& url);

  // The description is ignored (the mode fixes the output); builds the resamplers.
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
  OvAudioFormatType getAudioFileFormatType() override { return OvAudioFormatTypeDSD; }
  void start() override;
  void pause() override;
  void close() override;
  bool isOpened() override;
  bool waitUntilReadable(uint32_t& frames, std::chrono::milliseconds timeout) override;

  uint32_t getDoPRate() override;
  uint32_t getPCMRate() override;
  OvDSDMode getDSDMode() override { return mode_; }
  // Replaces the background decoder; DoP falls back to PCM for files of more than two channels.
  void setDSDMode(OvDSDMode mode) override;
  OvDSDQualityMode getDSDQualityMode() override { return quality_; }
  // Takes effect from the next block the decoder reads.
  void setDSDQualityMode(OvDSDQualityMode mode) override;

  // For tests: the decoder made by setDSDMode (null before).
  OvBackgroundDecoder* backgroundDecoder() const { return decoder_.get(); }

 private:
  // The reader and everything the decode functions use; shared with work on the global pool.
  struct Source;

  std::shared_ptr<Source> source_;
  std::shared_ptr<OvBackgroundDecoder> decoder_;
  OvDSDMode mode_ = OvDSDModePCM;
  OvDSDQualityMode quality_ = OvDSDQualityModeNormal;
  bool runElsewhere_ = false;
  uint8_t nextMarker_ = 0x05;  // of the next DoP frame read hands out
};
