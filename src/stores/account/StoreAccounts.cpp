/*
 * Keeps store sign-ins in two places: the mail address goes through the preferences, while
 * passwords, sessions and the device token go through the secret store. Each change to a secret
 * also clears a value held in the preferences under the same key, so the preferences keep no
 * second copy.
 */
#include "stores/account/StoreAccounts.h"

#include "library/prefs/PreferenceManager.h"
#include "platform/SecretStore.h"

namespace StoreAccounts {
namespace {

PreferenceManager& preferences() { return PreferenceManager::sharedManager(); }

// Puts a null value over the key and synchronizes at once. A key that already reads null is left
// alone, which spares a needless write.
void dropPlainCopy(const char* key) {
  if (!preferences().prefObjectForKey(key).isNull()) {
    preferences().setPrefObject(platform::Value(), key);
    preferences().synchronize();
  }
}

}  // namespace

std::optional<std::string> mailAddress(const Keys& keys) {
  const platform::Value value = preferences().prefObjectForKey(keys.mailAddress);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

std::optional<std::string> password(const Keys& keys) { return platform::SecretStore::shared().get(keys.password); }

std::optional<std::string> session(const Keys& keys) { return platform::SecretStore::shared().get(keys.session); }

void signedIn(const Keys& keys, const std::string& mailAddress, const std::string& password, const std::string& session) {
  platform::SecretStore::shared().set(keys.session, session);
  platform::SecretStore::shared().set(keys.password, password);
  dropPlainCopy(keys.session);
  dropPlainCopy(keys.password);
  // This needs its own synchronize below, since dropPlainCopy synchronizes only when it found
  // something to clear.
  preferences().setPrefObject(platform::Value(mailAddress), keys.mailAddress);
  preferences().synchronize();
}

void signOut(const Keys& keys) {
  platform::SecretStore::shared().remove(keys.session);
  platform::SecretStore::shared().remove(keys.password);
  dropPlainCopy(keys.session);
  dropPlainCopy(keys.password);
}

std::optional<std::string> eOrvaloToken() {
  auto token = platform::SecretStore::shared().get(kEOrvaloSessionKey);
  // An empty stored token counts as none, so callers need to test only the optional.
  if (token && token->empty()) return std::nullopt;
  return token;
}

void setEOrvaloToken(const std::string& token) {
  platform::SecretStore::shared().set(kEOrvaloSessionKey, token);
  dropPlainCopy(kEOrvaloSessionKey);
}

void clearEOrvaloToken() {
  platform::SecretStore::shared().remove(kEOrvaloSessionKey);
  dropPlainCopy(kEOrvaloSessionKey);
}

}  // namespace StoreAccounts
