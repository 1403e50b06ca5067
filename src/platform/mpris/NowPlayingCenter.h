// Where a player publishes what plays now and whether it plays: the stand-in for the phone's
// now-playing information centre. The MPRIS service implements it; tests record what arrives.
// Header only, so that publishers need not link the bus library.
#pragma once

#include <optional>

#include "platform/mpris/NowPlayingInfo.h"

namespace platform {

class NowPlayingCenter {
 public:
  enum class PlaybackStatus { Stopped, Playing, Paused };

  virtual ~NowPlayingCenter() = default;
  // None clears what is shown (and stops).
  virtual void setNowPlayingInfo(std::optional<NowPlayingInfo> info) = 0;
  virtual void setPlaybackStatus(PlaybackStatus status) = 0;
  // The position jumped to the published elapsed time (a seek).
  virtual void seeked() = 0;
};

}  // namespace platform
