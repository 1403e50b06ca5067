// How replies of the two streaming Web APIs are read: the body as JSON, the rules that tell a
// result from an error the same way on every screen, the page offsets, and the artwork
// addresses a server hands out (kept only when they are safe to fetch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Value.h"

inline constexpr const char* OvStreamingErrorDomain = "OvStreamingErrorDomain";
enum OvStreamingErrorCode : long {
  kStreamingErrorTransport = 1,     // no answer (userInfo "httpErrorCode": the transport's code)
  kStreamingErrorNotSignedIn = 2,   // no usable token
  kStreamingErrorNotConfigured = 3, // the service's address is not set
  kStreamingErrorBadReply = 4,      // the body is not JSON
  kStreamingErrorMessage = 5,       // the reply is a JSON string: its text is the message
  kStreamingErrorTokenExpired = 6,  // Spotify "error" 401
  kStreamingErrorServer = 7,        // Spotify "error" 400 or 429 (userInfo "retryAfter" in seconds)
  kStreamingErrorService = 8,       // any other error object
  kStreamingErrorTooLarge = 9,      // the reply is larger than this program reads
  kStreamingErrorTokenRefused = 10, // Apple Music refused a token (status 401 or 403)
};

namespace StreamingReply {

// What a reply may cost parsed (see platform::BoundedJson::kBytesPerNode): a Web API page of fifty
// items, each with its markets, costs a few megabytes; the same text made of small members
// would cost tens of times its length.
inline constexpr size_t kMaxParsedBytes = size_t(32) << 20;

// The JSON body as a value; none when it is not JSON, nested deeper than 64 levels or larger
// parsed than kMaxParsedBytes (*tooLarge then set: it is refused as soon as it passes the bound,
// and nothing more of it is built). Numbers beyond int64 become reals.
std::optional<platform::Value> parseJson(std::string_view body, bool* tooLarge = nullptr);

// The error a Spotify reply stands for, none for a result: a string reply is its own message;
// "error"."status" 401 gives "IDS_TOKEN_EXPIERED", 400 and 429 "IDS_SERVER_ERROR", any other
// "IDS_LBL_NETWORK_ERROR_RECONFIRM" (descriptions are the localised texts).
std::optional<platform::Error> spotifyError(const platform::Value& reply);
// The error an Apple Music reply stands for: a string reply is its own message; with "errors",
// the first error's "title" when its "code" is "40403" (or "50001" when accepted), else
// "IDS_LBL_NETWORK_ERROR_RECONFIRM".
std::optional<platform::Error> appleMusicError(const platform::Value& reply, bool accept50001 = false);
// What a screen shows when no answer came: tooLargeError() for a reply past the body's bound,
// the option and the libcurl version for a request libcurl could not make.
platform::Error transportError(const platform::Error& cause);
// What a screen shows for a reply too large to read (body or parsed value).
platform::Error tooLargeError();

// The offset of the page a "next" address names: its "offset" query value; none without one
// (no next page, or an address that names no offset).
std::optional<uint64_t> nextOffset(const platform::Value& next);

// An artwork address as given when it may be fetched (https, or http to this machine's own
// test peers); none otherwise, so a reply cannot make the program read local files.
std::optional<std::string> safeImageUrl(const platform::Value& url);
// An Apple Music artwork template with every "{w}" and "{h}" replaced by the size in pixels.
std::optional<std::string> appleMusicArtworkUrl(const platform::Value& artwork, int pixels);

// Helpers of the readers: the member's string, or none.
std::optional<std::string> text(const platform::Value& dictionary, const char* key);
// The member of a dictionary, or a null value.
const platform::Value& member(const platform::Value& dictionary, const char* key);

}  // namespace StreamingReply
