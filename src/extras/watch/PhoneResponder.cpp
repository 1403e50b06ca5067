/*
 * Carries out watch commands by looking their names up in a fixed table. Each matched request gets
 * a fresh CommandKeys over its data; the handler reads its keys, calls one delegate method and
 * wraps the result as a Response. Two kinds of failure stay apart: an unknown command, bad keys or
 * an absent record give no response and set the error, while a delegate that answers false gives a
 * response with code -1.
 */
#include "extras/watch/PhoneResponder.h"

#include <functional>
#include <map>

namespace {

// The keys of one command's "data", read with their types and ranges; the first fault makes
// `ok` false.
class CommandKeys {
 public:
  explicit CommandKeys(const WatchDictionary& data) : data_(data) {}

  // A missing key, a value that does not read as int32 and one outside low to high are treated
  // alike: ok turns false and 0 comes back. Both ends are included, so with 0 to 2 a 2 passes and
  // a 3 fails.
  int32_t int32(const char* key, int32_t low, int32_t high) {
    auto* value = findWatchValue(data_, key);
    auto v = value ? value->readInt32() : std::nullopt;
    if (!v || *v < low || *v > high) {
      ok = false;
      return 0;
    }
    return *v;
  }
  int32_t int32(const char* key) { return int32(key, INT32_MIN, INT32_MAX); }
  int32_t sourceType() { return int32("SourceType", 0, 1); }
  // The 0 returned on a fault looks like a real id, so ok must be tested before the value is used.
  int64_t int64(const char* key) {
    auto* value = findWatchValue(data_, key);
    auto v = value ? value->readInt64() : std::nullopt;
    if (!v) ok = false;
    return v.value_or(0);
  }
  // One unreadable element rejects the whole list, and the elements already read are dropped. An
  // empty array is valid and leaves ok as it was, so ok, not the size, tells a fault from an empty
  // list.
  std::vector<int64_t> int64List(const char* key) {
    std::vector<int64_t> out;
    auto* value = findWatchValue(data_, key);
    if (!value || !value->isArray()) {
      ok = false;
      return out;
    }
    for (const auto& element : value->arrayValue()) {
      auto v = element.readInt64();
      if (!v) {
        ok = false;
        return {};
      }
      out.push_back(*v);
    }
    return out;
  }

  // Nothing sets it back to true, so a handler can read all its keys in a row and test it once.
  // One object therefore serves one command.
  bool ok = true;

 private:
  // A reference, not a copy: the dictionary must outlive this object, as request.data does in
  // handleRequest.
  const WatchDictionary& data_;
};

// An absent list becomes no response, which handleRequest reports as an error; a list that is
// present but empty is still a success with code 0.
template <class Item>
std::optional<Response> listResponse(const std::optional<std::vector<Item>>& items) {
  if (!items) return std::nullopt;
  return Response{0, WatchValue(payloadArray(*items))};
}

template <class Item>
std::optional<Response> recordResponse(const std::optional<Item>& item) {
  if (!item) return std::nullopt;
  return Response{0, WatchValue(item->toPayload())};
}

// The result is never empty: false becomes code -1 without a payload, so handleRequest returns it
// as an answer and sets no error.
std::optional<Response> booleanResponse(bool yes) { return Response{yes ? 0 : -1, std::nullopt}; }

using CommandHandler = std::function<std::optional<Response>(PhoneResponder&, PhoneResponderDelegate&, CommandKeys&)>;

// Each handler reads its keys first and calls the delegate only when they all hold.
const std::vector<std::pair<std::string, CommandHandler>>& commandTable() {
  using R = PhoneResponder;
  using D = PhoneResponderDelegate;
  using K = CommandKeys;
  // Built once, on the first call, and shared afterwards. The handlers capture nothing and get the
  // responder, delegate and keys as arguments, so they hold no state between requests.
  static const std::vector<std::pair<std::string, CommandHandler>> table = {
      {"GetAlbumList",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         return k.ok ? listResponse(d.requestAlbumList(r, s)) : std::nullopt;
       }},
      {"GetArtistList",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         return k.ok ? listResponse(d.requestArtistList(r, s)) : std::nullopt;
       }},
      {"GetSamplingrateList",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         return k.ok ? listResponse(d.requestSamplingrateList(r, s)) : std::nullopt;
       }},
      {"GetFormatList",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         return k.ok ? listResponse(d.requestFormatList(r, s)) : std::nullopt;
       }},
      {"GetPlaylistList",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         return k.ok ? listResponse(d.requestPlaylistList(r, s)) : std::nullopt;
       }},
      {"GetAlbumDetail",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto id = k.int64("AlbumId");
         return k.ok ? recordResponse(d.requestAlbumDetail(r, s, id)) : std::nullopt;
       }},
      {"GetArtistDetail",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto id = k.int64("ArtistId");
         return k.ok ? recordResponse(d.requestArtistDetail(r, s, id)) : std::nullopt;
       }},
      {"GetSamplingrateDetail",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto id = k.int64("SamplingrateId");
         return k.ok ? recordResponse(d.requestSamplingrateDetail(r, s, id)) : std::nullopt;
       }},
      {"GetFormatDetail",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto id = k.int64("FormatId");
         return k.ok ? recordResponse(d.requestFormatDetail(r, s, id)) : std::nullopt;
       }},
      {"GetPlaylistDetail",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto id = k.int64("PlaylistId");
         return k.ok ? recordResponse(d.requestPlaylistDetail(r, s, id)) : std::nullopt;
       }},
      {"GetAlbumArt",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto id = k.int64("AlbumId");
         auto w = k.int32("RequestWidth");
         auto h = k.int32("RequestHeight");
         return k.ok ? recordResponse(d.requestAlbumCoverArt(r, s, id, w, h)) : std::nullopt;
       }},
      {"GetArtistCoverArt",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto id = k.int64("ArtistId");
         auto w = k.int32("RequestWidth");
         auto h = k.int32("RequestHeight");
         return k.ok ? recordResponse(d.requestArtistCoverArt(r, s, id, w, h)) : std::nullopt;
       }},
      {"RequestAlbumArt",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto ids = k.int64List("AlbumIdList");
         auto w = k.int32("RequestWidth");
         auto h = k.int32("RequestHeight");
         // The reply is a code alone, with no image in it, unlike GetAlbumArt, which answers with
         // a record.
         return k.ok ? booleanResponse(d.requestAlbumCoverArtAsync(r, s, ids, w, h)) : std::nullopt;
       }},
      {"RequestArtistCoverArt",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto s = k.sourceType();
         auto ids = k.int64List("ArtistIdList");
         auto w = k.int32("RequestWidth");
         auto h = k.int32("RequestHeight");
         return k.ok ? booleanResponse(d.requestArtistCoverArtAsync(r, s, ids, w, h)) : std::nullopt;
       }},
      {"GetPlayingInfo",
       [](R& r, D& d, K&) -> std::optional<Response> {
         // No keys are read, so ok is not tested. The optional type is spelled out because
         // template deduction would not wrap a plain record for recordResponse.
         return recordResponse(std::optional<PlayingItem>(d.responderRequestPlayingInfo(r)));
       }},
      {"SetPlayQuery",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         // 0 to 4 are the WatchQueryType values, playlist to format, so a new kind of list needs
         // this limit raised too.
         auto q = k.int32("QueryType", 0, 4);
         auto s = k.sourceType();
         auto id = k.int64("ItemId");
         auto start = k.int32("StartIndex");
         return k.ok ? booleanResponse(d.requestSetPlayQuery(r, q, s, id, start)) : std::nullopt;
       }},
      {"PlayPause",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto status = k.int32("PlayStatus", 0, 1);
         return k.ok ? booleanResponse(d.requestPlayPause(r, status)) : std::nullopt;
       }},
      {"ChangeRepeatMode",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto mode = k.int32("RepeatMode", 0, 2);
         return k.ok ? booleanResponse(d.requestChangeRepeatMode(r, mode)) : std::nullopt;
       }},
      {"ChangeShuffleMode",
       [](R& r, D& d, K& k) -> std::optional<Response> {
         auto type = k.int32("ShuffleType", 0, 1);
         return k.ok ? booleanResponse(d.requestChangeShuffleMode(r, type)) : std::nullopt;
       }},
      {"Next", [](R& r, D& d, K&) -> std::optional<Response> { return booleanResponse(d.responderRequestNext(r)); }},
      {"Back", [](R& r, D& d, K&) -> std::optional<Response> { return booleanResponse(d.responderRequestBack(r)); }},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& PhoneResponder::commandNames() {
  // Copied from the table once, in table order, so a command added there appears here without a
  // second list to maintain.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [name, handler] : commandTable()) out.push_back(name);
    return out;
  }();
  return names;
}

// The error is written only on the way out without a response, so callers should go by the
// returned optional. With no delegate set, every command ends that way.
std::optional<Response> PhoneResponder::handleRequest(const Request& request, platform::Error* error) {
  if (delegate_) {
    for (const auto& [name, handler] : commandTable()) {
      if (name != request.command) continue;
      CommandKeys keys(request.data);
      if (auto response = handler(*this, *delegate_, keys)) return response;
      // Names are compared exactly, case included. Once one matches, a handler that gives no
      // response ends the search and falls through to the error below.
      break;
    }
  }
  platform::setError(error, kPhoneAPIErrorDomain, PhoneAPIErrorUnknownError,
                     "The watch command \"" + request.command + "\" could not be carried out.");
  return std::nullopt;
}
