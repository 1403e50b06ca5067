#include "library/model/RemoteImageFetch.h"

#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OvCurl.h"
#include "platform/Url.h"

namespace RemoteImageFetch {
namespace {

constexpr long kMaxRedirects = 5;

std::mutex gLimitsMutex;
Limits gLimits;

// The pictures kept for sharedImageWithURL, the latest used first.
struct Shared {
  std::string address;
  std::shared_ptr<const platform::Image> image;
  uint64_t bytes = 0;
};

std::optional<platform::Image> copyOf(const platform::Image& image) {
  const auto pixels = image.pixels();
  return platform::Image::fromPixels(image.width(), image.height(), platform::Data(pixels.begin(), pixels.end()));
}
std::mutex gSharedMutex;
std::list<Shared> gShared;
uint64_t gSharedBytes = 0;

struct Body {
  std::vector<uint8_t> bytes;
  uint64_t maxBytes = 0;
  bool overCap = false;
};

// Called by libcurl with each piece of the body; a body past the cap ends the transfer.
size_t writeBody(char* data, size_t size, size_t count, void* context) noexcept {
  auto& body = *static_cast<Body*>(context);
  const size_t length = size * count;
  if (body.bytes.size() + length > body.maxBytes) {
    body.overCap = true;
    return 0;  // less than given: libcurl stops with a write error
  }
  try {
    body.bytes.insert(body.bytes.end(), data, data + length);
  } catch (...) {
    return 0;
  }
  return length;
}

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { ovcurl::easy_cleanup(easy); }
};

// A transfer that may succeed when tried again: the server was not reached, the connection broke
// or the time ran out.
bool isUnreached(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

// A status that says the server is busy or failed for now, not that there is no picture.
bool isBusy(long status) { return status >= 500 || status == 408 || status == 429; }

// The answer's HTTP status.
long responseCode(CURL* easy) {
  long status = 0;
  ovcurl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

Limits limits() {
  std::lock_guard lock(gLimitsMutex);
  return gLimits;
}

void setLimits(const Limits& limits) {
  std::lock_guard lock(gLimitsMutex);
  gLimits = limits;
}

std::optional<platform::Image> imageWithURL(std::string_view address) { return imageWithURL(address, limits()); }

std::optional<platform::Image> imageWithURL(std::string_view address, const Limits& limits, bool* unreached) {
  if (unreached) *unreached = false;
  const platform::Url url = platform::Url::parse(address);
  if (!url.isValid()) return std::nullopt;
  const std::string scheme = url.scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;

  // libcurl is loaded on the first download; without it there is no picture, and the reason is
  // told once.
  std::unique_ptr<CURL, EasyDeleter> easy(ovcurl::easy_init());
  if (!easy) {
    static std::once_flag told;
    std::call_once(told, [] { std::fprintf(stderr, "RemoteImageFetch: %s\n", ovcurl::loadError().c_str()); });
    return std::nullopt;
  }
  const std::string text(address);
  Body body;
  body.maxBytes = limits.maxBodyBytes;
  CURL* e = easy.get();
  ovcurl::setWebTransfer(e, text.c_str(), kMaxRedirects);
  ovcurl::easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
  ovcurl::easy_setopt(e, CURLOPT_TIMEOUT_MS, long(limits.totalTimeout.count()));
  // A length announced over the cap is refused before any of the body is read.
  ovcurl::easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
  ovcurl::easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  ovcurl::easy_setopt(e, CURLOPT_WRITEFUNCTION, &writeBody);
  ovcurl::easy_setopt(e, CURLOPT_WRITEDATA, &body);
  const CURLcode code = ovcurl::easy_perform(e);
  const long status = responseCode(e);
  if (code != CURLE_OK || body.overCap) {
    if (unreached && !body.overCap)
      *unreached = isUnreached(code) || (code == CURLE_HTTP_RETURNED_ERROR && isBusy(status));
    return std::nullopt;
  }
  if (status < 200 || status > 299 || body.bytes.empty()) {
    if (unreached) *unreached = isBusy(status);
    return std::nullopt;
  }
  return platform::Image::decodeWithin(body.bytes, limits.maxBitmapBytes);
}

std::optional<platform::Image> sharedImageWithURL(std::string_view address, bool* unreached) {
  if (unreached) *unreached = false;
  std::shared_ptr<const platform::Image> kept;
  {
    std::lock_guard lock(gSharedMutex);
    for (auto it = gShared.begin(); it != gShared.end(); ++it) {
      if (it->address != address) continue;
      gShared.splice(gShared.begin(), gShared, it);
      kept = gShared.front().image;
      break;
    }
  }
  if (kept) return copyOf(*kept);
  // Downloaded without the lock: another address's download does not wait for this one.
  auto image = imageWithURL(address, limits(), unreached);
  if (!image) return image;
  const uint64_t bytes = image->bytesPerRow() * uint64_t(image->height());
  if (bytes > kSharedImageBytes) return image;
  auto copy = copyOf(*image);
  if (!copy) return image;
  std::lock_guard lock(gSharedMutex);
  std::erase_if(gShared, [&](const Shared& entry) {
    if (entry.address != address) return false;
    gSharedBytes -= entry.bytes;
    return true;
  });
  gShared.push_front({std::string(address), std::make_shared<const platform::Image>(std::move(*copy)), bytes});
  gSharedBytes += bytes;
  while (gShared.size() > kSharedImagesKept || gSharedBytes > kSharedImageBytes) {
    gSharedBytes -= gShared.back().bytes;
    gShared.pop_back();
  }
  return image;
}

void forgetSharedImages() {
  std::lock_guard lock(gSharedMutex);
  gShared.clear();
  gSharedBytes = 0;
}

}  // namespace RemoteImageFetch
