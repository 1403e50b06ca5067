/*
 * Answers a music shop's HTTP requests from purchases kept in memory, so a client can be run
 * against it on loopback. The server passes a request to handle(), which first holds history
 * requests at the gate, then uses up a scripted answer if one is queued, and after that picks the
 * method for the path. A download takes a fixed order: redownload() registers a list id,
 * downloadUrl() accepts just such ids and hands out addresses, and file() serves the bytes behind
 * them. Setup methods and request handlers share their state under one mutex.
 */
#include "fakes/stores/FakeMoraStore.h"

#include <cstdio>
#include <utility>

#include "fakes/wifidisk/FakeJson.h"

using fakehttp::Request;
using fakehttp::Response;
using fakejson::Array;
using fakejson::Object;

namespace {

Response answer(Object object) { return Response::json(fakejson::write(fakejson::Value(std::move(object)))); }

Response resultOnly(const std::string& code) { return answer(Object{{"resultCode", code}}); }

// Format fields come from the purchase, so its tracks share one media type, bit depth and sampling
// rate. materialNo goes out as text although trackNo is a number.
Object trackObject(const FakeMoraStore::Purchase& p, const FakeMoraStore::Track& t) {
  return Object{{"trackNo", t.trackNo},
                {"mediaFlg", 1},
                {"title", t.title},
                {"artistName", p.artistName},
                {"mediaType", p.mediaType},
                {"bitPerSample", p.bitPerSample},
                {"samplingFreq", p.samplingFreq},
                {"materialNo", std::to_string(t.materialNo)}};
}

}  // namespace

// server_ is the last member declared, so it is built after the state its handler reads and
// destroyed before it. Moving it up in the class would let a request meet members that do not
// exist.
FakeMoraStore::FakeMoraStore(std::string clientToken, std::string mailAddress, std::string password)
    : clientToken_(std::move(clientToken)),
      mailAddress_(std::move(mailAddress)),
      password_(std::move(password)),
      server_([this](const Request& request) { return handle(request); }) {}

// The server joins its connections when it goes: none may still wait at the gate.
FakeMoraStore::~FakeMoraStore() { openHistoryGate(); }

void FakeMoraStore::closeHistoryGate() {
  std::lock_guard lock(mutex_);
  historyGateClosed_ = true;
}

void FakeMoraStore::openHistoryGate() {
  std::lock_guard lock(mutex_);
  historyGateClosed_ = false;
  // Held requests and waitForHeldHistory() sleep on the same condition variable, so waking just
  // one sleeper could pick the wrong one and leave a request held.
  gateChanged_.notify_all();
}

bool FakeMoraStore::waitForHeldHistory(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The count is tested before sleeping, so requests that are already held satisfy it at once. The
  // result is false if the limit passes first.
  return gateChanged_.wait_for(lock, limit, [&] { return heldHistory_ >= count; });
}

void FakeMoraStore::addPurchase(Purchase purchase) {
  std::lock_guard lock(mutex_);
  purchases_.push_back(std::move(purchase));
}

void FakeMoraStore::scriptResultCode(const std::string& path, const std::string& code) {
  // Takes no lock here: scriptResponse() locks the same non-recursive mutex.
  scriptResponse(path, resultOnly(code));
}

void FakeMoraStore::scriptResponse(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  scripted_[path].push_back(std::move(response));
}

void FakeMoraStore::setBusy(int count, int waitTimeSeconds) { setBusy(count, std::to_string(waitTimeSeconds)); }

void FakeMoraStore::setBusy(int count, std::string waitTimeJson) {
  std::lock_guard lock(mutex_);
  busyCount_ = count;
  busyWait_ = std::move(waitTimeJson);
}

void FakeMoraStore::setEndlessHistory(bool endless) {
  std::lock_guard lock(mutex_);
  endlessHistory_ = endless;
}

void FakeMoraStore::setFileUrlOverride(std::optional<std::string> url) {
  std::lock_guard lock(mutex_);
  fileUrlOverride_ = std::move(url);
}

std::vector<FakeMoraStore::CompletionReport> FakeMoraStore::completionReports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

// Reads no guarded state and takes no lock, which lets downloadUrl() call it while holding the
// mutex. Purchase 12, track 3 ends in "fileUrl=12_3", the text file() compares against.
std::string FakeMoraStore::fileUrl(int64_t purchaseId, int64_t trackNo) const {
  return baseUrl() + "/download/get.do?fileUrl=" + std::to_string(purchaseId) + "_" + std::to_string(trackNo);
}

// The session is a constant cookie, not a record of sign-ins, so a request that carries it passes
// whether or not signin.do was called. The strings read here are not changed after construction
// and need no lock.
bool FakeMoraStore::authorised(const Request& request) const {
  return request.method == "POST" && request.header("User-Agent") == clientToken_ &&
         request.header("Cookie") == std::string(kSessionCookie);
}

Response FakeMoraStore::handle(const Request& request) {
  {
    // The lock ends with this block because the methods called below take the mutex themselves.
    std::unique_lock lock(mutex_);
    if (request.path == "/meta/purchaseHistory.do" && historyGateClosed_) {
      ++heldHistory_;
      gateChanged_.notify_all();
      // Waiting gives up the mutex, so other requests, setup calls and openHistoryGate() can go on
      // meanwhile. Scripts are looked up after the wait, so one queued while a request is held
      // still answers it.
      gateChanged_.wait(lock, [&] { return !historyGateClosed_; });
      --heldHistory_;
    }
    auto it = scripted_.find(request.path);
    // Scripted answers are used up in the order queued, ahead of the sign-in and form checks, so
    // they reach unauthorised requests too.
    if (it != scripted_.end() && !it->second.empty()) {
      Response response = std::move(it->second.front());
      it->second.pop_front();
      return response;
    }
  }
  if (request.path == "/meta/signin.do") {
    if (request.method != "POST" || request.header("User-Agent") != clientToken_) return resultOnly("EM0301800");
    const auto form = request.form();
    auto mail = form.find("mailAddress"), pwd = form.find("password");
    if (mail == form.end() || pwd == form.end() || mail->second != mailAddress_ || pwd->second != password_)
      return resultOnly("EM0301101");
    Response r = resultOnly("SM0301000");
    r.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "; Path=/meta; HttpOnly");
    return r;
  }
  // Comes before the common check because file() refuses with HTTP 403, where the other paths
  // answer with a result code.
  if (request.path == "/download/get.do") return file(request);
  if (!authorised(request)) return resultOnly("EH1011800");
  if (request.path == "/meta/purchaseHistory.do") return history(request);
  if (request.path == "/meta/redownloadRequest.do") return redownload(request);
  if (request.path == "/meta/getDownloadUrl.do") return downloadUrl(request);
  if (request.path == "/meta/downloadComplete.do") {
    const auto form = request.form();
    std::lock_guard lock(mutex_);
    // A missing field is recorded as empty text, and the report is still acknowledged.
    reports_.push_back({form.count("fileUrl") ? form.at("fileUrl") : "", form.count("commoChannel") ? form.at("commoChannel") : "",
                        form.count("result") ? form.at("result") : ""});
    return resultOnly("SM0309000");
  }
  return Response::text(404, "not found");
}

Response FakeMoraStore::history(const Request& request) {
  const auto form = request.form();
  int year = 0, month = 0;
  // The period needs two numbers and at least seven characters: "2024/05" passes, "2024/5" is
  // refused.
  if (!form.count("count") || !form.count("page") || form.count("sortColumn") == 0 || form.at("sortColumn") != "3" ||
      form.count("sortOrder") == 0 || form.at("sortOrder") != "2" || !form.count("period") ||
      std::sscanf(form.at("period").c_str(), "%d/%d", &year, &month) != 2 || form.at("period").size() < 7)
    return resultOnly("EM0307999");
  const long count = std::stol(form.at("count")), page = std::stol(form.at("page"));
  // Pages count from 1, so after this check the start index below cannot be negative.
  if (count <= 0 || page <= 0) return resultOnly("EM0307999");
  // Matching purchases are copied out under the lock, and the page is then built without it.
  std::vector<Purchase> inMonth;
  {
    std::lock_guard lock(mutex_);
    if (endlessHistory_) {
      // The id is made from the month and page, so pages do not repeat a purchase: 2024/05, page 3
      // gives 2024050003. This holds for page numbers below 10000. The total stays one page ahead:
      // with a count of 20, page 3 reports 80 while three pages cover 60.
      const int64_t id = int64_t(year) * 1000000 + int64_t(month) * 10000 + page;
      return answer(Object{{"resultCode", "SM0307000"},
                           {"kindList", Array{Object{{"kind", "05"},
                                                     {"total", int64_t((page + 1) * count)},
                                                     {"list", Array{Object{{"purchaseId", id}, {"mediaType", 8},
                                                                           {"trackCount", 2}, {"title", "more"}}}}}}}});
    }
    for (const Purchase& p : purchases_)
      if (p.year == year && p.month == month) inMonth.push_back(p);
  }
  Array list;
  // With a count of 20, page 2 covers indexes 20 to 39. A page past the end gives an empty list,
  // not an error.
  for (size_t i = size_t((page - 1) * count); i < inMonth.size() && i < size_t(page * count); ++i) {
    const Purchase& p = inMonth[i];
    Object entry{{"purchaseId", p.purchaseId},
                 {"mediaFormatNo", p.mediaFormatNo},
                 {"kind", p.kind},
                 {"mediaType", p.mediaType},
                 {"bitPerSample", p.bitPerSample},
                 {"samplingFreq", p.samplingFreq},
                 {"title", p.title},
                 {"artistName", p.artistName},
                 {"imageUrl", "https://images.invalid/" + std::to_string(p.purchaseId) + ".jpg"},
                 {"trackCount", int64_t(p.tracks.size())}};
    // A single-track purchase carries its track's numbers in the entry itself. For other purchases
    // the client gets them from redownload().
    if (p.tracks.size() == 1) {
      entry.emplace_back("mediaFlg", 1);
      entry.emplace_back("trackNo", p.tracks[0].trackNo);
      entry.emplace_back("materialNo", std::to_string(p.tracks[0].materialNo));
    }
    list.push_back(std::move(entry));
  }
  // The total is that of the whole month, not of this page, so the client can tell whether to ask
  // for more.
  return answer(Object{{"resultCode", "SM0307000"},
                       {"kindList", Array{Object{{"kind", "05"}, {"total", int64_t(inMonth.size())}, {"list", std::move(list)}}}}});
}

Response FakeMoraStore::redownload(const Request& request) {
  const auto form = request.form();
  if (!form.count("mac") || form.at("mac") != "1" || !form.count("purchaseId")) return resultOnly("EM0310999");
  const int64_t id = std::stoll(form.at("purchaseId"));
  std::lock_guard lock(mutex_);
  for (const Purchase& p : purchases_) {
    if (p.purchaseId != id) continue;
    Array tracks;
    for (const Track& t : p.tracks) tracks.push_back(trackObject(p, t));
    // Purchase 12 gets list id 9012. Asking again writes the same pair, so earlier ids stay valid.
    downloadUrlIds_[9000 + id] = id;
    return answer(Object{{"resultCode", "SM0310000"},
                         {"downloadUrlId", 9000 + id},
                         {"resultList", Array{Object{{"purchaseId", id}, {"trackList", std::move(tracks)}}}}});
  }
  return resultOnly("EM0310204");
}

Response FakeMoraStore::downloadUrl(const Request& request) {
  const auto form = request.form();
  if (!form.count("downloadUrlId")) return resultOnly("EM0308999");
  const int64_t listId = std::stoll(form.at("downloadUrlId"));
  std::lock_guard lock(mutex_);
  // Busy answers come before the id is looked up, so a request with an unknown id uses one up as
  // well.
  if (busyCount_ > 0) {
    --busyCount_;
    // Written by hand: the wait may be any number text, beyond what the JSON writer makes.
    return Response::json(R"({"resultCode": "SM0306010", "waitTime": )" + busyWait_ + "}");
  }
  // An id is known once redownload() has answered for its purchase; a scripted answer to that
  // request registers nothing.
  auto known = downloadUrlIds_.find(listId);
  if (known == downloadUrlIds_.end()) return resultOnly("EM0308999");
  for (const Purchase& p : purchases_) {
    if (p.purchaseId != known->second) continue;
    auto urlOf = [&](const Track& t) { return fileUrlOverride_ ? *fileUrlOverride_ : fileUrl(p.purchaseId, t.trackNo); };
    // The answer has two shapes: one track puts fileUrl directly in the result entry, otherwise
    // the addresses sit in a trackList.
    if (p.tracks.size() == 1)
      return answer(Object{{"resultCode", "SM0308000"},
                           {"resultList", Array{Object{{"purchaseId", p.purchaseId}, {"fileUrl", urlOf(p.tracks[0])}}}}});
    Array tracks;
    for (const Track& t : p.tracks) tracks.push_back(Object{{"trackNo", t.trackNo}, {"mediaFlg", 1}, {"fileUrl", urlOf(t)}});
    return answer(Object{{"resultCode", "SM0308000"},
                         {"resultList", Array{Object{{"purchaseId", p.purchaseId}, {"trackList", std::move(tracks)}}}}});
  }
  return resultOnly("EM0308999");
}

Response FakeMoraStore::file(const Request& request) {
  if (!authorised(request)) return Response::text(403, "forbidden");
  const auto query = request.queryItems();
  if (!query.count("fileUrl")) return Response::text(404, "no file");
  std::lock_guard lock(mutex_);
  for (const Purchase& p : purchases_)
    for (const Track& t : p.tracks) {
      if (query.at("fileUrl") != std::to_string(p.purchaseId) + "_" + std::to_string(t.trackNo)) continue;
      // Works on a copy, so the fault applies again to the next request for this track. Its
      // headers are replaced, while its body, if it has one, is kept instead of the track's
      // content.
      Response r = t.fault ? *t.fault : Response{};
      r.headers = {{"Content-Type", "application/octet-stream"}};
      if (r.body.empty()) r.body = t.content;
      return r;
    }
  return Response::text(404, "no file");
}
