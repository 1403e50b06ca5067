// The interface of an engine-like player that the player facade forwards to while it is current:
// the system music player of a streaming service, which plays queues of its own URLs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pcm/OvAudioPlayerTypes.h"
#include "platform/Error.h"
#include "platform/Url.h"

class OvAudioPlayerProtocol {
 public:
  virtual ~OvAudioPlayerProtocol() = default;
  virtual void close() = 0;
  virtual bool play() = 0;
  virtual bool stop() = 0;
  virtual bool pause() = 0;
  virtual double currentPosition() = 0;
  virtual double duration() = 0;
  virtual bool isPlaying() = 0;
  virtual void setLooping(bool looping) = 0;
  virtual bool looping() = 0;
  virtual bool seekTo(double seconds) = 0;
  virtual bool setDataSource(const platform::Url& url, platform::Error* error) = 0;
  virtual bool setNextDataSource(const platform::Url& url, platform::Error* error) = 0;
  virtual bool setPlayQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error* error) = 0;
  virtual bool goNextQueue() = 0;
  virtual bool goPrevQueue() = 0;
  virtual uint64_t queueIndex() = 0;
  virtual platform::Url dataSource() = 0;
  virtual platform::Url nextDataSource() = 0;
  virtual uint32_t inputSamplingRate() = 0;
  virtual uint32_t inputBitCount() = 0;
  virtual uint32_t inputChannels() = 0;
  virtual uint32_t inputSamplingRatePCM() = 0;
  virtual int currentOutputMode() = 0;
  virtual void setCallbacks(const OvAudioPlayerCallbacks* callbacks) = 0;
  virtual bool queueShuffle() = 0;
  virtual void setQueueShuffle(bool shuffle) = 0;
  virtual int queueRepeatMode() = 0;
  virtual void setQueueRepeatMode(int mode) = 0;
};
