// Fuzz target: artwork images (platform::Image) from any bytes: decode, scale to fit a small
// size the input chooses, encode as JPEG at a quality it chooses, and decode that again. Any
// outcome but a crash, a hang or a sanitizer report is fine; a decoded image must have the
// size it claims, and its own JPEG must decode again at that size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto image = platform::Image::decode(bytes);
  if (!image) return 0;
  if (image->width() == 0 || image->height() == 0 ||
      image->pixels().size() != size_t(image->width()) * image->height() * platform::Image::kBytesPerPixel) {
    std::fprintf(stderr, "ImageFuzz: decoded image and its pixels disagree\n");
    std::abort();
  }
  // The last bytes choose the target (1 to 256 pixels a side) and the quality.
  const double targetWidth = 1 + (size > 0 ? data[size - 1] : 0);
  const double targetHeight = 1 + (size > 1 ? data[size - 2] : 0);
  const double quality = (size > 2 ? data[size - 3] : 0) / 255.0;
  auto scaled = std::move(*image).scaledToFit(targetWidth, targetHeight);
  if (!scaled || scaled->width() > targetWidth || scaled->height() > targetHeight) {
    std::fprintf(stderr, "ImageFuzz: scaling failed or did not fit\n");
    std::abort();
  }
  const auto jpeg = scaled->jpegRepresentation(quality);
  const auto again = jpeg ? platform::Image::decode(*jpeg) : std::nullopt;
  if (!again || again->width() != scaled->width() || again->height() != scaled->height()) {
    std::fprintf(stderr, "ImageFuzz: own JPEG does not decode again\n");
    std::abort();
  }
  return 0;
}
