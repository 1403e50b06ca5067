// Silent stand-ins for a source: the wrapper owns a converter that is opened but never read,
// answers the questions about the source (format, duration, length, kind) through it, and
// delivers silence of the source's length itself, keeping its own position. The engine wraps
// every source it opens while its graph is silent, so a source keeps its format, position and
// end without anything being decoded for playback (a network converter opened silently ends
// its download once it knows the format and length).
//
// Four kinds, chosen by what the wrapped converter offers: the plain wrapper, the network
// wrapper (asynchronous seeks, passed on), the DSD wrapper (its own DSD and quality modes) and
// the network DSD wrapper (both).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/convert/IOvDSDAudioConverter.h"
#include "engine/convert/IOvNetworkAudioConverter.h"

class OvSilentAudioConverter : public IOvAudioConverter {
 public:
  static constexpr int kOpenRefused = -3;

  OvSilentAudioConverter() = default;
  ~OvSilentAudioConverter() override = default;

  // Wraps the converter (deleting one wrapped before); 0.
  virtual int open(std::unique_ptr<IOvAudioConverter> converter);
  IOvAudioConverter* wrapped() const { return wrapped_.get(); }

  bool setOutputFormat(const OvStreamDescription& format) override;
  void getInputFormat(tagOvAudioFormat* format) override;
  uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override;
  bool seekTo(uint32_t ms) override;
  uint32_t getPosition() override;
  uint32_t getDuration() override { return wrapped_ ? wrapped_->getDuration() : 0; }
  uint64_t getTotalFrames() override { return wrapped_ ? wrapped_->getTotalFrames() : 0; }
  uint64_t getFrameLength() override { return wrapped_ ? wrapped_->getFrameLength() : 0; }
  void setLooping(bool looping) override { looping_ = looping; }
  bool getLooping() override { return looping_; }
  OvAudioFormatType getAudioFileFormatType() override {
    return wrapped_ ? wrapped_->getAudioFileFormatType() : OvAudioFormatTypeUnknown;
  }
  void start() override {}
  void pause() override {}
  void close() override {
    if (wrapped_) wrapped_->close();
  }
  bool isOpened() override { return wrapped_ && wrapped_->isOpened(); }

 protected:
  uint32_t sourceRate();
  // Source frames per frame delivered (total frames ÷ frame length); 0 when either is unknown.
  double framesPerFrame();

  std::unique_ptr<IOvAudioConverter> wrapped_;
  uint64_t position_ = 0;  // in frames delivered
  bool looping_ = false;
  uint32_t bytesPerFrame_ = 0;
};

class OvNetworkSilentAudioConverter : public OvSilentAudioConverter, public IOvNetworkAudioConverter {
 public:
  // Wraps as the plain wrapper does; -3 (it stays wrapped) when it is no network converter.
  int open(std::unique_ptr<IOvAudioConverter> converter) override;
  // Moves the own position; the completion comes when the wrapped converter's seek has finished.
  bool seekToAsync(uint32_t ms, OvSeekCompletion completion) override;
};

class OvDSDSilentAudioConverter : public OvSilentAudioConverter, public IOvDSDAudioConverter {
 public:
  // -3, wrapping nothing, for a converter without the DSD extension; otherwise wraps it and
  // takes its DSD and quality modes.
  int open(std::unique_ptr<IOvAudioConverter> converter) override;
  // DSD samples ÷ 16 as DoP, else ÷ 8 ÷ (source rate ÷ 2822400); 0 when that ratio is 0.
  uint64_t getFrameLength() override;

  uint32_t getDoPRate() override;
  uint32_t getPCMRate() override;
  OvDSDMode getDSDMode() override { return mode_; }
  void setDSDMode(OvDSDMode mode) override { mode_ = mode; }
  OvDSDQualityMode getDSDQualityMode() override { return quality_; }
  void setDSDQualityMode(OvDSDQualityMode mode) override { quality_ = mode; }

 protected:
  IOvDSDAudioConverter* wrappedDSD() const { return dynamic_cast<IOvDSDAudioConverter*>(wrapped_.get()); }

  OvDSDMode mode_ = OvDSDModePCM;
  OvDSDQualityMode quality_ = OvDSDQualityModeNormal;
};

class OvDSDNetworkSilentAudioConverter : public OvDSDSilentAudioConverter, public IOvNetworkAudioConverter {
 public:
  // Wraps as the plain wrapper does (the modes stay as they are); -3 (it stays wrapped) when it
  // is no network converter.
  int open(std::unique_ptr<IOvAudioConverter> converter) override;
  bool seekToAsync(uint32_t ms, OvSeekCompletion completion) override;
};

// The wrapper for a converter, by what it offers (DSD and network, DSD, network, or neither),
// opened on it; null when the wrapper refuses it.
std::unique_ptr<IOvAudioConverter> OvWrapSilently(std::unique_ptr<IOvAudioConverter> converter);
