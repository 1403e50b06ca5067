// The signed-in Spotify account's token, its expiry and the account's country, kept in the
// secret store under the names the preferences once used ("accessToken", "expiredKey",
// "countryCode"), never in the preferences file and never logged.
#pragma once

#include <optional>
#include <string>

#include "platform/SecretStore.h"
#include "platform/Value.h"

class SpotifyTokenStore {
 public:
  static constexpr const char* kAccessTokenKey = "accessToken";
  static constexpr const char* kExpirationDateKey = "expiredKey";
  static constexpr const char* kCountryCodeKey = "countryCode";

  explicit SpotifyTokenStore(platform::SecretStore& secrets = platform::SecretStore::shared()) : secrets_(secrets) {}

  std::optional<std::string> accessToken() const;
  std::optional<platform::Date> expirationDate() const;
  std::optional<std::string> countryCode() const;
  // None removes the entry.
  void setAccessToken(const std::optional<std::string>& token);
  void setExpirationDate(const std::optional<platform::Date>& date);
  void setCountryCode(const std::optional<std::string>& code);
  void clear();

 private:
  void put(const char* key, const std::optional<std::string>& value);
  platform::SecretStore& secrets_;
};
