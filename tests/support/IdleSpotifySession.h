// A Spotify session nobody completes: an account built on it signs in through the token kept in
// its store, as the Web API fakes expect. A stand-in for the session interface, not a peer: it
// frames and parses nothing, so it lives with the test support rather than the fakes.
#pragma once

#include <optional>

#include "streaming/services/spotify/SpotifySessionManager.h"

class IdleSpotifySession final : public SpotifySessionManager {
 public:
  void setDelegate(SpotifySessionManagerDelegate*) override {}
  void initiateSession(uint64_t) override {}
  void renewSession() override {}
  const std::optional<SpotifySession>& session() const override { return none; }
  void clearSession() override {}
  std::optional<SpotifySession> none;
};
