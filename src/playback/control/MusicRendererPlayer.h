// The play controller's view of the network-renderer player (`DLNAAudioPlayer`): the
// operations and reports it uses, behind a small interface. The reports carry the names of
// `DLNAAudioPlayerDelegate` without the player argument.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "platform/Value.h"

class BaseMediaItem;

class MusicRendererPlayerDelegate {
 public:
  virtual ~MusicRendererPlayerDelegate() = default;
  virtual void dlnaAudioPlayerDidFinishPlaying() {}
  virtual void dlnaAudioPlayerDidFinishPlayingASong() {}
  virtual void dlnaAudioPlayerDidChangePlaying(bool playing) {}
  virtual void dlnaAudioPlayerDidChangeSeekPosition(double seconds) {}
  virtual void dlnaAudioPlayerWillChangeMusicURL(const platform::Url& url) {}
  virtual void dlnaAudioPlayerDidChangedMusicURL(const platform::Url& url) {}
  virtual void dlnaAudioPlayerDidUpdateAnalyzeData(const std::vector<float>& input, const std::vector<float>& output) {}
  virtual void dlnaAudioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {}
  virtual std::shared_ptr<BaseMediaItem> nextPlayMediaItemForDLNAAudioPlayer() { return nullptr; }
  virtual void dlnaAudioPlayerDidChangeProccessing(bool processing) {}
  // Null: an error without details.
  virtual void dlnaAudioPlayerDidOccurError(const platform::Error* error) {}
  virtual void dlnaAudioPlayerDidReceiveVolume(uint64_t volume) {}
  virtual void dlnaAudioPlayerDidChangeLoading(bool loading) {}
  // NO vetoes the start.
  virtual bool dlnaAudioPlayerDidLoadDataSource() { return true; }
};

class MusicRendererPlayer {
 public:
  // The answer to a stop, after the renderer answered (error or none).
  using StopCompletion = std::function<void(const platform::Error*)>;

  virtual ~MusicRendererPlayer() = default;
  virtual void setDelegate(MusicRendererPlayerDelegate* delegate) = 0;

  virtual bool setDataSource(std::shared_ptr<BaseMediaItem> item) = 0;
  virtual std::shared_ptr<BaseMediaItem> dataSource() = 0;
  virtual void setUdn(const std::optional<std::string>& udn) = 0;
  virtual bool play() = 0;
  virtual bool pause() = 0;
  // Accepted (YES) only when a renderer device was found; the completion then runs later.
  virtual bool stop(StopCompletion completion) = 0;
  virtual bool seekTo(double seconds) = 0;
  virtual bool setVolume(uint64_t volume) = 0;
  virtual bool volume() = 0;
  virtual uint64_t maxVolume() = 0;
  virtual bool canSeek() = 0;
  virtual bool canChangeVolume() = 0;

  virtual bool isPlaying() = 0;
  virtual bool isProccessing() = 0;
  virtual bool isLooping() = 0;
  virtual void setLooping(bool looping) = 0;
  virtual double currentPosition() = 0;
  virtual double duration() = 0;
  virtual int audioFormatType() = 0;
  virtual uint32_t inputSamplingRate() = 0;
  virtual uint32_t inputSamplingRatePCM() = 0;
  virtual uint32_t inputBitCount() = 0;
  virtual bool isDSDPlaying() = 0;
  virtual int currentOutputMode() = 0;
  virtual bool resumeInterrupted() = 0;
  virtual void setResumeInterrupted(bool resume) = 0;
  virtual void spotifyBecameActive() = 0;
};

// A renderer player with no renderer behind it: it keeps what it is given and refuses to
// play. Tests and the window checks give it to the controller so that nothing reaches the
// network; the program's controller drives DLNARendererPlayer.
class DetachedRendererPlayer : public MusicRendererPlayer {
 public:
  void setDelegate(MusicRendererPlayerDelegate*) override {}
  bool setDataSource(std::shared_ptr<BaseMediaItem> item) override {
    item_ = std::move(item);
    return false;
  }
  std::shared_ptr<BaseMediaItem> dataSource() override { return item_; }
  void setUdn(const std::optional<std::string>&) override {}
  bool play() override { return false; }
  bool pause() override { return false; }
  bool stop(StopCompletion) override { return false; }
  bool seekTo(double) override { return false; }
  bool setVolume(uint64_t) override { return false; }
  bool volume() override { return false; }
  uint64_t maxVolume() override { return 0; }
  bool canSeek() override { return false; }
  bool canChangeVolume() override { return false; }
  bool isPlaying() override { return false; }
  bool isProccessing() override { return false; }
  bool isLooping() override { return looping_; }
  void setLooping(bool looping) override { looping_ = looping; }
  double currentPosition() override { return 0; }
  double duration() override { return 0; }
  int audioFormatType() override { return 0; }
  uint32_t inputSamplingRate() override { return 0; }
  uint32_t inputSamplingRatePCM() override { return 0; }
  uint32_t inputBitCount() override { return 0; }
  bool isDSDPlaying() override { return false; }
  int currentOutputMode() override { return 0; }
  bool resumeInterrupted() override { return resume_; }
  void setResumeInterrupted(bool resume) override { resume_ = resume; }
  void spotifyBecameActive() override {}

 private:
  std::shared_ptr<BaseMediaItem> item_;
  bool looping_ = false;
  bool resume_ = true;
};
