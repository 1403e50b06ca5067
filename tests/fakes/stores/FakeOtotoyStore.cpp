/*
 * Answers a music shop's HTTP requests under "/nas/" from artists and tracks kept in memory. One
 * handler does the work in a fixed order: hold file requests at the gate, use up a scripted
 * answer, handle sign-in, check the cookie, then answer by path. Setup methods and the handler
 * share the lists, counters and gate under one mutex, which the handler keeps for the whole answer
 * except while it waits at the gate.
 */
#include "fakes/stores/FakeOtotoyStore.h"

#include <algorithm>
#include <utility>

#include "fakes/wifidisk/FakeJson.h"

using fakehttp::Request;
using fakehttp::Response;
using fakejson::Array;
using fakejson::Object;

namespace {

Response ototoyAnswer(Object object) { return Response::json(fakejson::write(fakejson::Value(std::move(object)))); }

}  // namespace

// server_ is declared last, so the state its handler uses is built before it and outlives it.
FakeOtotoyStore::FakeOtotoyStore(std::string mailAddress, std::string password)
    : mailAddress_(std::move(mailAddress)),
      password_(std::move(password)),
      server_([this](const Request& request) { return handle(request); }) {}

// The server joins its connections when it goes: none may still wait at the gate.
FakeOtotoyStore::~FakeOtotoyStore() { openFileGate(); }

void FakeOtotoyStore::closeFileGate() {
  std::lock_guard lock(mutex_);
  fileGateClosed_ = true;
}

void FakeOtotoyStore::openFileGate() {
  std::lock_guard lock(mutex_);
  fileGateClosed_ = false;
  gateChanged_.notify_all();
}

bool FakeOtotoyStore::waitForHeldFiles(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Arriving requests wake this wait through the condition variable they also sleep on. Requests
  // already held count at once, and the result is false when the limit passes first.
  return gateChanged_.wait_for(lock, limit, [&] { return heldFiles_ >= count; });
}

size_t FakeOtotoyStore::mostHeldFiles() const {
  std::lock_guard lock(mutex_);
  // A high-water mark: opening the gate or letting requests go does not lower it.
  return mostHeldFiles_;
}

void FakeOtotoyStore::addArtist(Artist artist) {
  std::lock_guard lock(mutex_);
  artists_.push_back(std::move(artist));
}

void FakeOtotoyStore::addTrack(Track track) {
  std::lock_guard lock(mutex_);
  tracks_.push_back(std::move(track));
}

void FakeOtotoyStore::setListPadding(size_t artists, size_t tracks) {
  std::lock_guard lock(mutex_);
  artistPadding_ = artists;
  trackPadding_ = tracks;
}

void FakeOtotoyStore::scriptResponse(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  scripted_[path].push_back(std::move(response));
}

int FakeOtotoyStore::fileRequests(const std::string& code) const {
  std::lock_guard lock(mutex_);
  // Counts requests that reached a known track, including those answered 202. Scripted answers,
  // refused requests and ones still held at the gate are not in it.
  auto it = fileRequests_.find(code);
  return it == fileRequests_.end() ? 0 : it->second;
}

Response FakeOtotoyStore::handle(const Request& request) {
  // Held until the answer is built, so code called from here must not lock the mutex again.
  std::unique_lock lock(mutex_);
  // The gate comes before the cookie check, so requests that will be refused are held and counted
  // too.
  if (request.path.rfind("/nas/track/", 0) == 0 && fileGateClosed_) {
    // The increment happens inside the comparison: with two requests waiting, a third raises both
    // numbers to 3, provided the earlier peak was lower.
    mostHeldFiles_ = std::max(mostHeldFiles_, ++heldFiles_);
    gateChanged_.notify_all();
    gateChanged_.wait(lock, [&] { return !fileGateClosed_; });
    --heldFiles_;
  }
  // Scripts are keyed by the full path, "/nas/" included, because the prefix is cut off further
  // down.
  if (auto it = scripted_.find(request.path); it != scripted_.end() && !it->second.empty()) {
    Response response = std::move(it->second.front());
    it->second.pop_front();
    return response;
  }
  const std::string prefix = "/nas/";
  if (request.path.rfind(prefix, 0) != 0) return Response::text(404, "not found");
  const std::string path = request.path.substr(prefix.size());
  if (path == "auth/login") {
    const auto form = request.form();
    if (request.method != "POST" || !form.count("email") || !form.count("password") || form.at("email") != mailAddress_ ||
        form.at("password") != password_)
      return ototoyAnswer(Object{{"result", "NG"}});
    signedIn_ = true;
    return ototoyAnswer(Object{{"result", "OK"}, {"token", kToken}});
  }
  // The Cookie header must equal this text exactly, so an extra cookie beside it is refused. Login
  // is dealt with above since it is a POST and has no token yet.
  const bool authorised = request.method == "GET" && request.header("Cookie") == "app_token=" + std::string(kToken);
  if (!authorised) return ototoyAnswer(Object{{"result", "NG"}, {"error", "not signed in"}});
  if (path == "auth/logout") {
    signedIn_ = false;
    return ototoyAnswer(Object{{"result", "OK"}});
  }
  if (path == "auth/stat") return ototoyAnswer(Object{{"result", "OK"}, {"code", "1"}});
  if (path == "info/lastDownload") return ototoyAnswer(Object{{"result", "OK"}, {"lastDownload", "2024-05-01 10:00:00"}});
  if (path == "list/artists") {
    Array list;
    for (const Artist& a : artists_) list.push_back(Object{{"code", a.code}, {"name", a.name}, {"name_for_sort", a.nameForSort}});
    for (size_t i = 0; i < artistPadding_; ++i) list.push_back(Object{});
    return ototoyAnswer(Object{{"result", "OK"}, {"artists", std::move(list)}});
  }
  if (path == "list/tracks") {
    // Written entry by entry: a deep member is spliced in as text, which no writer recursion meets.
    std::string body = R"({"result":"OK","tracks":[)";
    for (size_t i = 0; i < tracks_.size(); ++i) {
      const Track& t = tracks_[i];
      std::string entry = fakejson::write(fakejson::Value(Object{{"code", t.code},
                                                                 {"pcode", t.pcode},
                                                                 {"acode", t.acode},
                                                                 {"title", t.title},
                                                                 {"ptitle", t.ptitle},
                                                                 {"purchase_date", t.purchaseDate},
                                                                 {"purchased_format", t.purchasedFormat},
                                                                 {"dsd_exists", t.dsdExists},
                                                                 {"dsd_suffix", t.dsdSuffix},
                                                                 {"bit_depth", t.bitDepth},
                                                                 {"freq", t.freq}}));
      // The array text is put in before the closing brace: a depth of 3 ends the entry with
      // "extra":[[[]]]}.
      if (t.extraDepth > 0) {
        entry.pop_back();  // the closing brace
        entry += R"(,"extra":)" + std::string(size_t(t.extraDepth), '[') + std::string(size_t(t.extraDepth), ']') + "}";
      }
      body += (i > 0 ? "," : "") + entry;
    }
    // Padding needs a comma unless it opens the array: two paddings with no tracks give {},{}.
    for (size_t i = 0; i < trackPadding_; ++i) body += (i > 0 || !tracks_.empty()) ? ",{}" : "{}";
    return Response::json(body + "]}");
  }
  if (path.rfind("jacket/p/", 0) == 0) return Response::text(200, "JPEG", "image/jpeg");
  if (path.rfind("track/", 0) == 0) {
    // Checked before the track is looked up, so a request without this mode leaves the track's
    // counters alone.
    if (request.queryItems().count("stream_mode") == 0 || request.queryItems().at("stream_mode") != "with_meta")
      return Response::text(400, "stream mode");
    const std::string name = path.substr(6);
    for (Track& t : tracks_) {
      // The extension depends on the DSD flag: code "A1" with purchasedFormat "flac" is served as
      // "A1.flac", but with dsdExists "t" and suffix "dsf" it answers to "A1.dsf" alone.
      const std::string format = t.dsdExists == "t" ? t.dsdSuffix : t.purchasedFormat;
      if (name != t.code + "." + format) continue;
      ++fileRequests_[t.code];
      // Counts down in the stored track, hence the non-const loop. With acceptedCount 2, two
      // requests get 202 and the third gets the file, leaving fileRequests() at 3.
      if (t.acceptedCount > 0) {
        --t.acceptedCount;
        return Response::text(202, "preparing");
      }
      // The fault is copied, so it applies to later requests as well. Headers and body are
      // overwritten, so the fault contributes the rest, such as the status.
      Response r = t.fault ? *t.fault : Response{};
      r.headers = {{"Content-Type", "application/octet-stream"}};
      r.body = t.content;
      return r;
    }
    return Response::text(404, "no such track");
  }
  return Response::text(404, "not found");
}
