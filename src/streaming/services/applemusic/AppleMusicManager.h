// Apple Music access on this desktop. No platform authority grants a music user token here,
// so the user pastes one and the sign-in checks it: the developer token from the token server,
// then the storefront through "/v1/me/storefront" with both tokens. Without a user token the
// service reports access restricted. The outcome goes to one completion on the main queue
// (none for success; the error's description is the text the sign-in screen shows); success
// also stores the storefront and posts "sessionUpdatedForAppleMusic". Sign-out removes the user
// token only, and posts the notification.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "streaming/services/applemusic/FetchResponse.h"

inline constexpr const char* AppleMusicManagerErrorDomain = "AppleMusicManagerErrorDomain";
enum AppleMusicManagerErrorCode : long {
  kAppleMusicAccessRestricted = 1,  // no user token was given
  kAppleMusicTokenServer = 2,       // no developer token
  kAppleMusicStorefront = 3,        // the storefront request failed (the user token was refused)
};

class AppleMusicManager {
 public:
  using Completion = std::function<void(const std::optional<platform::Error>& error)>;

  static AppleMusicManager& sharedManager();
  // Tests give their own request options (addresses, worker, token stores, clock).
  explicit AppleMusicManager(FetchResponse::Options options = {});

  bool isSignedIn() const { return options_.tokens.userToken().has_value(); }
  // The settings keys of the addresses this manager lacks (those its options do not give and
  // the settings leave unset); empty when it can reach the service.
  std::vector<std::string> missingSettings() const;
  void loginAppleMusic(const std::string& userToken, Completion completion);
  void logoutAppleMusic();

 private:
  void getUserStorefrontID(Completion completion);

  FetchResponse::Options options_;
};
