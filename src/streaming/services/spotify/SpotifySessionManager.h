// The account session of the Spotify service as the account manager drives it: start a
// session (the user signs in), renew it, and report each outcome to the delegate on the main
// queue. A session counts as expired when 300 seconds or less of its life are left, the margin
// at which the account manager stops handing its token out.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Error.h"
#include "streaming/services/spotify/SpotifyAuthorization.h"

class SpotifySessionManagerDelegate {
 public:
  virtual ~SpotifySessionManagerDelegate() = default;
  virtual void sessionManagerDidInitiate(const SpotifySession& session) = 0;
  virtual void sessionManagerDidRenew(const SpotifySession& session) = 0;
  virtual void sessionManagerDidFail(const platform::Error& error) = 0;
};

class SpotifySessionManager {
 public:
  static constexpr double kExpiryMarginSeconds = 300;

  virtual ~SpotifySessionManager() = default;
  // Not owned; called on the main queue.
  virtual void setDelegate(SpotifySessionManagerDelegate* delegate) = 0;
  virtual void initiateSession(uint64_t scopeMask) = 0;
  virtual void renewSession() = 0;
  virtual const std::optional<SpotifySession>& session() const = 0;
  virtual void clearSession() = 0;

  static bool isExpired(const SpotifySession& session, platform::Date now) {
    return session.expirationDate.secondsSince1970 - now.secondsSince1970 <= kExpiryMarginSeconds;
  }
};
