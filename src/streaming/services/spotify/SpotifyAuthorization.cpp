/*
 * Makes the random values, addresses and form bodies of the sign-in and reads the two answers that
 * come back, keeping no state between calls. A sign-in makes a verifier and a state, sends the
 * verifier's challenge and the state through authorizeUrl, reads the code from the redirect, and
 * sends that code with the same verifier in codeExchangeForm. The caller must therefore hold the
 * verifier and state until the redirect arrives, and must itself compare the path and state, which
 * parseRedirectRequest only reads. Both the exchange and a later refresh are answered by a reply
 * for parseTokenReply.
 */
#include "streaming/services/spotify/SpotifyAuthorization.h"

#include <sys/random.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/Crypto.h"
#include "platform/Url.h"
#include "streaming/services/web/StreamingReply.h"

namespace SpotifyAuthorization {
namespace {

// The account's scope bits, in our order; unlisted bits ask for nothing.
constexpr std::array<std::pair<int, const char*>, 9> kScopeBits{{
    {0, "user-read-private"},
    {2, "user-read-email"},
    {3, "user-library-read"},
    {4, "playlist-read-private"},
    {6, "user-follow-read"},
    {10, "streaming"},
    {11, "app-remote-control"},
    {13, "user-read-playback-state"},
    {14, "user-modify-playback-state"},
}};

// Collects bytes in `buffer` and emits six bits at a time from the top. Fewer than six bits wait
// when a byte arrives, so older bits shifted out of the 32 are already written. The single byte
// 0xFF gives "_" (63), then "w" (48) from the two bits left.
std::string base64Url(const uint8_t* bytes, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < size; ++i) {
    buffer = (buffer << 8) | bytes[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  // Two or four bits remain unless the size is a multiple of three; zeros fill them up to six on
  // the right.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return out;
}

std::string randomBase64Url(size_t bytes) {
  std::vector<uint8_t> random(bytes);
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, so each round continues behind those already
  // filled.
  while (filled < bytes) {
    const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
    // Without randomness there is no safe sign-in; never fall back to a guessable value.
    if (got < 0) {
      // A signal interrupted the call before it delivered anything; asking again is enough.
      if (errno == EINTR) continue;
      throw std::runtime_error("no system randomness");
    }
    filled += size_t(got);
  }
  return base64Url(random.data(), random.size());
}

std::string component(std::string_view text) { return platform::percentEncode(text, ""); }

}  // namespace

// The names follow the table's order. A mask of 5 has bits 0 and 2 and gives "user-read-private"
// and "user-read-email"; kScopeMask sets all nine listed bits.
std::vector<std::string> scopeNames(uint64_t mask) {
  std::vector<std::string> names;
  for (const auto& [bit, name] : kScopeBits)
    if (mask & (uint64_t(1) << bit)) names.emplace_back(name);
  return names;
}

// 32 bytes are 256 bits: 42 full groups of six and four bits over, hence 43 characters.
std::string makeCodeVerifier() { return randomBase64Url(32); }
std::string makeState() { return randomBase64Url(16); }

std::string codeChallenge(std::string_view verifier) {
  // The hash covers the verifier's characters, not the random bytes behind them, because the
  // service repeats it on the text sent as code_verifier.
  const auto digest = platform::Crypto::sha256(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(verifier.data()), verifier.size()));
  return base64Url(digest.data(), digest.size());
}

std::string authorizeUrl(const std::string& accountsBase, const std::string& clientId, const std::string& redirectUri,
                         const std::string& challenge, const std::string& state, uint64_t scopeMask) {
  std::string scopes;
  // Joined with spaces first and encoded once below, so the list stays a single parameter value.
  for (const auto& name : scopeNames(scopeMask)) scopes += (scopes.empty() ? "" : " ") + name;
  return accountsBase + "/authorize?client_id=" + component(clientId) + "&response_type=code&redirect_uri=" +
         component(redirectUri) + "&code_challenge_method=S256&code_challenge=" + component(challenge) +
         "&state=" + component(state) + "&scope=" + component(scopes);
}

// `redirectUri` must equal the one given to authorizeUrl, and `verifier` must be the one whose
// challenge went there, or the service refuses the code.
std::string codeExchangeForm(const std::string& code, const std::string& redirectUri, const std::string& clientId,
                             const std::string& verifier) {
  return "grant_type=authorization_code&code=" + component(code) + "&redirect_uri=" + component(redirectUri) +
         "&client_id=" + component(clientId) + "&code_verifier=" + component(verifier);
}

std::string refreshForm(const std::string& refreshToken, const std::string& clientId) {
  return "grant_type=refresh_token&refresh_token=" + component(refreshToken) + "&client_id=" + component(clientId);
}

std::optional<RedirectRequest> parseRedirectRequest(std::string_view head) {
  const size_t lineEnd = head.find("\r\n");
  // Without a line break lineEnd is npos and the whole head counts as the request line.
  const std::string_view line = head.substr(0, lineEnd);
  if (line.rfind("GET ", 0) != 0) return std::nullopt;
  const size_t targetEnd = line.find(' ', 4);
  // The npos test must come first: npos + 1 wraps to 0 and would check the start of the line
  // instead.
  if (targetEnd == std::string_view::npos || line.substr(targetEnd + 1).rfind("HTTP/1.", 0) != 0) return std::nullopt;
  const std::string_view target = line.substr(4, targetEnd - 4);
  if (target.empty() || target.front() != '/') return std::nullopt;
  RedirectRequest request;
  const size_t question = target.find('?');
  request.path = platform::percentDecode(target.substr(0, question));
  if (question == std::string_view::npos) return request;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string pair(query.substr(0, amp));
    // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc"
    // reads as "a b+c".
    for (char& c : pair)
      if (c == '+') c = ' ';
    // Split before decoding, so an encoded "=" or "&" stays inside its value. An item without "="
    // gets an empty value.
    const size_t equals = pair.find('=');
    std::string key = platform::percentDecode(std::string_view(pair).substr(0, equals));
    std::string value = equals == std::string::npos ? std::string() : platform::percentDecode(std::string_view(pair).substr(equals + 1));
    // A repeated key is suspicious; the first one counts.
    if (!key.empty()) request.query.emplace(std::move(key), std::move(value));
    // The last item has no "&" after it; npos + 1 would remove nothing and the loop would never
    // end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return request;
}

std::optional<SpotifySession> parseTokenReply(std::string_view body, platform::Date now) {
  const auto reply = StreamingReply::parseJson(body);
  if (!reply || !reply->isDictionary()) return std::nullopt;
  const auto token = StreamingReply::text(*reply, "access_token");
  const auto& expiresIn = StreamingReply::member(*reply, "expires_in");
  if (!token || token->empty() || !expiresIn.isNumber() || expiresIn.isBool()) return std::nullopt;
  const double seconds = expiresIn.toDouble();
  // Written as a negation so that NaN fails too. The upper bound, about 31 years, rejects absurd
  // lifetimes.
  if (!(seconds > 0) || seconds > 1e9) return std::nullopt;
  SpotifySession session;
  session.accessToken = *token;
  session.refreshToken = StreamingReply::text(*reply, "refresh_token");
  // An empty refresh token counts as none, so holders of a session need to test only for presence.
  if (session.refreshToken && session.refreshToken->empty()) session.refreshToken.reset();
  // The lifetime becomes a point in time: 3600 seconds received at 1000 expire at 4600, and the
  // account stops using the stored token at 4300.
  session.expirationDate = platform::Date{now.secondsSince1970 + seconds};
  return session;
}

}  // namespace SpotifyAuthorization
