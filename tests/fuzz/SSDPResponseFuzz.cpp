// Fuzz target: an SSDP answer or announcement as any host of the network may send it. Whatever
// the bytes, an answer or alive read has an http location, both have a "uuid:" device name
// without "::", and a lifetime within one day.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "playback/upnp/stack/UPnPSSDPSearch.h"

namespace {

void checkAnnouncement(std::string_view datagram) {
  auto announcement = UPnPSSDPSearch::parseAnnouncement(datagram);
  if (!announcement) return;
  if (announcement->udn.size() <= 5 || ::strncasecmp(announcement->udn.c_str(), "uuid:", 5) != 0) std::abort();
  if (announcement->udn.find("::") != std::string::npos) std::abort();
  if (!announcement->alive) return;
  if (announcement->location.size() < 8 || ::strncasecmp(announcement->location.c_str(), "http://", 7) != 0) std::abort();
  if (announcement->maxAge < 1 || announcement->maxAge > 86400) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  checkAnnouncement(datagram);
  auto response = UPnPSSDPSearch::parseResponse(datagram);
  if (!response) return 0;
  if (response->location.size() < 8 || ::strncasecmp(response->location.c_str(), "http://", 7) != 0) std::abort();
  if (response->udn.size() < 5 || ::strncasecmp(response->udn.c_str(), "uuid:", 5) != 0) std::abort();
  if (response->udn.find("::") != std::string::npos) std::abort();
  if (response->maxAge < 1 || response->maxAge > 86400) std::abort();
  return 0;
}
