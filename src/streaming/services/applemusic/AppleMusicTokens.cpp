/*
 * Keeps the token values in the secret store and their bookkeeping in the user defaults. A secret
 * store write or removal that fails is printed to stderr and not returned to the caller.
 * userToken() needs both the marker and a non-empty secret, so setUserToken and removeUserToken
 * have to handle the two together.
 */
#include "streaming/services/applemusic/AppleMusicTokens.h"

#include <cstdio>

namespace {

void reportSecretFailure(const char* key, bool done, const platform::Error& error) {
  // The key's name only: the value is a secret.
  if (!done) std::fprintf(stderr, "streaming: could not update the stored %s: %s\n", key, error.description.c_str());
}

}  // namespace

void AppleMusicTokens::setDeveloperToken(const std::string& token, double expirationTime) {
  platform::Error error;
  reportSecretFailure(kDeveloperTokenKey, secrets_.set(kDeveloperTokenKey, token, &error), error);
  defaults().setDouble(expirationTime, kDevTokenExpirationTimeKey);
  defaults().synchronize();
}

void AppleMusicTokens::removeDeveloperToken() {
  platform::Error error;
  reportSecretFailure(kDeveloperTokenKey, secrets_.remove(kDeveloperTokenKey, &error), error);
  defaults().removeObject(kDevTokenExpirationTimeKey);
  defaults().synchronize();
}

std::optional<std::string> AppleMusicTokens::userToken() const {
  if (defaults().objectForKey(kUserTokenKey).isNull()) return std::nullopt;
  auto token = secrets_.get(kUserTokenSecretKey);
  if (!token || token->empty()) return std::nullopt;
  return token;
}

void AppleMusicTokens::setUserToken(const std::string& token) {
  platform::Error error;
  const bool done = secrets_.set(kUserTokenSecretKey, token, &error);
  reportSecretFailure(kUserTokenSecretKey, done, error);
  // The marker follows only a stored secret, so a failed write adds no sign-in marker without a
  // token behind it.
  if (done) {
    defaults().setString(kUserTokenMarker, kUserTokenKey);
    defaults().synchronize();
  }
}

void AppleMusicTokens::removeUserToken() {
  platform::Error error;
  reportSecretFailure(kUserTokenSecretKey, secrets_.remove(kUserTokenSecretKey, &error), error);
  // Runs even when the secret could not be removed: without the marker userToken() answers none,
  // whatever the secret store still holds.
  defaults().removeObject(kUserTokenKey);
  defaults().synchronize();
}

std::optional<std::string> AppleMusicTokens::storefront() const {
  const std::string id = defaults().stringForKey(kUserStoreFrontIDKey);
  // An empty string counts as no storefront.
  if (id.empty()) return std::nullopt;
  return id;
}

void AppleMusicTokens::setStorefront(const std::string& id) {
  defaults().setString(id, kUserStoreFrontIDKey);
  defaults().synchronize();
}
