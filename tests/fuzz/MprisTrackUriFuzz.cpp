// Track URIs read from what a music app publishes over MPRIS: the input, split at its first
// newline, is the track's address and its track-id path.
#include <cstdint>
#include <string>

#include "streaming/desktopapp/MprisTrackUri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t newline = text.find('\n');
  const std::string url = text.substr(0, newline);
  const std::string trackId = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  (void)MprisTrackUri::fromMetadata(url, trackId);
  (void)MprisTrackUri::fromMetadata(trackId, url);
  return 0;
}
