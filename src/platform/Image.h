// A decoded bitmap for artwork: 8-bit RGBA, not premultiplied, rows top to bottom with no
// padding. Decodes JPEG (baseline and progressive), PNG, GIF (first frame) and BMP as stb_image
// reads them, scales down to fit a size keeping the aspect ratio (box halving, then
// stb_image_resize's Mitchell filter), and encodes JPEG (stb_image_write, baseline, JFIF).
// Every operation is safe on any thread; a bitmap is owned by one Image and moves, never copies
// by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class Image {
 public:
  static constexpr const char* kErrorDomain = "ImageErrorDomain";
  enum ErrorCode : long {
    kErrorNoData = 1,      // no bytes at all
    kErrorUnreadable = 2,  // bytes of no known image format, or damaged beyond decoding
    kErrorTooLarge = 3,    // a size over kMaxBitmapBytes, refused before decoding
    kErrorEmpty = 4,       // zero width or height
    kErrorBadArgument = 5, // a target side not above zero, a NaN quality, pixels that do not match the size
    kErrorEncode = 6,      // the encoder refused the bitmap (JPEG holds at most 65,535 pixels a side)
  };

  static constexpr size_t kBytesPerPixel = 4;
  // The largest bitmap an image may have, checked against the size its header claims before
  // anything is decoded: 128 MiB, a picture of about 5,800 x 5,800, well beyond any cover scan
  // kept in tags, while a decode's peak (the decoder's own buffers: up to five times the
  // bitmap for a 16-bit PNG) stays under a gigabyte. A few hundred bytes of hostile header can
  // otherwise claim gigabytes.
  static constexpr uint64_t kMaxBitmapBytes = uint64_t(128) << 20;

  // Decodes encoded image bytes. Nothing for no data, bytes that are no image, a header that
  // claims a zero size or a bitmap over kMaxBitmapBytes (refused before any pixel memory is
  // taken); damaged or truncated data gives nothing or, where the format lets the decoder go
  // on, a picture whose missing part is blank.
  static std::optional<Image> decode(std::span<const uint8_t> bytes, Error* error = nullptr);
  // The same with a lower bitmap limit of the caller's (downloaded artwork, which no one should
  // be able to make decode into hundreds of megabytes); the header's size is checked against
  // the smaller of the two limits before anything is decoded.
  static std::optional<Image> decodeWithin(std::span<const uint8_t> bytes, uint64_t maxBitmapBytes,
                                           Error* error = nullptr);

  // An image over RGBA pixels, width x height x 4 bytes; nothing when the count differs, a
  // side is zero or the bitmap would be over kMaxBitmapBytes.
  static std::optional<Image> fromPixels(uint32_t width, uint32_t height, Data rgba, Error* error = nullptr);

  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t bytesPerRow() const { return size_t(width_) * kBytesPerPixel; }
  std::span<const uint8_t> pixels() const { return {pixels_.get(), bytesPerRow() * height_}; }

  // Artwork scaling: an image wider or taller than the target is redrawn at the largest size
  // that fits inside it with the same aspect ratio (r = width / height: (targetHeight * r,
  // targetHeight) when targetWidth / targetHeight >= r, else (targetWidth, targetWidth / r)),
  // rounded up to whole pixels and at least one pixel a side; an image that already fits
  // comes back unchanged, never enlarged. Nothing for a target side that is not above zero.
  std::optional<Image> scaledToFit(double targetWidth, double targetHeight, Error* error = nullptr) &&;

  // The image as a JPEG file at a compression quality from 0.0 (smallest) to 1.0 (best);
  // qualities outside that range are clamped. Transparent pixels are composed over black,
  // as JPEG has no alpha. Nothing for a NaN quality or a side over 65,535 pixels.
  std::optional<Data> jpegRepresentation(double compressionQuality, Error* error = nullptr) const;

 private:
  // The decoder and the scaler hand out malloc'd bitmaps; the image takes them over as they are.
  struct FreeDeleter {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };
  using Bitmap = std::unique_ptr<uint8_t[], FreeDeleter>;

  Image(uint32_t width, uint32_t height, Bitmap pixels) : width_(width), height_(height), pixels_(std::move(pixels)) {}
  bool isOpaque() const;

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  Bitmap pixels_;
};

}  // namespace platform
