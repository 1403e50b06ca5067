// Where the Apple Music access lives: the developer token and the music user token in the
// secret store, never in the preferences file; in the user defaults the developer token's
// expiry "devTokenExpirationTime" (seconds since 1970), the storefront "userStoreFrontID", and
// under "userToken" only a marker that a user token is stored, which every screen reads as
// "signed in to Apple Music". A user token without its marker (the marker was removed, as the
// launch does when access is withdrawn) counts as absent.
#pragma once

#include <optional>
#include <string>

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

class AppleMusicTokens {
 public:
  static constexpr const char* kDeveloperTokenKey = "developerToken";
  static constexpr const char* kDevTokenExpirationTimeKey = "devTokenExpirationTime";
  static constexpr const char* kUserTokenKey = "userToken";
  static constexpr const char* kUserTokenSecretKey = "appleMusicUserToken";
  static constexpr const char* kUserStoreFrontIDKey = "userStoreFrontID";
  // What the defaults hold under "userToken": a marker, not the token.
  static constexpr const char* kUserTokenMarker = "stored in the secret store";

  AppleMusicTokens(platform::SecretStore& secrets = platform::SecretStore::shared(),
                            platform::UserDefaults* defaults = nullptr)
      : secrets_(secrets), defaults_(defaults) {}

  std::optional<std::string> developerToken() const { return secrets_.get(kDeveloperTokenKey); }
  double devTokenExpirationTime() const { return defaults().doubleForKey(kDevTokenExpirationTimeKey, 0); }
  void setDeveloperToken(const std::string& token, double expirationTime);
  // Forgets a developer token the service refused, so the next request fetches one.
  void removeDeveloperToken();

  std::optional<std::string> userToken() const;
  void setUserToken(const std::string& token);
  void removeUserToken();

  std::optional<std::string> storefront() const;
  void setStorefront(const std::string& id);

 private:
  platform::UserDefaults& defaults() const { return defaults_ ? *defaults_ : platform::UserDefaults::standard(); }
  platform::SecretStore& secrets_;
  platform::UserDefaults* defaults_;
};
