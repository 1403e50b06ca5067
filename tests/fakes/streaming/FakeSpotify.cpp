/*
 * Plays the sign-in service and the music API by routing requests on their path to three handlers.
 * The sign-in page stores a one-time code with its challenge and redirect, the token endpoint
 * trades that code, or a refresh token, for a new pair of tokens, and the API answers requests
 * that carry a known access token. Codes, tokens, grant counts, scripted answers and options are
 * shared with the test's own calls and guarded by one mutex. Catalogue data is not stored: ids and
 * names are computed from the item's index, so the same request gives the same items while the
 * options stay unchanged.
 */
#include "fakes/streaming/FakeSpotify.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "fakes/wifidisk/FakeJson.h"

namespace {

using fakejson::Array;
using fakejson::Object;
using fakejson::Value;

// Base64 with the URL alphabet and no padding. A 32-byte digest gives ten full groups (40
// characters) and two bytes left over (3 characters), so 43 in all, the length authorize() demands
// of a challenge.
std::string spotifyBase64Url(const unsigned char* bytes, size_t size) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    // Bytes beyond the end count as zero, and the two conditions below drop the characters that
    // would hold only such bits. A lone byte 0xFF gives n = 0xFF0000, indexes 63 and 48, so "_w".
    const uint32_t n = (uint32_t(bytes[i]) << 16) | (i + 1 < size ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < size ? uint32_t(bytes[i + 2]) : 0);
    out += kChars[(n >> 18) & 63];
    out += kChars[(n >> 12) & 63];
    if (i + 1 < size) out += kChars[(n >> 6) & 63];
    if (i + 2 < size) out += kChars[n & 63];
  }
  return out;
}

// The S256 transform of PKCE: token() applies it to the verifier and compares the result with the
// challenge kept from the sign-in page. It hashes the verifier's characters as they stand, without
// decoding them.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return spotifyBase64Url(digest, sizeof digest);
}

fakehttp::Response jsonReply(const Value& value, int status = 200) { return fakehttp::Response::json(fakejson::write(value), status); }

// The API's error form is a nested object that repeats the HTTP status in the body. The token
// endpoint uses the flat form of oauthError() instead, so the two are not interchangeable for a
// client that parses them.
fakehttp::Response apiError(int status, const char* message) {
  return jsonReply(Object{{"error", Object{{"status", status}, {"message", message}}}}, status);
}

fakehttp::Response oauthError(const char* code) { return jsonReply(Object{{"error", code}}, 400); }

// The fallback stands in for an absent key only; a key sent with an empty value returns the empty
// string.
std::string item(const std::map<std::string, std::string>& items, const char* key, const char* fallback = "") {
  auto it = items.find(key);
  return it == items.end() ? fallback : it->second;
}

// An absent or empty value gives the fallback, while trailing text gives -1: "20x" becomes -1,
// which the range check in api() then refuses with a 400.
int64_t number(const std::map<std::string, std::string>& items, const char* key, int64_t fallback) {
  auto it = items.find(key);
  if (it == items.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(it->second.c_str(), &end, 10);
  return *end ? -1 : n;
}

}  // namespace

// The handler captures this and uses the mutex, maps and options. server_ is declared last in the
// class, so it is built after them and destroyed before them; keep it last.
FakeSpotify::FakeSpotify(Options options)
    : options_(std::move(options)), server_([this](const fakehttp::Request& request) { return handle(request); }) {}

FakeSpotify::~FakeSpotify() = default;

// Takes no lock although it changes counter_, so the caller must hold mutex_. The counter alone
// makes tokens unique, since the random tail may repeat. A third token could read
// "access-3-48213".
std::string FakeSpotify::newToken(const char* prefix) { return std::string(prefix) + "-" + std::to_string(++counter_) + "-" + std::to_string(std::rand() % 100000); }

// Refresh tokens stay valid, so a client that gets the 401 can still recover through the token
// endpoint.
void FakeSpotify::revokeAccessTokens() {
  std::lock_guard lock(mutex_);
  accessTokens_.clear();
}
void FakeSpotify::setRefuseRefresh(bool refuse) {
  std::lock_guard lock(mutex_);
  options_.refuseRefresh = refuse;
}
// api() copies the options under the same lock, so a request already past that copy still reports
// the old product.
void FakeSpotify::setProduct(std::string product) {
  std::lock_guard lock(mutex_);
  options_.product = std::move(product);
}
// One queued answer is used up by each request that passes the bearer check, whatever its path. A
// request refused with 401 leaves the queue as it was.
void FakeSpotify::scriptNext(fakehttp::Response response) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(response));
}
// Refused requests count too, because token() counts before it checks anything. The lookup uses
// find, so asking about an unseen grant gives 0 without adding an entry.
int FakeSpotify::tokenGrants(const std::string& grantType) const {
  std::lock_guard lock(mutex_);
  auto it = grants_.find(grantType);
  return it == grants_.end() ? 0 : it->second;
}
// Takes the lock itself, and std::mutex is not recursive, so code already holding mutex_ must not
// call it. No refresh token comes with this access token.
std::string FakeSpotify::issueAccessToken() {
  std::lock_guard lock(mutex_);
  std::string token = newToken("access");
  accessTokens_.insert(token);
  return token;
}

// A wrong method on the token path gets a 405, but on the sign-in page it falls through to the
// 404. The mutex is not held here; each handler takes it for itself.
fakehttp::Response FakeSpotify::handle(const fakehttp::Request& request) {
  if (request.path == "/accounts/authorize" && request.method == "GET") return authorize(request);
  if (request.path == "/accounts/api/token") {
    if (request.method != "POST") return fakehttp::Response::text(405, "method not allowed");
    return token(request);
  }
  // rfind with position 0 can match only at the start, so this is a prefix test.
  if (request.path.rfind("/v1/", 0) == 0) return api(request);
  return fakehttp::Response::text(404, "not found");
}

// The order of checks decides how a refusal travels. A bad client, redirect or parameter is
// answered directly with a 400, and only once the redirect is accepted does a denied sign-in go
// back through it as error=access_denied.
fakehttp::Response FakeSpotify::authorize(const fakehttp::Request& request) {
  const auto query = request.queryItems();
  const std::string redirect = item(query, "redirect_uri");
  std::lock_guard lock(mutex_);
  // Only a loopback redirect of a native program is accepted.
  if (item(query, "client_id") != options_.clientId || redirect.rfind("http://127.0.0.1:", 0) != 0)
    return fakehttp::Response::text(400, "INVALID_CLIENT: invalid client or redirect address");
  // 43 is the length of an unpadded base64url SHA-256 digest, so a challenge of another size could
  // not match any verifier later.
  if (item(query, "response_type") != "code" || item(query, "code_challenge_method") != "S256" ||
      item(query, "code_challenge").size() != 43 || item(query, "state").empty())
    return fakehttp::Response::text(400, "invalid request");
  const std::string state = item(query, "state");
  // Percent-encodes everything but letters, digits and - _ . ~, so a state holding & or = cannot
  // split the redirect's query. "a b" becomes "a%20b".
  auto encode = [](const std::string& text) {
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    // The unsigned type matters: a negative char would be invalid for isalnum and would index kHex
    // out of range after the shift.
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
      else out += '%', out += kHex[c >> 4], out += kHex[c & 15];
    }
    return out;
  };
  if (options_.denySignIn) return fakehttp::Response::redirect(redirect + "?error=access_denied&state=" + encode(state));
  const std::string code = newToken("code");
  // Both values are kept because the exchange in token() must present the same redirect address
  // and a verifier that hashes to this challenge.
  codes_[code] = Grant{item(query, "code_challenge"), redirect};
  return fakehttp::Response::redirect(redirect + "?code=" + encode(code) + "&state=" + encode(state));
}

// Both grants check their own credential and, if it holds, meet at the common end that issues a
// fresh access and refresh token.
fakehttp::Response FakeSpotify::token(const fakehttp::Request& request) {
  const auto form = request.form();
  const std::string grant = item(form, "grant_type");
  std::lock_guard lock(mutex_);
  // Counted ahead of the checks so that tests see refused attempts as well, including those with
  // an unknown grant name.
  ++grants_[grant];
  if (item(form, "client_id") != options_.clientId) return oauthError("invalid_client");
  if (grant == "authorization_code") {
    auto it = codes_.find(item(form, "code"));
    if (it == codes_.end()) return oauthError("invalid_grant");
    // A copy, because the erase below destroys the map entry that the comparison still needs.
    // Erasing before comparing means that a wrong verifier or redirect also uses up the code.
    const Grant issued = it->second;
    codes_.erase(it);  // a code is good once
    if (issued.redirectUri != item(form, "redirect_uri") || s256(item(form, "code_verifier")) != issued.challenge)
      return oauthError("invalid_grant");
  } else if (grant == "refresh_token") {
    // Refusal through the option leaves the token in the set, so the same token works again after
    // setRefuseRefresh(false).
    if (options_.refuseRefresh || !refreshTokens_.count(item(form, "refresh_token"))) return oauthError("invalid_grant");
    // Refresh tokens rotate: the one presented is spent, and the client must keep the new one from
    // this answer.
    refreshTokens_.erase(item(form, "refresh_token"));
  } else {
    return oauthError("unsupported_grant_type");
  }
  // Earlier access tokens stay accepted beside the new one. The lifetime is only reported as
  // expires_in and not timed here, so a token ends with revokeAccessTokens().
  const std::string access = newToken("access"), refresh = newToken("refresh");
  accessTokens_.insert(access);
  refreshTokens_.insert(refresh);
  return jsonReply(Object{{"access_token", access},
                          {"token_type", "Bearer"},
                          {"expires_in", options_.tokenLifetimeSeconds},
                          {"refresh_token", refresh},
                          {"scope", "user-read-private user-library-read"}});
}

namespace {

Value spotifyImages(const std::string& base, const std::string& id) {
  return Array{Object{{"url", base + "/images/" + id + ".jpg"}, {"height", 640}, {"width", 640}}};
}

Value spotifyArtist(const std::string& id, const std::string& name) {
  return Object{{"id", id}, {"name", name}, {"type", "artist"}, {"uri", "spotify:artist:" + id}};
}

Value spotifyAlbum(const std::string& base, const std::string& id, const std::string& name) {
  return Object{{"id", id},
                {"name", name},
                {"type", "album"},
                {"uri", "spotify:album:" + id},
                {"images", spotifyImages(base, id)},
                {"artists", Array{spotifyArtist("ar-" + id, "Artist of " + name)}}};
}

// Album and artist ids derive from the track id: track "tr5" has artist "ar-tr5" and album
// "al-tr5", whose own artist is "ar-al-tr5".
Value spotifyTrack(const std::string& base, const std::string& id, const std::string& name, bool playable) {
  return Object{{"id", id},
                {"name", name},
                {"type", "track"},
                {"uri", "spotify:track:" + id},
                {"duration_ms", 185000},
                {"is_playable", playable},
                {"album", spotifyAlbum(base, "al-" + id, "Album of " + name)},
                {"artists", Array{spotifyArtist("ar-" + id, "Artist of " + name)}}};
}

Value spotifyPlaylist(const std::string& base, const std::string& id, const std::string& name) {
  return Object{{"id", id}, {"name", name}, {"type", "playlist"}, {"images", spotifyImages(base, id)}};
}

// One page object: items, limit, offset, total, next.
Value spotifyPage(Array items, const std::string& href, int64_t limit, int64_t offset, int64_t total) {
  // Stays null on the last page, which is how a client knows to stop.
  Value next = nullptr;
  // href must already end in "?" or "&", as the parameters are appended directly. With total 120
  // and limit 50, offset 50 links to offset=100, and offset 100 has no next page.
  if (offset + limit < total) next = href + "offset=" + std::to_string(offset + limit) + "&limit=" + std::to_string(limit);
  return Object{{"href", href}, {"items", std::move(items)}, {"limit", limit}, {"offset", offset}, {"total", total}, {"next", next}};
}

}  // namespace

// Steps run in a fixed order: bearer check, scripted answer, parameter check, then the path. An
// unknown path without a valid token therefore gives 401, not 404.
fakehttp::Response FakeSpotify::api(const fakehttp::Request& request) {
  const auto authorization = request.header("Authorization").value_or("");
  // A unique_lock rather than a lock_guard, so that it can be released before the answer is built.
  std::unique_lock lock(mutex_);
  // 7 is the length of "Bearer ". The prefix test comes first, so substr is not reached with a
  // shorter header.
  if (authorization.rfind("Bearer ", 0) != 0 || !accessTokens_.count(authorization.substr(7)))
    return apiError(401, "Invalid access token");
  if (!scripted_.empty()) {
    auto response = std::move(scripted_.front());
    scripted_.pop_front();
    return response;
  }
  // The copy gives the rest of the request one consistent set of options, even if a test changes
  // them meanwhile, and lets the mutex go before the server is asked for its address.
  const Options options = options_;
  lock.unlock();
  const std::string base = server_.baseUrl();
  const auto query = request.queryItems();
  const int64_t limit = number(query, "limit", 20), offset = number(query, "offset", 0);
  // Applies to all paths below, even those that ignore paging. The -1 that number() returns for
  // malformed text is caught here too.
  if (limit < 1 || limit > 50 || offset < 0) return apiError(400, "Invalid limit or offset");
  const std::string& path = request.path;
  // Counts from one: with unplayableEvery at 7, indexes 6, 13 and 20 are not playable. The index
  // is absolute, so the result does not depend on the page size.
  auto playable = [&](int64_t i) { return options.unplayableEvery <= 0 || (i + 1) % options.unplayableEvery != 0; };

  if (path == "/v1/me") {
    Object me{{"id", "fake-user"}, {"display_name", "Fake User"}, {"product", options.product}};
    // An unset country leaves the member out altogether rather than writing null.
    if (options.country) me.emplace_back("country", *options.country);
    return jsonReply(me);
  }
  if (path == "/v1/search") {
    const std::string term = item(query, "q");
    if (term.empty()) return apiError(400, "No search query");
    // The service's search ends at an offset of 1000.
    if (offset + limit > 1000) return apiError(400, "Bad search offset");
    std::string types = item(query, "type");
    Object reply;
    size_t start = 0;
    // Walks the comma-separated types: "track,album" yields "track", then restarts at 6 for
    // "album". The <= lets an empty piece through once, so with items in range an empty type or a
    // trailing comma ends in "Bad search type".
    while (start <= types.size()) {
      const size_t comma = types.find(',', start);
      const std::string type = types.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      Array items;
      // Clamping to the total gives a short last page, and an offset past the end gives an empty
      // one instead of an error.
      for (int64_t i = offset; i < std::min(offset + limit, options.searchTotal); ++i) {
        // The first two letters keep ids of different types apart: index 5 is "tr5", "al5", "ar5"
        // or "pl5".
        const std::string id = type.substr(0, 2) + std::to_string(i);
        const std::string name = term + " " + std::to_string(i);
        if (type == "track") items.push_back(spotifyTrack(base, id, name, playable(i)));
        else if (type == "album") items.push_back(spotifyAlbum(base, id, name));
        else if (type == "artist") items.push_back(Object{{"id", id}, {"name", name}, {"type", "artist"}, {"images", spotifyImages(base, id)}});
        else if (type == "playlist") items.push_back(spotifyPlaylist(base, id, name));
        else return apiError(400, "Bad search type");
      }
      // Each type gets its own page under its plural name, such as "tracks", with the same limit
      // and offset.
      reply.emplace_back(type + "s", spotifyPage(std::move(items), base + "/v1/search?type=" + type + "&", limit, offset, options.searchTotal));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return jsonReply(reply);
  }
  if (path.rfind("/v1/albums/", 0) == 0) {
    const std::string id = path.substr(11);
    // "missing" is reserved for testing the 404; other non-empty ids are answered as existing
    // albums.
    if (id.empty() || id == "missing") return apiError(404, "Non existing id");
    Value album = spotifyAlbum(base, id, "Album " + id);
    Array tracks;
    for (int64_t i = 0; i < 12; ++i) tracks.push_back(spotifyTrack(base, id + "-" + std::to_string(i), "Song " + std::to_string(i), playable(i)));
    // spotifyAlbum() returns an object, so std::get cannot throw here. The page is fixed at limit
    // 50 and offset 0 whatever the query says, and since 50 exceeds the 12 tracks its next link is
    // null.
    std::get<Object>(album.data).emplace_back("tracks", spotifyPage(std::move(tracks), base + path + "/tracks?", 50, 0, 12));
    return jsonReply(album);
  }
  // 19 is the 12 characters of the prefix plus the 7 of "/albums". Demanding more guarantees a
  // non-empty id and keeps the length computed below from wrapping.
  if (path.rfind("/v1/artists/", 0) == 0 && path.size() > 19 && path.substr(path.size() - 7) == "/albums") {
    const std::string id = path.substr(12, path.size() - 19);
    // More than the largest page of 50, so a client needs at least two requests to see all
    // releases.
    const int64_t total = 60;
    Array items;
    // Two releases of each title, as the service lists a single and its album edition.
    for (int64_t i = offset; i < std::min(offset + limit, total); ++i)
      items.push_back(spotifyAlbum(base, id + "-al" + std::to_string(i), "Release " + std::to_string(i / 2)));
    return jsonReply(spotifyPage(std::move(items), base + path + "?", limit, offset, total));
  }
  // The same shape as the artist path: 14 characters of prefix and 7 of "/tracks" make 21.
  if (path.rfind("/v1/playlists/", 0) == 0 && path.size() > 21 && path.substr(path.size() - 7) == "/tracks") {
    const std::string id = path.substr(14, path.size() - 21);
    if (id == "missing") return apiError(404, "Not found");
    Array items;
    for (int64_t i = offset; i < std::min<int64_t>(offset + limit, options.playlistSize); ++i) {
      Value track = nullptr;
      // With nullTrackEvery at 10, indexes 9 and 19 hold null. The entry itself stays in the list,
      // so totals and offsets still count it.
      if (options.nullTrackEvery <= 0 || (i + 1) % options.nullTrackEvery != 0)
        track = spotifyTrack(base, id + "-" + std::to_string(i), "Entry " + std::to_string(i), playable(i));
      items.push_back(Object{{"added_at", "2026-01-01T00:00:00Z"}, {"track", track}});
    }
    return jsonReply(spotifyPage(std::move(items), base + path + "?", limit, offset, options.playlistSize));
  }
  const int64_t total = options.libraryTotal;
  // Shared paging for the lists below: make receives the absolute index and returns one item.
  // Offset 100 with limit 50 and total 120 calls it for 100 to 119.
  auto pageOf = [&](auto make) {
    Array items;
    for (int64_t i = offset; i < std::min(offset + limit, total); ++i) items.push_back(make(i));
    return spotifyPage(std::move(items), base + path + "?", limit, offset, total);
  };
  if (path == "/v1/me/tracks")
    return jsonReply(pageOf([&](int64_t i) {
      return Value(Object{{"added_at", "2026-01-01T00:00:00Z"}, {"track", spotifyTrack(base, "saved" + std::to_string(i), "Saved " + std::to_string(i), playable(i))}});
    }));
  if (path == "/v1/me/albums")
    return jsonReply(pageOf([&](int64_t i) {
      return Value(Object{{"added_at", "2026-01-01T00:00:00Z"}, {"album", spotifyAlbum(base, "mal" + std::to_string(i), "Saved album " + std::to_string(i))}});
    }));
  if (path == "/v1/me/playlists")
    return jsonReply(pageOf([&](int64_t i) { return spotifyPlaylist(base, "mpl" + std::to_string(i), "My playlist " + std::to_string(i)); }));
  if (path == "/v1/browse/new-releases")
    return jsonReply(Object{{"albums", pageOf([&](int64_t i) { return spotifyAlbum(base, "new" + std::to_string(i), "New " + std::to_string(i)); })}});
  if (path == "/v1/me/following") {
    if (item(query, "type") != "artist") return apiError(400, "Only artist is supported");
    // Followed artists page by cursor: "after" names the last artist of the previous page.
    const std::string after = item(query, "after");
    // Skips the two letters "fa" and starts one past the named artist: "fa49" gives 50. The offset
    // parameter plays no part here.
    const int64_t from = after.empty() ? 0 : std::atoll(after.c_str() + 2) + 1;
    Array items;
    for (int64_t i = from; i < std::min(from + limit, total); ++i)
      items.push_back(Object{{"id", "fa" + std::to_string(i)}, {"name", "Followed " + std::to_string(i)}, {"type", "artist"}, {"images", spotifyImages(base, "fa" + std::to_string(i))}});
    Value next = nullptr;
    // The cursor is the last index of this page, so a first page of 50 links to after=fa49 and the
    // next starts at 50.
    if (from + limit < total) next = base + "/v1/me/following?type=artist&limit=" + std::to_string(limit) + "&after=fa" + std::to_string(from + limit - 1);
    return jsonReply(Object{{"artists", Object{{"items", std::move(items)}, {"next", next}, {"total", total}, {"limit", limit}}}});
  }
  return apiError(404, "Service not found");
}
