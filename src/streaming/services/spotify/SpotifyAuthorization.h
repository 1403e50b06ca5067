// The desktop sign-in of the Spotify account: OAuth 2.0 authorization code grant (RFC 6749
// section 4.1) with PKCE (RFC 7636, S256) for a native program (RFC 8252): the system browser
// opens the accounts service's "/authorize" page, the service redirects to a one-shot listener
// on http://127.0.0.1:PORT/callback, and the code is exchanged at "/api/token" for an access
// token, its lifetime and a refresh token. These are the pure pieces: the verifier and its
// challenge, the addresses and forms, and the readers of the redirect and the token reply.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

struct SpotifySession {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  platform::Date expirationDate;
};

namespace SpotifyAuthorization {

// The scope set the sign-in asks for, as the account's bit mask of the services' scope names.
inline constexpr uint64_t kScopeMask = 27741;  // 0x6C5D
// Our table of the mask's bits (0, 2, 3, 4, 6, 10, 11, 13, 14) to the Web API's scope names.
std::vector<std::string> scopeNames(uint64_t mask);

inline constexpr const char* kCallbackPath = "/callback";

// 43 characters of the unreserved set from 32 random bytes (RFC 7636 section 4.1).
std::string makeCodeVerifier();
// BASE64URL(SHA256(verifier)) without padding.
std::string codeChallenge(std::string_view verifier);
// 22 characters of base64url from 16 random bytes.
std::string makeState();

std::string authorizeUrl(const std::string& accountsBase, const std::string& clientId, const std::string& redirectUri,
                         const std::string& challenge, const std::string& state, uint64_t scopeMask);
// Form bodies of "/api/token", each value percent-encoded.
std::string codeExchangeForm(const std::string& code, const std::string& redirectUri, const std::string& clientId,
                             const std::string& verifier);
std::string refreshForm(const std::string& refreshToken, const std::string& clientId);

// The head of the browser's request to the listener: the decoded path and query items of a
// "GET target HTTP/1.x" line; none for anything else.
struct RedirectRequest {
  std::string path;
  std::map<std::string, std::string> query;
};
std::optional<RedirectRequest> parseRedirectRequest(std::string_view head);

// A token reply: "access_token" (text), "expires_in" (positive seconds) and optionally
// "refresh_token"; none when the reply is not one. `now` dates the expiry.
std::optional<SpotifySession> parseTokenReply(std::string_view body, platform::Date now);

}  // namespace SpotifyAuthorization
