// The play controller's view of the engine's player: the operations and reports of
// `OvAudioPlayer` that the controller uses, behind a small interface so that the queue logic
// runs against a scripted player in tests. OvAudioPlayerEngine is the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/OvAudioEngineInterface.h"
#include "engine/graph/OvEqualizerSettings.h"
#include "engine/graph/OvShortSoundMixer.h"
#include "engine/graph/OvSurroundSettings.h"
#include "engine/pcm/OvAudioPlayerTypes.h"
#include "platform/Error.h"
#include "platform/Url.h"
#include "platform/Value.h"

// The engine player's reports, as `OvAudioPlayerDelegate` and
// `OvAudioPlayerOfflineRenderDelegate` give them (the player argument dropped: there is one).
class MusicPlayEngineDelegate {
 public:
  virtual ~MusicPlayEngineDelegate() = default;
  virtual void audioPlayerDidFinishPlaying() {}
  virtual void audioPlayerDidFinishPlayingASong() {}
  virtual void audioPlayerDidChangePlaying(bool playing) {}
  virtual void audioPlayerDidChangeSeekPosition(double seconds) {}
  virtual void audioPlayerWillChangeMusicURL(const platform::Url& url) {}
  virtual void audioPlayerDidChangedMusicURL(const platform::Url& url) {}
  virtual void audioPlayerDidUpdateAnalyzeData(const std::vector<float>& input, const std::vector<float>& output) {}
  virtual void audioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {}
  virtual void audioPlayerDidUpdateOutputSamplingrate(uint32_t rateHz) {}
  virtual void audioPlayerDidUpdateOutputMode(int outputMode) {}
  virtual void audioPlayerDecodeErrorDidOccur(const platform::Error& error) {}
  // The player's own open of the following network source, at a song's end, has completed.
  virtual void audioPlayerDidFinishAsyncOpen(bool ok) {}
  virtual void audioPlayerQueuePlayingErrorDidOccur(const platform::Error& error) {}
  // Offline rendering: called on the engine's offline render thread, not the main queue.
  virtual void audioPlayerPreparedOfflineDataFrames(uint32_t frames, OvAudioBufferList* dataList) {}
  virtual void audioPlayerDidStart() {}
  virtual void audioPlayerDidStop() {}
};

class MusicPlayEngine {
 public:
  virtual ~MusicPlayEngine() = default;

  virtual void setDelegate(MusicPlayEngineDelegate* delegate) = 0;
  // Offline-rendered blocks and their start and stop go to this delegate (null: nobody).
  virtual void setOfflineRenderDelegate(MusicPlayEngineDelegate* delegate) = 0;

  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual bool seekTo(double seconds) = 0;
  virtual double currentPosition() = 0;
  virtual double duration() = 0;
  virtual bool isPlaying() = 0;
  virtual void setLooping(bool looping) = 0;
  virtual bool looping() = 0;
  virtual bool startRewind() = 0;
  virtual bool stopRewind() = 0;
  virtual bool startForward() = 0;
  virtual bool stopForward() = 0;

  // An invalid URL clears the source.
  virtual bool setDataSource(const platform::Url& url, platform::Error* error) = 0;
  virtual bool setDataSourceAsync(const platform::Url& url, platform::Error* error,
                                  std::function<void(bool)> resultHandler) = 0;
  // Null: no following source (the list ends after the current one).
  virtual bool setNextDataSource(const platform::Url* url, platform::Error* error) = 0;
  virtual bool setDataSourceQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error* error) = 0;
  virtual bool goNextQueue() = 0;
  virtual bool goPrevQueue() = 0;
  virtual bool isAsyncLoading() = 0;
  virtual platform::Url dataSource() = 0;

  virtual uint32_t inputSamplingRate() = 0;
  virtual uint32_t inputBitCount() = 0;
  virtual uint32_t inputSamplingRatePCM() = 0;
  virtual uint32_t outputSamplingRate() = 0;
  virtual int currentOutputMode() = 0;
  virtual bool networkPlaying() = 0;
  virtual int audioFormatType() = 0;
  virtual bool DSDPlaying() = 0;
  virtual bool queuePlaying() = 0;
  virtual uint64_t queueIndex() = 0;
  virtual void setQueueShuffle(bool shuffle) = 0;
  virtual void setQueueRepeatMode(int mode) = 0;

  virtual void setFade(bool fade) = 0;
  virtual void setMasterVolume(float volume) = 0;
  // Short sounds mixed over the music, one after the other; false when this player cannot.
  virtual bool playShortSounds(OvShortSoundMixer::Chain sounds) { return false; }
  virtual void setSurroundEnabled(bool enabled) = 0;
  virtual void setSurroundSettings(const std::shared_ptr<OvSurroundSettings>& settings) = 0;
  virtual void setEqualizerEnabled(bool enabled) = 0;
  virtual void setEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) = 0;
  virtual void setUpSamplingMode(OvUpSamplingMode mode) = 0;
  virtual void setMaxSamplingrate(uint32_t rateHz) = 0;
  virtual void setDSDMode(OvDSDMode mode) = 0;
  virtual void setDSDQualityMode(OvDSDQualityMode mode) = 0;
  virtual void setAnalyze(bool analyze) = 0;
  virtual void setResumeInterrupted(bool resume) = 0;
  virtual bool resumeInterrupted() = 0;
  virtual void spotifyBecameActive() = 0;
  virtual void setOfflineRenderEnabled(bool enabled) = 0;
  virtual void setOverrideFormatWithSamplingRate(uint32_t rateHz) = 0;
  virtual void resetOverrideSamplingRate() = 0;
};
