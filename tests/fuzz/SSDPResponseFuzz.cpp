// Fuzz target: an SSDP answer as any host of the network may send it. Whatever the bytes, an
// answer read has an http location and a "uuid:" device name without "::", and a lifetime
// within one day.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "playback/upnp/stack/UPnPSSDPSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto response = UPnPSSDPSearch::parseResponse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!response) return 0;
  if (response->location.size() < 8 || ::strncasecmp(response->location.c_str(), "http://", 7) != 0) std::abort();
  if (response->udn.size() < 5 || ::strncasecmp(response->udn.c_str(), "uuid:", 5) != 0) std::abort();
  if (response->udn.find("::") != std::string::npos) std::abort();
  if (response->maxAge < 1 || response->maxAge > 86400) std::abort();
  return 0;
}
