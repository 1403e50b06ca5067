// The watch companion's frames as they arrive on its socket from a peer: a stream of
// length-prefixed typed values, each at most as long as the session takes from a peer. Any bytes
// give values or a refusal, never a crash; every value read encodes again to bytes that read
// back to the same value (compared as bytes, so that a NaN equals itself), and the command and
// reply readers take whatever dictionary came.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "extras/watch/WatchMessages.h"
#include "extras/watch/WatchWireFormat.h"

namespace {

void requireWatchFrame(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> rest(data, size);
  while (rest.size() >= kWatchFrameHeaderBytes) {
    const auto length = WatchWireFormat::readFrameLength(
        std::span<const uint8_t, kWatchFrameHeaderBytes>(rest.data(), kWatchFrameHeaderBytes), kMaxWatchCommandFrameBytes);
    if (!length) return 0;
    rest = rest.subspan(kWatchFrameHeaderBytes);
    if (rest.size() < *length) return 0;
    const auto value = WatchWireFormat::decodeValue(rest.first(*length));
    rest = rest.subspan(*length);
    if (!value) continue;
    const auto encoded = WatchWireFormat::encodeValue(*value);
    const auto again = WatchWireFormat::decodeValue(encoded);
    requireWatchFrame(again && WatchWireFormat::encodeValue(*again) == encoded);
    if (value->isDictionary()) {
      const auto request = Request::requestFromMessage(value->dictionaryValue());
      requireWatchFrame(Request::requestFromMessage(request.messageDictionary()).command == request.command);
      if (auto response = Response::responseFromMessage(value->dictionaryValue()))
        requireWatchFrame(Response::responseFromMessage(response->messageDictionary()).has_value());
    }
  }
  return 0;
}
