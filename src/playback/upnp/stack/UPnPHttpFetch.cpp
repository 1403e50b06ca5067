/*
 * Runs one blocking libcurl transfer per call. Both get and postSoap go through perform, which
 * takes a new handle, gathers the body through write into a Sink, and sorts the outcome into too
 * large, timed out after connecting, other transport failure, or answered. The HTTP status is left
 * to the callers: get accepts 200 only, postSoap hands on whatever came.
 */
#include "playback/upnp/stack/UPnPHttpFetch.h"

#include <algorithm>
#include <memory>

#include "platform/OvCurl.h"
#include "playback/upnp/stack/UPnPDescriptionParser.h"
#include "playback/upnp/stack/UPnPStackDevice.h"

namespace UPnPHttpFetch {

namespace {

// Borrows the caller's body. tooLarge lets perform tell a refused body from other write failures,
// which curl reports with the same code.
struct Sink {
  std::string* body;
  bool tooLarge = false;
};

// Returning fewer bytes than given makes libcurl abort the transfer. The check comes before the
// append, so body never grows past the limit; exactly the limit still passes.
size_t write(char* data, size_t size, size_t count, void* user) noexcept {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink->body->size() + bytes > UPnPDescriptionParser::kMaxDocumentBytes) {
    sink->tooLarge = true;
    return 0;
  }
  sink->body->append(data, bytes);
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { ovcurl::easy_cleanup(easy); }
};

struct HeaderListDeleter {
  void operator()(curl_slist* list) const noexcept { ovcurl::slist_free_all(list); }
};

// One transfer; `status` gets the HTTP status when an answer arrived.
bool perform(const std::string& url, const std::string* soapAction, const std::string* envelope,
             std::string& body, long& status, platform::Error* error, std::chrono::milliseconds limit) {
  // libcurl is loaded (and initialised) on the first transfer.
  std::unique_ptr<CURL, EasyDeleter> curl(ovcurl::easy_init());
  if (!curl) {
    return platform::setError(error, "UPnPHttpErrorDomain", 0, ovcurl::api() ? "no curl handle" : ovcurl::loadError());
  }
  // The limit in write counts what body already holds, so a reused string must start empty.
  body.clear();
  status = 0;
  Sink sink{&body};
  CURL* handle = curl.get();
  // libcurl does not copy the header list, so it has to live until easy_perform returns.
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  ovcurl::easy_setopt(handle, CURLOPT_URL, url.c_str());
  ovcurl::easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  ovcurl::easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A limit of 2000 ms bounds connecting to 2000 ms too; one of 10000 ms leaves it at 3000.
  ovcurl::easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, std::min(3000L, long(limit.count())));
  ovcurl::easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(limit.count()));
  ovcurl::easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  ovcurl::easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write);
  ovcurl::easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  if (envelope) {
    curl_slist* list = ovcurl::slist_append(nullptr, "Content-Type: text/xml; charset=\"utf-8\"");
    list = ovcurl::slist_append(list, ("SOAPACTION: \"" + *soapAction + "\"").c_str());
    // An empty Expect keeps libcurl from waiting for "100 Continue" before it sends a larger
    // envelope.
    list = ovcurl::slist_append(list, "Expect:");
    headers.reset(list);
    ovcurl::easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    ovcurl::easy_setopt(handle, CURLOPT_POSTFIELDS, envelope->data());
    ovcurl::easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope->size()));
  }
  const CURLcode code = ovcurl::easy_perform(handle);
  ovcurl::easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Tested before the curl code, since the aborted write also makes easy_perform fail.
  if (sink.tooLarge) return platform::setError(error, "UPnPHttpErrorDomain", 0, "answer too large: " + url);
  curl_off_t connectedMicroseconds = 0;
  // A connect time above zero means the connection stood; a timeout while still connecting takes
  // the general error below, unmarked. The seconds in the message round up: 2500 ms reads as 3 s.
  if (code == CURLE_OPERATION_TIMEDOUT &&
      ovcurl::easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectedMicroseconds) == CURLE_OK &&
      connectedMicroseconds > 0) {
    // The device took the request and went quiet: said as such, and marked so it is not asked again.
    platform::Error timedOut{"UPnPHttpErrorDomain", code,
                             "no answer from the device within " + std::to_string((limit.count() + 999) / 1000) +
                                 " s: " + url,
                             {}};
    timedOut.userInfo[UPnPStackTimedOutKey] = true;
    if (error) *error = std::move(timedOut);
    return false;
  }
  if (code != CURLE_OK) {
    return platform::setError(error, "UPnPHttpErrorDomain", code, ovcurl::easy_strerror(code) + (": " + url));
  }
  return true;
}

}  // namespace

bool get(const std::string& url, std::string& body, platform::Error* error) {
  long status = 0;
  if (!perform(url, nullptr, nullptr, body, status, error, std::chrono::milliseconds(10000))) return false;
  if (status != 200) {
    return platform::setError(error, "UPnPHttpErrorDomain", status, "HTTP status " + std::to_string(status));
  }
  return true;
}

bool postSoap(const std::string& url, const std::string& soapAction, const std::string& envelope,
              std::string& body, long& status, platform::Error* error, std::chrono::milliseconds limit) {
  return perform(url, &soapAction, &envelope, body, status, error, limit);
}

}  // namespace UPnPHttpFetch
