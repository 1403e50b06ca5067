// The one synchronous image download of media items (media-server album art, remote images,
// streaming covers): an http or https GET through libcurl, bounded so that a stalled or
// hostile server can neither hold the artwork queue nor exhaust memory: a connect time-out,
// a time-out for the whole request however the server trickles, a cap on the body, http and
// https only (redirects too), and the picture's size checked from its header before it is
// decoded.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Image.h"

namespace RemoteImageFetch {

// The largest body read; a cover picture is far smaller.
constexpr uint64_t kMaxBodyBytes = uint64_t(8) << 20;
// Reaching the server.
constexpr std::chrono::milliseconds kConnectLimit{3000};
// The whole download, however the server trickles.
constexpr std::chrono::milliseconds kTotalLimit{10000};
// The largest decoded picture: 4096 x 4096, more than any cover a server offers.
constexpr uint64_t kMaxBitmapBytes = uint64_t(64) << 20;

struct Limits {
  std::chrono::milliseconds connectTimeout = kConnectLimit;
  std::chrono::milliseconds totalTimeout = kTotalLimit;
  uint64_t maxBodyBytes = kMaxBodyBytes;
  uint64_t maxBitmapBytes = kMaxBitmapBytes;
};

// The limits every download of the process uses (the defaults above); tests shorten them.
Limits limits();
void setLimits(const Limits& limits);

// The picture at an http(s) address, or nothing: another scheme, a failed, refused or slow
// request, a status other than 2xx, an empty or oversized body, bytes that are no image or
// a picture over the bitmap limit. With `unreached`, it tells whether nothing came because the
// server was not reached, was busy (a 5xx, 408 or 429 status) or ran out of time, so that
// asking again later may bring the picture; false for an answer without one.
std::optional<platform::Image> imageWithURL(std::string_view address);
std::optional<platform::Image> imageWithURL(std::string_view address, const Limits& limits,
                                            bool* unreached = nullptr);

// The same, for a picture many items name (a media server offers one folder cover for each of
// the folder's songs, a streaming service one album cover for each track): the last few
// pictures downloaded are kept by address, so a list of a folder's songs downloads its cover
// once, not once per row. A failed download is not kept.
std::optional<platform::Image> sharedImageWithURL(std::string_view address, bool* unreached = nullptr);
// Drops the pictures kept.
void forgetSharedImages();

// The pictures kept at most, and their bitmaps' bytes at most.
constexpr size_t kSharedImagesKept = 8;
constexpr uint64_t kSharedImageBytes = uint64_t(16) << 20;

}  // namespace RemoteImageFetch
