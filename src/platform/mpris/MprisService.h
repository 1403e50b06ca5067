// The desktop's now-playing display and remote control: an MPRIS2 media player on the session
// bus (bus name kBusName, object kObjectPath, the root interface org.mpris.MediaPlayer2 and the
// player interface org.mpris.MediaPlayer2.Player), served by sdbus-c++ on a thread of its own.
//
// What plays is published with setNowPlayingInfo() and setPlaybackStatus(); each change of a
// property is announced with PropertiesChanged, except Position, which the desktop reads when it
// wants it (computed from the published elapsed time, moving while the status is Playing) and is
// told about through Seeked after a seek. Metadata carries the xesam/mpris keys of the published
// texts and numbers, the length in microseconds and, for artwork, a file:// URL of a JPEG written
// to a private cache folder (only the current one is kept).
//
// The player's methods reach a RemoteCommandHandler on the bus thread: Play, Pause, Stop,
// PlayPause, Next and Previous as the remote commands of the same meaning; Seek and SetPosition
// as a seek to a position of the current item (Seek past the end acts as Next, and SetPosition
// for another track or outside the item is ignored, as MPRIS asks). Raise, Quit and OpenUri are
// accepted and do nothing (CanRaise, CanQuit false; no URI schemes).
//
// Should the bus go away, the service goes quiet (a line in the log) and serves again, with what
// was published meanwhile, once the bus is back.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/mpris/NowPlayingCenter.h"
#include "platform/mpris/NowPlayingInfo.h"
#include "platform/mpris/RemoteCommand.h"

namespace platform {

class MprisService : public NowPlayingCenter {
 public:
  static constexpr const char* kBusName = "org.mpris.MediaPlayer2.orvalo";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
  static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
  static constexpr const char* kTrackPathPrefix = "/org/orvalo/track/";
  static constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
  static constexpr const char* kErrorDomain = "MprisServiceErrorDomain";
  enum ErrorCode : long { kErrorNoBus = 1 };

  struct Options {
    // When the name is taken (a second instance) ".instance<pid>" is added, as MPRIS allows.
    std::string busName = kBusName;
    // Empty: $ORVALO_HOME/Caches/NowPlaying.
    std::filesystem::path artworkFolder;
    // The clock Position moves by.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    // How often it tries to connect again after its bus went away.
    std::chrono::milliseconds reconnectInterval{2000};
  };

  // Connects to the session bus and serves the player there; none (and the error) without a bus.
  // The handler must outlive the service.
  static std::unique_ptr<MprisService> create(RemoteCommandHandler* handler, Options options,
                                              Error* error = nullptr);
  ~MprisService() override;
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  // The bus name actually owned (or last owned, while the bus is away).
  std::string busName() const;

  // None clears the display (status Stopped, no metadata). Any thread.
  void setNowPlayingInfo(std::optional<NowPlayingInfo> info) override;
  void setPlaybackStatus(PlaybackStatus status) override;
  // Announces a jump of the position (to the published elapsed time) with Seeked.
  void seeked() override;

  // The pictures of earlier runs killed before they could remove them, in `folder` (the default
  // artwork folder when empty). Answers how many went.
  static size_t removeLeftoverArtwork(const std::filesystem::path& folder = {});

  // The position in microseconds the desktop reads now.
  int64_t positionMicroseconds() const;

 private:
  struct State;
  explicit MprisService(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
