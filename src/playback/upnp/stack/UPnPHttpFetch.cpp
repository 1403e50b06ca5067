#include "playback/upnp/stack/UPnPHttpFetch.h"

#include <curl/curl.h>

#include <memory>

#include "playback/upnp/stack/UPnPDescriptionParser.h"

namespace UPnPHttpFetch {

namespace {

struct Sink {
  std::string* body;
  bool tooLarge = false;
};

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

// One transfer; `status` gets the HTTP status when an answer arrived.
bool perform(const std::string& url, const std::string* soapAction, const std::string* envelope,
             std::string& body, long& status, platform::Error* error) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return platform::setError(error, "UPnPHttpErrorDomain", 0, "no curl handle");
  body.clear();
  status = 0;
  Sink sink{&body};
  CURL* handle = curl.get();
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, envelope ? 30000L : 10000L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  if (envelope) {
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: text/xml; charset=\"utf-8\"");
    list = curl_slist_append(list, ("SOAPACTION: \"" + *soapAction + "\"").c_str());
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, envelope->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope->size()));
  }
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (sink.tooLarge) return platform::setError(error, "UPnPHttpErrorDomain", 0, "answer too large: " + url);
  if (code != CURLE_OK) {
    return platform::setError(error, "UPnPHttpErrorDomain", code, curl_easy_strerror(code) + (": " + url));
  }
  return true;
}

}  // namespace

bool get(const std::string& url, std::string& body, platform::Error* error) {
  long status = 0;
  if (!perform(url, nullptr, nullptr, body, status, error)) return false;
  if (status != 200) {
    return platform::setError(error, "UPnPHttpErrorDomain", status, "HTTP status " + std::to_string(status));
  }
  return true;
}

bool postSoap(const std::string& url, const std::string& soapAction, const std::string& envelope,
              std::string& body, long& status, platform::Error* error) {
  return perform(url, &soapAction, &envelope, body, status, error);
}

}  // namespace UPnPHttpFetch
