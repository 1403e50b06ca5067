/*
 * Keeps the account's three entries in the secret store as text. The setters all go through put,
 * where an empty optional removes the entry, and clear is just the three removals.
 */
#include "streaming/services/spotify/SpotifyTokenStore.h"

#include <charconv>
#include <cstdio>

std::optional<std::string> SpotifyTokenStore::accessToken() const { return secrets_.get(kAccessTokenKey); }
std::optional<std::string> SpotifyTokenStore::countryCode() const { return secrets_.get(kCountryCodeKey); }

std::optional<platform::Date> SpotifyTokenStore::expirationDate() const {
  const auto text = secrets_.get(kExpirationDateKey);
  if (!text || text->empty()) return std::nullopt;
  double seconds = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
  // The whole text must be a number: "1700000000x" parses only in part and so counts as no date.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return platform::Date{seconds};
}

void SpotifyTokenStore::put(const char* key, const std::optional<std::string>& value) {
  platform::Error error;
  const bool done = value ? secrets_.set(key, *value, &error) : secrets_.remove(key, &error);
  // The key's name only: the value is a secret.
  if (!done) std::fprintf(stderr, "streaming: could not update the stored %s: %s\n", key, error.description.c_str());
}

void SpotifyTokenStore::setAccessToken(const std::optional<std::string>& token) { put(kAccessTokenKey, token); }
void SpotifyTokenStore::setCountryCode(const std::optional<std::string>& code) { put(kCountryCodeKey, code); }

void SpotifyTokenStore::setExpirationDate(const std::optional<platform::Date>& date) {
  if (!date) return put(kExpirationDateKey, std::nullopt);
  char text[64];
  // to_chars writes the shortest text that from_chars reads back to the same double, whatever the
  // locale. If it failed, the empty text stored would read back as no date.
  const auto [end, error] = std::to_chars(text, text + sizeof text, date->secondsSince1970);
  put(kExpirationDateKey, std::string(text, error == std::errc() ? end : text));
}

void SpotifyTokenStore::clear() {
  setAccessToken(std::nullopt);
  setExpirationDate(std::nullopt);
  setCountryCode(std::nullopt);
}
