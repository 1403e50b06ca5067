/*
 * Answers HTTP requests with made-up token and music replies, building each body from the
 * request's path, its query and the options. handle() is the server's callback: it issues
 * developer tokens itself and passes paths under /v1/ to api(), which checks both tokens, spends a
 * scripted reply if one is queued, and otherwise matches the path branch by branch down to a final
 * 404. The helpers at the top build the JSON from ids that carry an index, so an element keeps its
 * id from page to page. One mutex guards the tokens, the call counter, the switches and the
 * script, which a test may change while requests arrive.
 */
#include "fakes/streaming/FakeAppleMusic.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "fakes/wifidisk/FakeJson.h"

namespace {

using fakejson::Array;
using fakejson::Object;
using fakejson::Value;

fakehttp::Response musicReply(const Value& value, int status = 200) { return fakehttp::Response::json(fakejson::write(value), status); }

fakehttp::Response musicError(int status, const char* code, const char* title) {
  return musicReply(Object{{"errors", Array{Object{{"id", "fake-error"}, {"title", title}, {"detail", title},
                                                   {"status", std::to_string(status)}, {"code", code}}}}},
                    status);
}

// Works byte by byte, so "a b" becomes a%20b and a UTF-8 é becomes %C3%A9. Reading each byte as
// unsigned char keeps isalnum defined and the shifted value within the 16 digits.
std::string musicEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
    else out += '%', out += kHex[c >> 4], out += kHex[c & 15];
  }
  return out;
}

// A missing or empty item gives the fallback, while text left over after the number gives -1:
// limit=10x reads as -1 and fails the range checks made by search and the library lists.
int64_t musicNumber(const std::map<std::string, std::string>& items, const char* key, int64_t fallback) {
  auto it = items.find(key);
  if (it == items.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(it->second.c_str(), &end, 10);
  return *end ? -1 : n;
}

// The braces in {w}x{h} go out literally: the address is a template whose size the client fills
// in.
Value artwork(const std::string& base, const std::string& id) {
  return Object{{"url", base + "/art/" + id + "/{w}x{h}bb.jpg"}, {"width", 3000}, {"height", 3000}};
}

// The library form of so3 has the id i.so3 and names the catalogue song again as catalogId so3;
// the catalogue form uses so3 alone.
Value song(const std::string& base, const std::string& id, bool library) {
  Object playParams{{"id", library ? "i." + id : id}, {"kind", "song"}};
  if (library) {
    playParams.emplace_back("isLibrary", true);
    playParams.emplace_back("catalogId", id);
  }
  return Object{{"id", library ? "i." + id : id},
                {"type", library ? "library-songs" : "songs"},
                {"href", std::string(library ? "/v1/me/library/songs/i." : "/v1/catalog/jp/songs/") + id},
                {"attributes", Object{{"name", "Song " + id},
                                      {"artistName", "Artist of " + id},
                                      {"albumName", "Album of " + id},
                                      {"durationInMillis", 215000},
                                      {"artwork", artwork(base, id)},
                                      {"playParams", playParams}}}};
}

Value record(const std::string& base, const std::string& type, const std::string& id, const std::string& name) {
  Object attributes{{"name", name}, {"artwork", artwork(base, id)}};
  // The search matches both albums and library-albums, so artists and playlists go without an
  // artistName.
  if (type.find("albums") != std::string::npos) attributes.emplace_back("artistName", "Artist of " + name);
  return Object{{"id", id}, {"type", type}, {"href", "/v1/x/" + id}, {"attributes", attributes}};
}

// A page of `total` elements from `offset`; "next" names the following page (offset first or
// after other items, as the service writes either).
Value page(Array data, const std::string& nextBase, int64_t limit, int64_t offset, int64_t total) {
  Object reply{{"data", std::move(data)}};
  // nextBase must already end in "?" or "&". Only the offset is added, so a request that follows
  // the address without its own limit gets the route's default. With 80 elements and a limit of
  // 25, the page at 50 points to 75, and the page at 75 has no next because 100 is not below 80.
  if (offset + limit < total) reply.emplace_back("next", nextBase + "offset=" + std::to_string(offset + limit));
  reply.emplace_back("meta", Object{{"total", total}});
  return reply;
}

}  // namespace

// server_ is the last member of the class, so it is built after the mutex, tokens and script that
// its callback uses, and destroyed before them. Keep it last.
FakeAppleMusic::FakeAppleMusic(Options options)
    : options_(std::move(options)), server_([this](const fakehttp::Request& request) { return handle(request); }) {}

FakeAppleMusic::~FakeAppleMusic() = default;

int FakeAppleMusic::developerTokenCalls() const {
  std::lock_guard lock(mutex_);
  return developerTokenCalls_;
}
void FakeAppleMusic::setTokenServerError(bool error) {
  std::lock_guard lock(mutex_);
  options_.tokenServerError = error;
}
// The call counter is left alone, so the next token gets a fresh name: once dev-1 is withdrawn,
// dev-2 follows and dev-1 stays refused.
void FakeAppleMusic::revokeDeveloperTokens() {
  std::lock_guard lock(mutex_);
  developerTokens_.clear();
}
void FakeAppleMusic::setRefuseDeveloperTokens(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseDeveloperTokens_ = refuse;
}
// Queued replies are spent one per request, oldest first, whatever /v1/ path it names, but only
// after both its tokens were accepted.
void FakeAppleMusic::scriptNext(fakehttp::Response response) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(response));
}

fakehttp::Response FakeAppleMusic::handle(const fakehttp::Request& request) {
  if (request.path == "/token") {
    std::lock_guard lock(mutex_);
    // Counted before the error branch, so a failed call uses up a number too: one failure and then
    // a success issues dev-2.
    ++developerTokenCalls_;
    // The error goes out with status 200, so a client has to read the body to notice it.
    if (options_.tokenServerError) return musicReply(Object{{"error", "The token service is down for maintenance."}});
    // Earlier tokens stay in the list and remain accepted; the ttl is reported but nothing here
    // expires a token.
    developerTokens_.push_back("dev-" + std::to_string(developerTokenCalls_));
    return musicReply(Object{{"token", developerTokens_.back()}, {"ttl", options_.ttlSeconds}});
  }
  if (request.path.rfind("/v1/", 0) == 0) return api(request);
  return fakehttp::Response::text(404, "not found");
}

fakehttp::Response FakeAppleMusic::api(const fakehttp::Request& request) {
  const std::string bearer = request.header("Authorization").value_or("");
  std::unique_lock lock(mutex_);
  // The prefix test has to come before substr(7), which drops the seven characters of "Bearer "
  // and would throw on a shorter header.
  if (refuseDeveloperTokens_ || bearer.rfind("Bearer ", 0) != 0 ||
      std::find(developerTokens_.begin(), developerTokens_.end(), bearer.substr(7)) == developerTokens_.end())
    return musicError(401, "40100", "Unauthenticated");
  if (request.header("Music-User-Token").value_or("") != options_.userToken) return musicError(403, "40300", "Forbidden");
  if (!scripted_.empty()) {
    auto response = std::move(scripted_.front());
    scripted_.pop_front();
    return response;
  }
  // With the options copied under the lock, the rest of the reply is built without it, even if
  // setTokenServerError() writes to the original meanwhile.
  const Options options = options_;
  lock.unlock();
  const std::string base = server_.baseUrl();
  const std::string sf = options.storefront;
  const auto query = request.queryItems();
  const std::string& path = request.path;
  const int64_t offset = musicNumber(query, "offset", 0);

  if (path == "/v1/me/storefront")
    return musicReply(Object{{"data", Array{Object{{"id", sf}, {"type", "storefronts"},
                                                   {"attributes", Object{{"name", "Japan"}, {"defaultLanguageTag", "ja"},
                                                                         {"supportedLanguageTags", Array{"ja", "en-US"}}}}}}}});
  if (path == "/v1/catalog/" + sf + "/search") {
    const int64_t limit = musicNumber(query, "limit", 5);
    if (limit < 1 || limit > 25 || offset < 0) return musicError(400, "40005", "Invalid Parameter Value");
    const auto it = query.find("term");
    if (it == query.end() || it->second.empty()) return musicError(400, "40001", "Missing term");
    const std::string term = it->second;
    if (term == "unavailable") return musicError(500, "50001", "Upstream Service Error");
    Object results;
    if (term != "nothing") {
      const std::string types = query.count("types") ? query.at("types") : "";
      size_t start = 0;
      // Equality is included so that an empty last entry is still handled: for "songs," the second
      // pass starts at 6, the full size, and the empty type gets a 400 when the offset lies inside
      // the total.
      while (start <= types.size()) {
        const size_t comma = types.find(',', start);
        const std::string type = types.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Array data;
        for (int64_t i = offset; i < std::min(offset + limit, options.searchTotal); ++i) {
          const std::string id = type.substr(0, 2) + std::to_string(i);
          if (type == "songs") data.push_back(song(base, id, false));
          else if (type == "albums" || type == "artists" || type == "playlists") data.push_back(record(base, type, id, term + " " + std::to_string(i)));
          else return musicError(400, "40005", "Invalid Parameter Value");
        }
        Object set{{"href", "/v1/catalog/" + sf + "/search?term=" + musicEncode(term) + "&types=" + type}, {"data", std::move(data)}};
        // The next address puts other items first, as the service does.
        if (offset + limit < options.searchTotal)
          set.emplace_back("next", "/v1/catalog/" + sf + "/search?limit=" + std::to_string(limit) + "&offset=" +
                                       std::to_string(offset + limit) + "&term=" + musicEncode(term) + "&types=" + type);
        results.emplace_back(type, std::move(set));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    return musicReply(Object{{"results", results}, {"meta", Object{{"results", Object{{"order", Array{}}}}}}});
  }
  auto endsWith = [&](const std::string& suffix) {
    return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // Cuts by length alone, so the path must already be known to start with prefix and end with
  // suffix: /v1/me/library/albums/7/tracks leaves 7.
  auto idBetween = [&](const std::string& prefix, const std::string& suffix) {
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  };
  const std::string catalog = "/v1/catalog/" + sf + "/";
  const std::string library = "/v1/me/library/";
  for (const std::string& root : {catalog, library}) {
    const bool isLibrary = root == library;
    if (path.rfind(root, 0) != 0) continue;
    std::string kind;
    // The slash in each entry keeps plain lists out: /v1/me/library/albums finds no kind here and
    // goes on to the list branch below.
    for (const char* k : {"artists/", "albums/", "playlists/"})
      if (path.compare(root.size(), std::strlen(k), k) == 0) kind = k;
    if (kind.empty()) continue;
    const std::string suffix = kind == "artists/" ? "/albums" : "/tracks";
    if (!endsWith(suffix)) continue;
    const std::string id = idBetween(root + kind, suffix);
    if (id.empty() || id == "missing") return musicError(404, "40403", "Resource Not Found");
    const int64_t limit = musicNumber(query, "limit", kind == "artists/" ? 25 : 100);
    // At the default limits an album's 14 tracks fit one page, an artist's 40 albums take two, and
    // 230 playlist tracks take three, starting at 0, 100 and 200.
    const int64_t total = kind == "playlists/" ? options.playlistSize : kind == "albums/" ? 14 : 40;
    Array data;
    for (int64_t i = offset; i < std::min(offset + limit, total); ++i) {
      // The index counts from the start of the whole list, not of the page, so following pages do
      // not repeat an id.
      const std::string element = id + "-" + std::to_string(i);
      if (kind == "artists/") data.push_back(record(base, isLibrary ? "library-albums" : "albums", element, "Album " + element));
      else data.push_back(song(base, element, isLibrary));
    }
    return musicReply(page(std::move(data), path + "?", limit, offset, total));
  }
  if (path.rfind(library, 0) == 0) {
    const std::string kind = path.substr(library.size());
    const int64_t limit = musicNumber(query, "limit", 25);
    if (limit < 1 || limit > 100 || offset < 0) return musicError(400, "40005", "Invalid Parameter Value");
    Array data;
    for (int64_t i = offset; i < std::min(offset + limit, options.libraryTotal); ++i) {
      // A song turns so3 into i.so3 inside song(); the other kinds get their "l." prefix here.
      const std::string id = kind.substr(0, 2) + std::to_string(i);
      if (kind == "songs") data.push_back(song(base, id, true));
      else if (kind == "albums" || kind == "artists" || kind == "playlists")
        data.push_back(record(base, "library-" + kind, "l." + id, "Library " + id));
      else return musicError(404, "40403", "Resource Not Found");
    }
    return musicReply(page(std::move(data), path + "?", limit, offset, options.libraryTotal));
  }
  if (path == "/v1/me/recent/played" || path == "/v1/me/recommendations") {
    if (!query.count("l")) return musicError(400, "40005", "Invalid Parameter Value");
    Array albums;
    for (int64_t i = 0; i < options.forYouItems; ++i) albums.push_back(record(base, "albums", "rec" + std::to_string(i), "Recent " + std::to_string(i)));
    if (path == "/v1/me/recent/played") return musicReply(Object{{"data", albums}});
    // The same albums sit deeper here, as the contents of a single recommendation, so forYouItems
    // sets the size of both answers.
    return musicReply(Object{{"data", Array{Object{{"id", "6-27s5hU6azhJY"}, {"type", "personal-recommendation"},
                                                   {"attributes", Object{{"title", Object{{"stringForDisplay", "Made for You"}}}}},
                                                   {"relationships", Object{{"contents", Object{{"data", albums}}}}}}}}});
  }
  return musicError(404, "40403", "Resource Not Found");
}
