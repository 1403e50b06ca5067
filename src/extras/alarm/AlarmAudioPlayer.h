// What the alarm manager needs of its own player: open one song, loop it, start and stop it.
// The program's is an OvAudioPlayer of its own (its own engine, apart from the play
// controller's); tests give a fake.
#pragma once

#include <memory>

#include "platform/Error.h"
#include "platform/Url.h"

class OvAudioPlayer;

class AlarmAudioPlayer {
 public:
  virtual ~AlarmAudioPlayer() = default;
  virtual bool setDataSource(const platform::Url& url, platform::Error* error) = 0;
  virtual bool play() = 0;
  virtual bool stop() = 0;
  virtual bool isPlaying() = 0;
  // Seconds into what plays; the alarm watches it move to know that sound comes out.
  virtual double currentPosition() = 0;
  virtual void setLooping(bool looping) = 0;
  virtual void setAnalyze(bool analyze) = 0;

  // A new OvAudioPlayer on the current output device. It refuses a file URL whose file cannot
  // be read, which the engine itself would only find out when the alarm sounds.
  static std::unique_ptr<AlarmAudioPlayer> makeOvAudioPlayer();
  // The same over a given player (window checks route it to their capture device).
  static std::unique_ptr<AlarmAudioPlayer> wrap(std::unique_ptr<OvAudioPlayer> player);
};
