// The service's desktop app as the remote manager's app link, over the MPRIS D-Bus interface
// (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player, version 2.2) on the session bus.
// The app is "connected" while its bus name has an owner; it "opens" when that name is owned or
// the bus can start it. A track of a context is played by opening the context and skipping to
// the track, each step waiting for the app to report its track change. Commands and property
// reads run on a queue of their own, so a stalled app never holds the main thread; their results
// come back on the main queue.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "streaming/services/remote/SpotifyAppRemote.h"

class SpotifyDesktopAppRemote final : public SpotifyAppRemote {
 public:
  // How long the app is given to carry out an open or a skip before playing goes on without it.
  static constexpr std::chrono::milliseconds kTrackChangeWait{5000};

  // `busName` is the app's MPRIS name (the configured one when empty).
  explicit SpotifyDesktopAppRemote(std::string busName = {},
                                   std::chrono::milliseconds trackChangeWait = kTrackChangeWait);
  ~SpotifyDesktopAppRemote() override;

  void setDelegate(SpotifyAppRemoteDelegate* delegate) override;
  bool isConnected() const override;
  void setAccessToken(const std::string& token) override;
  std::optional<std::string> accessToken() const override;
  bool authorizeAndPlayURI(const std::string& uri) override;
  void connect() override;
  void disconnect() override;
  bool isAppInstalled() override;

  void playContentItem(const std::string& contextUri, int64_t index, const std::string& trackUri,
                       Completion completion) override;
  void resume(Completion completion) override;
  void pause(Completion completion) override;
  void seekToPosition(int64_t positionMs, Completion completion) override;
  void skipToNext(Completion completion) override;
  void skipToPrevious(Completion completion) override;
  void setShuffle(bool shuffle, Completion completion) override;
  void setRepeatMode(uint32_t mode, Completion completion) override;
  void getPlayerState(StateHandler handler) override;
  void subscribeToPlayerState(Completion completion) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
