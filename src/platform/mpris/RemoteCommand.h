// The remote-control commands the desktop sends (media keys, panel applets, command-line tools),
// with the phone's remote-control event subtypes as their values, and the interface that receives
// them.
#pragma once

#include <cstdint>

namespace platform {

enum class RemoteCommand : int {
  Play = 100,
  Pause = 101,
  Stop = 102,
  TogglePlayPause = 103,
  NextTrack = 104,
  PreviousTrack = 105,
  BeginSeekingBackward = 106,
  EndSeekingBackward = 107,
  BeginSeekingForward = 108,
  EndSeekingForward = 109,
};

class RemoteCommandHandler {
 public:
  virtual ~RemoteCommandHandler() = default;
  // Both are called on the bus's own thread: hop to the thread that owns the player.
  virtual void remoteCommandReceived(RemoteCommand command) = 0;
  // A position was asked for (seconds from the start, never negative) in the item published
  // under `trackIdentifier` (NowPlayingInfo); by the time it is handled another may play.
  virtual void remoteSeekRequested(double seconds, uint64_t trackIdentifier) = 0;
};

}  // namespace platform
