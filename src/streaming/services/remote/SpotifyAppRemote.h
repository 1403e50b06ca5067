// The link to the service's own player app that the remote manager drives: open the app,
// connect to it, send it transport commands and read its player state. The program's link is
// the desktop app over MPRIS (SpotifyDesktopAppRemote); tests give their own.
// Every delegate call and completion arrives on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Error.h"

// The app's player state: the values the players read.
struct SpotifyPlayerState {
  std::string trackUri;  // "spotify:track:<id>", "" when nothing is loaded
  std::string trackName;
  int64_t durationMs = 0;
  std::string artistName;
  std::string albumName;
  std::string imageIdentifier;  // "spotify:image:<id>" or an artwork address
  bool isPaused = true;
  int64_t playbackPositionMs = 0;
  bool isShuffling = false;
  // 0 off, 1 repeat the track, 2 repeat the context.
  uint32_t repeatMode = 0;
};

class SpotifyAppRemoteDelegate {
 public:
  virtual ~SpotifyAppRemoteDelegate() = default;
  virtual void appRemoteDidEstablishConnection() = 0;
  virtual void appRemoteDidDisconnect() = 0;
  virtual void appRemoteDidFailConnectionAttempt() = 0;
  virtual void playerStateDidChange(const SpotifyPlayerState& state) = 0;
};

class SpotifyAppRemote {
 public:
  using Completion = std::function<void(const std::optional<platform::Error>& error)>;
  using StateHandler =
      std::function<void(const std::optional<SpotifyPlayerState>& state, const std::optional<platform::Error>& error)>;

  virtual ~SpotifyAppRemote() = default;
  // Not owned.
  virtual void setDelegate(SpotifyAppRemoteDelegate* delegate) = 0;
  virtual bool isConnected() const = 0;
  // The connection parameters' access token.
  virtual void setAccessToken(const std::string& token) = 0;
  virtual std::optional<std::string> accessToken() const = 0;
  // Opens the app with `uri` ("" opens it as it is); false when the app cannot be opened. A
  // connection attempt follows and ends in one of the connection events.
  virtual bool authorizeAndPlayURI(const std::string& uri) = 0;
  virtual void connect() = 0;
  virtual void disconnect() = 0;
  // Whether the app can be opened at all.
  virtual bool isAppInstalled() = 0;

  // Plays the content of `contextUri` from its track at `index` of the queue, which is
  // `trackUri` ("" when unknown). The queue may leave out tracks of the context that cannot
  // play, so a link that can tell the tracks apart goes by `trackUri`.
  virtual void playContentItem(const std::string& contextUri, int64_t index, const std::string& trackUri,
                               Completion completion) = 0;
  virtual void resume(Completion completion) = 0;
  virtual void pause(Completion completion) = 0;
  virtual void seekToPosition(int64_t positionMs, Completion completion) = 0;
  virtual void skipToNext(Completion completion) = 0;
  virtual void skipToPrevious(Completion completion) = 0;
  virtual void setShuffle(bool shuffle, Completion completion) = 0;
  virtual void setRepeatMode(uint32_t mode, Completion completion) = 0;
  virtual void getPlayerState(StateHandler handler) = 0;
  // State changes then reach the delegate's playerStateDidChange.
  virtual void subscribeToPlayerState(Completion completion) = 0;
};
