/*
 * Takes three strings by value and moves them in, so a caller's temporaries are not copied;
 * nothing is validated.
 */
#include "didl/UPnPIcon.h"

#include <utility>

UPnPIcon::UPnPIcon(std::string url, std::string absoluteURL, std::string mimeType,
                   int64_t width, int64_t height, int64_t depth)
    : url_(std::move(url)),
      absoluteURL_(std::move(absoluteURL)),
      mimeType_(std::move(mimeType)),
      width_(width),
      height_(height),
      depth_(depth) {}
