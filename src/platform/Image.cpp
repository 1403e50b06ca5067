#include "platform/Image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

// stb's code is compiled here, and only here, with its functions static: the formats artwork
// comes in and nothing else (no files, no HDR, no TGA/PSD/PIC/PNM, whose loaders add attack
// surface and no covers), and no clash with any other copy of stb in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace platform {
namespace {

constexpr uint32_t kMaxJpegSidePixels = 65535;

uint64_t bitmapBytes(uint64_t width, uint64_t height) { return width * height * Image::kBytesPerPixel; }

// Fills the error and gives the empty result of any of the operations.
std::nullopt_t refuse(Error* error, Image::ErrorCode code, std::string description) {
  setError(error, Image::kErrorDomain, code, std::move(description));
  return std::nullopt;
}

// A fitted side in whole pixels: rounded up (a side a hair above a whole number from floating
// point error stays that number), at least 1, never above the source side.
uint32_t fittedPixels(double side, uint32_t sourcePixels) {
  const double up = std::ceil(side - 1e-6);
  if (!(up >= 1)) return 1;
  return up >= double(sourcePixels) ? sourcePixels : uint32_t(up);
}

// Collects the JPEG writer's output; an allocation failure is remembered, never thrown into C.
struct JpegSink {
  Data bytes;
  bool failed = false;
  static void write(void* context, void* data, int size) noexcept {
    auto* sink = static_cast<JpegSink*>(context);
    if (sink->failed || size <= 0) return;
    try {
      const auto* begin = static_cast<const uint8_t*>(data);
      sink->bytes.insert(sink->bytes.end(), begin, begin + size);
    } catch (...) {
      sink->failed = true;
    }
  }
};

}  // namespace

Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)), pixels_(std::move(other.pixels_)) {}

Image& Image::operator=(Image&& other) noexcept {
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  pixels_ = std::move(other.pixels_);
  return *this;
}

std::optional<Image> Image::decode(std::span<const uint8_t> bytes, Error* error) {
  if (bytes.empty()) return refuse(error, kErrorNoData, "no image data");
  if (bytes.size() > size_t(INT_MAX)) return refuse(error, kErrorTooLarge, "image data over 2 GiB");
  const int length = int(bytes.size());
  // The header alone first: its size decides whether decoding may take memory at all.
  int width = 0, height = 0, channels = 0;
  // The decoder's last failure reason names whichever format it tried last, so it is not
  // passed on.
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels))
    return refuse(error, kErrorUnreadable, "not an image of a known format (JPEG, PNG, GIF, BMP), or damaged");
  // A BMP stored top down has a negative height, which the header query passes on as it is.
  if (height < 0) {
    if (height == INT_MIN) return refuse(error, kErrorTooLarge, "image too large");
    height = -height;
  }
  if (width <= 0 || height <= 0) return refuse(error, kErrorEmpty, "image of zero size");
  if (bitmapBytes(uint64_t(width), uint64_t(height)) > kMaxBitmapBytes)
    return refuse(error, kErrorTooLarge,
                "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large");
  int decodedWidth = 0, decodedHeight = 0;
  Bitmap pixels(stbi_load_from_memory(bytes.data(), length, &decodedWidth, &decodedHeight, &channels,
                                      int(kBytesPerPixel)));
  if (!pixels)
    return refuse(error, kErrorUnreadable, "image data damaged");
  // The decoder reads the same header again; a size that differs would mean a bitmap the
  // check above never saw.
  if (decodedWidth != width || decodedHeight != height)
    return refuse(error, kErrorUnreadable, "image size differs from its header");
  return Image(uint32_t(width), uint32_t(height), std::move(pixels));
}

std::optional<Image> Image::fromPixels(uint32_t width, uint32_t height, Data rgba, Error* error) {
  if (width == 0 || height == 0) return refuse(error, kErrorEmpty, "image of zero size");
  if (bitmapBytes(width, height) > kMaxBitmapBytes) return refuse(error, kErrorTooLarge, "image too large");
  if (rgba.size() != bitmapBytes(width, height))
    return refuse(error, kErrorBadArgument, "pixel count does not match the size");
  Bitmap pixels(static_cast<uint8_t*>(std::malloc(rgba.size())));
  if (!pixels) return refuse(error, kErrorTooLarge, "out of memory");
  std::memcpy(pixels.get(), rgba.data(), rgba.size());
  return Image(width, height, std::move(pixels));
}

bool Image::isOpaque() const {
  const uint8_t* p = pixels_.get();
  const size_t count = size_t(width_) * height_;
  for (size_t i = 0; i < count; ++i)
    if (p[i * kBytesPerPixel + 3] != 255) return false;
  return true;
}

std::optional<Image> Image::scaledToFit(double targetWidth, double targetHeight, Error* error) && {
  if (!(targetWidth > 0) || !(targetHeight > 0))
    return refuse(error, kErrorBadArgument, "target size must be above zero");
  if (!(targetWidth < width_ || targetHeight < height_)) return std::move(*this);
  const double ratio = double(width_) / double(height_);
  double fitWidth = targetWidth, fitHeight = targetWidth / ratio;
  if (targetWidth / targetHeight >= ratio) {
    fitWidth = targetHeight * ratio;
    fitHeight = targetHeight;
  }
  const uint32_t width = fittedPixels(fitWidth, width_);
  const uint32_t height = fittedPixels(fitHeight, height_);
  if (width == width_ && height == height_) return std::move(*this);
  Bitmap pixels(static_cast<uint8_t*>(std::malloc(bitmapBytes(width, height))));
  if (!pixels) return refuse(error, kErrorTooLarge, "out of memory");
  // An opaque picture (every cover from a JPEG) skips the weighting by alpha.
  const int alphaChannel = isOpaque() ? STBIR_ALPHA_CHANNEL_NONE : 3;
  if (!stbir_resize_uint8_generic(pixels_.get(), int(width_), int(height_), int(bytesPerRow()), pixels.get(), int(width),
                                  int(height), int(size_t(width) * kBytesPerPixel), int(kBytesPerPixel), alphaChannel,
                                  0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr))
    return refuse(error, kErrorTooLarge, "out of memory while scaling");
  return Image(width, height, std::move(pixels));
}

std::optional<Data> Image::jpegRepresentation(double compressionQuality, Error* error) const {
  if (std::isnan(compressionQuality)) return refuse(error, kErrorBadArgument, "quality is not a number");
  if (width_ > kMaxJpegSidePixels || height_ > kMaxJpegSidePixels)
    return refuse(error, kErrorEncode, "JPEG holds at most 65535 pixels a side");
  const int quality = std::max(1, int(std::lround(std::clamp(compressionQuality, 0.0, 1.0) * 100)));
  JpegSink sink;
  int written = 0;
  if (isOpaque()) {
    // The writer takes red, green and blue of each four bytes and leaves alpha.
    written = stbi_write_jpg_to_func(&JpegSink::write, &sink, int(width_), int(height_), int(kBytesPerPixel),
                                     pixels_.get(), quality);
  } else {
    const size_t count = size_t(width_) * height_;
    Data rgb;
    try {
      rgb.resize(count * 3);
    } catch (const std::bad_alloc&) {
      return refuse(error, kErrorEncode, "out of memory");
    }
    const uint8_t* p = pixels_.get();
    for (size_t i = 0; i < count; ++i, p += kBytesPerPixel)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t((unsigned(p[c]) * p[3] + 127) / 255);
    written = stbi_write_jpg_to_func(&JpegSink::write, &sink, int(width_), int(height_), 3, rgb.data(), quality);
  }
  if (!written || sink.failed || sink.bytes.empty())
    return refuse(error, kErrorEncode, "JPEG encoding failed");
  return std::move(sink.bytes);
}

}  // namespace platform
