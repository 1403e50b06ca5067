/*
 * Parses reply bodies into platform values, within limits of size and depth, and gives the page
 * readers lookups that yield null or none instead of failing. Error replies, transport failures
 * and replies past a size limit all become errors of one domain, so callers tell them apart by
 * code alone. The two service error readers take an already parsed reply and return none when it
 * reports no error. Image addresses are checked here before they reach an item or a record.
 */
#include "streaming/services/web/StreamingReply.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/BoundedJsonBuilder.h"
#include "platform/LocalizedString.h"
#include "platform/Url.h"
#include "platform/net/HttpWorker.h"

namespace StreamingReply {
namespace {

// Deep replies are refused rather than recursed into without limit.
constexpr int kMaxDepth = 64;

// The reply's value, built straight from the parser's events (no parsed JSON beside it). Numbers
// beyond int64 become reals.
struct ValueTree {
  using Value = platform::Value;
  static Value null() { return Value(); }
  static Value boolean(bool value) { return Value(value); }
  static Value integer(int64_t value) { return Value(value); }
  // The parser reports non-negative integers as unsigned. INT64_MAX itself stays an integer; one
  // more becomes a real and may lose its last digits.
  static Value whole(uint64_t value) {
    if (value <= uint64_t(INT64_MAX)) return Value(int64_t(value));
    return Value(double(value));
  }
  static Value real(double value) { return Value(value); }
  static Value string(std::string&& value) { return Value(std::move(value)); }
  static Value object() { return Value(platform::Dictionary{}); }
  static Value array() { return Value(platform::Array{}); }
  static bool isArray(const Value& value) { return value.isArray(); }
  // Returns the stored element, not the argument, so that a nested object or array can be filled
  // in place.
  static Value& append(Value& array, Value&& value) {
    platform::Array& elements = array.mutableArray();
    elements.push_back(std::move(value));
    return elements.back();
  }
  // A new key starts with a default value; a repeated key gives the slot it already has, so an
  // object never holds two entries for one name.
  static Value& member(Value& object, const std::string& key) { return object.mutableDictionary()[key]; }
};

platform::Error streamingError(long code, std::string description) {
  return platform::Error{OvStreamingErrorDomain, code, std::move(description), {}};
}

// "401" and 401 alike.
std::string statusText(const platform::Value& status) {
  if (status.isString()) return status.stringValue();
  if (status.isInteger()) return std::to_string(status.toInt());
  // A real past int64 (or no number) names no status.
  const double real = status.isReal() ? status.toDouble() : 0;
  // The bounds lie just inside int64, which keeps the cast defined, and NaN fails both
  // comparisons. 401.0 gives "401".
  if (status.isReal() && real > -9.2e18 && real < 9.2e18) return std::to_string(int64_t(real));
  return {};
}

// One null for the whole program, so member can return a reference even for an absent key.
const platform::Value& nullValue() {
  static const platform::Value null;
  return null;
}

}  // namespace

// Malformed JSON and a reply past the limits both give none; tooLarge, which may be null, tells
// the size case apart.
std::optional<platform::Value> parseJson(std::string_view body, bool* tooLarge) {
  platform::BoundedJson::Builder<ValueTree> builder(kMaxParsedBytes, kMaxDepth);
  const bool parsed = nlohmann::json::sax_parse(body, &builder);
  // Written before the result is tested, so the caller's flag is set on success and failure alike.
  if (tooLarge) *tooLarge = builder.tooLarge();
  if (!parsed) return std::nullopt;
  return builder.take();
}

// The reference points into the dictionary and lasts no longer than it. Since a value that is no
// dictionary also gives null, calls can be nested, as in member(member(reply, "error"), "status").
const platform::Value& member(const platform::Value& dictionary, const char* key) {
  if (!dictionary.isDictionary()) return nullValue();
  const auto& entries = dictionary.dictionaryValue();
  auto it = entries.find(key);
  return it == entries.end() ? nullValue() : it->second;
}

// A number gives none, but an empty string counts as present.
std::optional<std::string> text(const platform::Value& dictionary, const char* key) {
  const auto& value = member(dictionary, key);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

// The mere presence of "error" makes the reply a failure, whatever its shape: for {"error": "x"}
// the status lookup gives null, statusText an empty string, and the general service error results.
// A reply that is just a string is taken as the message itself.
std::optional<platform::Error> spotifyError(const platform::Value& reply) {
  if (reply.isString()) return streamingError(kStreamingErrorMessage, reply.stringValue());
  if (!reply.isDictionary() || !reply.dictionaryValue().count("error")) return std::nullopt;
  const std::string status = statusText(member(member(reply, "error"), "status"));
  // Has a code of its own so that callers can tell an expired token from other failures.
  if (status == "401") return streamingError(kStreamingErrorTokenExpired, platform::localizedString("IDS_TOKEN_EXPIERED"));
  if (status == "400" || status == "429")
    return streamingError(kStreamingErrorServer, platform::localizedString("IDS_SERVER_ERROR"));
  return streamingError(kStreamingErrorService, platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
}

// As with Spotify, the key alone decides: an empty "errors" array is still a failure, with the
// general message.
std::optional<platform::Error> appleMusicError(const platform::Value& reply, bool accept50001) {
  if (reply.isString()) return streamingError(kStreamingErrorMessage, reply.stringValue());
  if (!reply.isDictionary() || !reply.dictionaryValue().count("errors")) return std::nullopt;
  const auto& errors = member(reply, "errors");
  if (errors.isArray() && !errors.arrayValue().empty()) {
    const auto& first = errors.arrayValue().front();
    const auto code = text(first, "code");
    const auto title = text(first, "title");
    // The service's own title is shown for these codes only. Both fields must be strings, so a
    // numeric 40403 gets the general message.
    if (code && title && (*code == "40403" || (accept50001 && *code == "50001")))
      return streamingError(kStreamingErrorService, *title);
  }
  return streamingError(kStreamingErrorService, platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
}

platform::Error tooLargeError() {
  return streamingError(kStreamingErrorTooLarge, platform::localizedString("IDS_SERVER_ERROR"));
}

platform::Error transportError(const platform::Error& cause) {
  // A body cut off during the transfer ends as the same error that tooLargeError gives for other
  // replies past a limit.
  if (cause.domain == platform::kHttpErrorDomain && cause.code == platform::kHttpErrorDataLengthExceedsMaximum)
    return tooLargeError();
  platform::Error error = streamingError(
      kStreamingErrorTransport,
      platform::refusedOptionMessage(cause).value_or(platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM")));
  // Domain and code have been replaced by now, so the worker's code is kept here for callers that
  // need the cause.
  error.userInfo["httpErrorCode"] = platform::Value(int64_t(cause.code));
  return error;
}

// Reads the offset out of a "next" address: "/v1/me/library/songs?limit=25&offset=50" gives 50.
std::optional<uint64_t> nextOffset(const platform::Value& next) {
  if (!next.isString()) return std::nullopt;
  const std::string& address = next.stringValue();
  const size_t question = address.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::string_view query = std::string_view(address).substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Matches only at the start of a parameter, so "xoffset=5" is passed over.
    if (pair.rfind("offset=", 0) == 0) {
      const std::string_view digits = pair.substr(7);
      uint64_t offset = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
      // Empty, overflowing or partly numeric digits such as "50x" give none, and later parameters
      // are not tried.
      if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      return offset;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The address must be non-empty text, parse as a URL and be one the HTTP worker allows. It is
// returned exactly as received.
std::optional<std::string> safeImageUrl(const platform::Value& url) {
  if (!url.isString() || url.stringValue().empty()) return std::nullopt;
  if (!platform::Url::parse(url.stringValue()).isValid()) return std::nullopt;
  if (!platform::HttpWorker::isAllowedWebUrl(url.stringValue())) return std::nullopt;
  return url.stringValue();
}

std::optional<std::string> appleMusicArtworkUrl(const platform::Value& artwork, int pixels) {
  auto url = text(artwork, "url");
  if (!url) return std::nullopt;
  const std::string size = std::to_string(pixels);
  for (const char* placeholder : {"{w}", "{h}"}) {
    // The search resumes behind the inserted digits. At 1200 pixels, "{w}x{h}bb.jpg" becomes
    // "1200x1200bb.jpg"; the 3 below is the length of either placeholder.
    for (size_t at = url->find(placeholder); at != std::string::npos; at = url->find(placeholder, at + size.size()))
      url->replace(at, 3, size);
  }
  // Checked after the replacement, so the test sees the final address and not one with braces in
  // it.
  return safeImageUrl(platform::Value(*url));
}

}  // namespace StreamingReply
