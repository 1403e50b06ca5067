// The one synchronous image download of media items (media-server album art, remote images,
// streaming covers): an http or https GET through the engine's network byte stream, bounded
// in time and size so that a stalled or hostile server cannot hold the artwork queue or
// exhaust memory, and the body decoded as an image.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Image.h"

namespace RemoteImageFetch {

// The largest body read; a cover picture is far smaller.
constexpr uint64_t kMaxBodyBytes = uint64_t(8) << 20;
// The whole download, however the server trickles.
constexpr std::chrono::milliseconds kTotalLimit{10000};

// The picture at an http(s) address, or nothing: another scheme, a failed or slow request,
// an empty or oversized body, bytes that are no image.
std::optional<platform::Image> imageWithURL(std::string_view address);

}  // namespace RemoteImageFetch
