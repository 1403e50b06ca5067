// The silent local player that the renderer player keeps in step with the renderer: what the
// renderer player asks of an OvAudioPlayer in silent mode, as a small interface, so that the
// renderer chains can be driven against a scripted player too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "platform/Value.h"

class OvAudioPlayer;

class DLNASoundlessPlayerDelegate {
 public:
  virtual ~DLNASoundlessPlayerDelegate() = default;
  virtual void soundlessPlayerDidFinishPlaying() {}
  virtual void soundlessPlayerDidFinishPlayingASong() {}
  virtual void soundlessPlayerDidChangeSeekPosition(double seconds) {}
  virtual void soundlessPlayerDidUpdateAnalyzeData(const std::vector<float>& input,
                                                   const std::vector<float>& output) {}
  virtual void soundlessPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {}
};

class DLNASoundlessPlayer {
 public:
  virtual ~DLNASoundlessPlayer() = default;
  virtual void setDelegate(DLNASoundlessPlayerDelegate* delegate) = 0;

  // None clears the source.
  virtual bool setDataSource(const platform::Url* url, platform::Error* error) = 0;
  // Accepted or not at once; `resultHandler` later gets whether the source opened.
  virtual bool setDataSourceAsync(const platform::Url& url, platform::Error* error,
                                  std::function<void(bool)> resultHandler) = 0;
  virtual bool seekTo(double seconds) = 0;
  virtual bool seekToAsync(double seconds, std::function<void(bool)> completedHandler) = 0;
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual bool isPlaying() = 0;
  virtual double duration() = 0;

  virtual int audioFormatType() = 0;
  virtual uint32_t inputSamplingRate() = 0;
  virtual uint32_t inputSamplingRatePCM() = 0;
  virtual uint32_t inputBitCount() = 0;
  virtual bool DSDPlaying() = 0;
  virtual int currentOutputMode() = 0;
  virtual bool resumeInterrupted() = 0;
  virtual void setResumeInterrupted(bool resume) = 0;
  virtual void spotifyBecameActive() = 0;

  // An OvAudioPlayer put into silent mode, reporting to the delegate.
  static std::unique_ptr<DLNASoundlessPlayer> silentAudioPlayer();
};
