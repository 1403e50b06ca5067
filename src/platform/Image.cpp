#include "platform/Image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace {

// stb_image's memory comes zeroed, a grown block's new part included: this release reads
// tables a damaged file never defined (a JPEG scan naming a Huffman table no DHT segment set
// reads past its tables on whatever the heap held), and zeros keep such reads in bounds and
// the outcome the same on every run.
void* zeroedAllocation(size_t bytes) { return std::calloc(1, bytes); }

// How far one decode may grow a block. Only the PNG decoder grows blocks (the joined image data
// and the inflated rows); a stream that inflates past what its size needs is refused there
// instead of taking memory without end.
thread_local size_t tlGrowthLimitBytes = SIZE_MAX;

void* zeroedReallocation(void* p, size_t oldBytes, size_t newBytes) {
  if (newBytes > tlGrowthLimitBytes) return nullptr;
  auto* grown = static_cast<uint8_t*>(std::realloc(p, newBytes));
  if (grown && newBytes > oldBytes) std::memset(grown + oldBytes, 0, newBytes - oldBytes);
  return grown;
}

}  // namespace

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
#define STBI_MALLOC(bytes) zeroedAllocation(bytes)
#define STBI_REALLOC_SIZED(p, oldBytes, newBytes) zeroedReallocation(p, oldBytes, newBytes)
#define STBI_FREE(p) std::free(p)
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

// Whether every Huffman table of a JPEG (ITU T.81 B.2.4.2) declares at most 256 codes. This
// stb_image release writes past its tables when one declares more, so such a file must never
// reach it. The walk reads segments the way the decoder does (a marker, a 16-bit length, the
// tables of a DHT one after another) and treats every marker-like byte pair outside segments
// (entropy-coded data included) as a marker, so it sees at least every table the decoder
// would. Bytes past the end read as zero, as they do in the decoder.
bool jpegHuffmanTablesFit(std::span<const uint8_t> b) {
  if (b.empty() || b[0] != 0xff) return true;  // the decoder takes only files that open with a marker
  auto byteAt = [&](size_t i) -> unsigned { return i < b.size() ? b[i] : 0; };
  size_t i = 0;
  while (i + 1 < b.size()) {
    if (b[i] != 0xff) {
      ++i;
      continue;
    }
    const uint8_t marker = b[i + 1];
    if (marker == 0xff) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xd9) return true;  // end of image: the decoder reads no further
    // Stuffed zero, TEM, SOI and RST0-7 stand alone.
    if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
      i += 2;
      continue;
    }
    const size_t length = (byteAt(i + 2) << 8) | byteAt(i + 3);
    if (length < 2) return true;  // the decoder stops here
    if (marker == 0xc4) {
      size_t at = i + 4;
      long left = long(length) - 2;
      while (left > 0) {
        size_t codes = 0;
        for (size_t k = 0; k < 16; ++k) codes += byteAt(at + 1 + k);
        if (codes > 256) return false;
        at += 17 + codes;
        left -= long(17 + codes);
      }
      if (left != 0) return true;  // the decoder refuses a table that overruns its segment
    }
    i += 2 + length;
  }
  return true;
}

// Whether every pixel of a paletted BMP (1, 4 or 8 bits, uncompressed) names an entry of its
// palette. This stb_image release keeps the palette in an uninitialised stack array and
// colours a pixel beyond the palette with whatever the stack held, which would leak memory
// into a picture that may be served to other devices. Header fields, palette size and rows
// are read the way the decoder reads them; bytes past the end read as zero, as there.
bool bmpPaletteCoversPixels(std::span<const uint8_t> b) {
  if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') return true;
  auto byteAt = [&](size_t i) -> uint32_t { return i < b.size() ? b[i] : 0; };
  auto le16 = [&](size_t i) { return byteAt(i) | byteAt(i + 1) << 8; };
  auto le32 = [&](size_t i) { return le16(i) | le16(i + 2) << 16; };
  const int64_t offset = int32_t(le32(10));
  const uint32_t headerBytes = le32(14);
  const bool core = headerBytes == 12;
  const uint64_t width = core ? le16(18) : le32(18);
  const int32_t rawHeight = core ? int32_t(le16(20)) : int32_t(le32(22));
  const uint64_t height = rawHeight < 0 ? uint64_t(-int64_t(rawHeight)) : uint64_t(rawHeight);
  const uint32_t bits = le16(core ? 24 : 28);
  if (bits != 1 && bits != 4 && bits != 8) return true;  // no palette, or refused by the decoder
  const int64_t paletteEntries = core ? (offset - 14 - 24) / 3 : (offset - 14 - int64_t(headerBytes)) >> 2;
  if (paletteEntries >= (int64_t(1) << bits)) return true;
  if (paletteEntries < 1) return width == 0 || height == 0;
  const uint64_t rowBytes = (width * bits + 7) / 8;
  const uint64_t stride = rowBytes + ((4 - rowBytes % 4) % 4);
  for (uint64_t y = 0; y < height; ++y) {
    const uint64_t row = uint64_t(offset) + y * stride;
    if (row >= b.size()) break;  // the rest reads as entry 0
    for (uint64_t x = 0; x < width; ++x) {
      const uint32_t byte = byteAt(size_t(row + x * bits / 8));
      const uint32_t index = (byte >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
      if (index >= paletteEntries) return false;
    }
  }
  return true;
}

// Whether an uncompressed BMP holds all the rows its header promises (the last one's padding
// may be missing). BMP has no compression here, so a file shorter than its rows is cut short;
// the decoder would fill the rest with black, spending the time of a full picture on a few
// bytes of header.
bool bmpRowsArePresent(std::span<const uint8_t> b) {
  if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') return true;
  auto byteAt = [&](size_t i) -> uint32_t { return i < b.size() ? b[i] : 0; };
  auto le16 = [&](size_t i) { return byteAt(i) | byteAt(i + 1) << 8; };
  auto le32 = [&](size_t i) { return le16(i) | le16(i + 2) << 16; };
  const int64_t offset = int32_t(le32(10));
  const bool core = le32(14) == 12;
  const uint64_t width = core ? le16(18) : le32(18);
  const int32_t rawHeight = core ? int32_t(le16(20)) : int32_t(le32(22));
  const uint64_t height = rawHeight < 0 ? uint64_t(-int64_t(rawHeight)) : uint64_t(rawHeight);
  const uint32_t bits = le16(core ? 24 : 28);
  const uint32_t compression = core ? 0 : le32(30);
  if ((compression != 0 && compression != 3) || bits == 0 || bits > 32 || offset < 0 || height == 0) return true;
  const uint64_t rowBytes = (width * bits + 7) / 8;
  const uint64_t stride = (rowBytes + 3) / 4 * 4;
  return uint64_t(offset) + stride * (height - 1) + rowBytes <= b.size();
}

// A PNG rewritten for this stb_image release where it needs it; nothing when it needs nothing.
// - PLTE chunks of a palette PNG with fewer than 256 entries are padded to 256 black ones: the
//   decoder keeps the palette in an uninitialised stack array and colours a pixel that names an
//   entry past the PLTE with whatever the stack held (PNG calls such pixels an error, and black
//   is what decoders commonly show for them).
// - Empty IDAT chunks are left out (the image data is the IDATs joined, so nothing changes):
//   the decoder copies an empty first one through a null pointer.
// Chunks are walked by their lengths, as the decoder walks them; it checks no CRC, so a padded
// chunk keeps its old one. An IDAT chunk longer than the data left is reported as cut short: the
// decoder would take room for all of it (up to 2 GiB for a few bytes) before finding out.
std::optional<Data> pngPrepared(std::span<const uint8_t> b, bool& dataCutShort) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  constexpr size_t kFullPaletteBytes = 256 * 3;
  constexpr size_t kColourTypeAt = 25;  // signature 8, IHDR length and type 8, width and height 8, depth 1
  if (b.size() <= kColourTypeAt || !std::equal(std::begin(kSignature), std::end(kSignature), b.begin()) ||
      std::memcmp(&b[12], "IHDR", 4) != 0)
    return std::nullopt;
  const bool palette = b[kColourTypeAt] == 3;
  Data out;
  size_t copied = 0;
  for (size_t i = sizeof kSignature; i + 8 <= b.size();) {
    const size_t length = size_t(b[i]) << 24 | size_t(b[i + 1]) << 16 | size_t(b[i + 2]) << 8 | b[i + 3];
    const uint8_t* type = &b[i + 4];
    if (length > b.size() - i - 8 || b.size() - i - 8 - length < 4) {
      // Cut short: the decoder stops here, but takes room for image data before it reads it.
      dataCutShort = std::memcmp(type, "IDAT", 4) == 0;
      break;
    }
    if (palette && std::memcmp(type, "PLTE", 4) == 0 && length >= 3 && length < kFullPaletteBytes && length % 3 == 0) {
      out.insert(out.end(), b.begin() + long(copied), b.begin() + long(i));
      out.insert(out.end(), {0, 0, uint8_t(kFullPaletteBytes >> 8), uint8_t(kFullPaletteBytes & 0xff)});
      out.insert(out.end(), b.begin() + long(i + 4), b.begin() + long(i + 8 + length));
      out.resize(out.size() + kFullPaletteBytes - length, 0);
      copied = i + 8 + length;  // the CRC follows from the original
    } else if (length == 0 && std::memcmp(type, "IDAT", 4) == 0) {
      out.insert(out.end(), b.begin() + long(copied), b.begin() + long(i));
      copied = i + 12;
    }
    if (std::memcmp(type, "IEND", 4) == 0) break;
    i += 12 + length;
  }
  if (copied == 0) return std::nullopt;
  out.insert(out.end(), b.begin() + long(copied), b.end());
  return out;
}

// Halves a bitmap along the flagged axes into `out` ((width + 1) / 2 wide when along x, and
// likewise for the height), each pixel the rounded mean of a 2 x 2 (2 x 1, 1 x 2) block; an odd
// last column or row is averaged with itself. With transparency the colours are weighted by
// their alpha (the mean of premultiplied colours, divided back), so that the invisible colour
// of a transparent pixel does not bleed into its neighbours.
void halve(const uint8_t* source, uint32_t width, uint32_t height, bool alongX, bool alongY, bool opaque, uint8_t* out) {
  const uint32_t outWidth = alongX ? (width + 1) / 2 : width;
  const uint32_t outHeight = alongY ? (height + 1) / 2 : height;
  const size_t stride = size_t(width) * Image::kBytesPerPixel;
  uint8_t* d = out;
  for (uint32_t y = 0; y < outHeight; ++y) {
    const uint32_t y0 = alongY ? 2 * y : y;
    const uint8_t* row0 = source + size_t(y0) * stride;
    const uint8_t* row1 = alongY && y0 + 1 < height ? row0 + stride : row0;
    if (opaque) {
      // Plain byte loops the compiler can vectorise; the odd last column pairs with itself.
      constexpr size_t n = Image::kBytesPerPixel;
      if (alongX) {
        const size_t pairBytes = size_t(width / 2) * n;
        for (size_t i = 0; i < pairBytes; i += n)
          for (size_t k = 0; k < n; ++k)
            d[i + k] = uint8_t((unsigned(row0[2 * i + k]) + row0[2 * i + n + k] + row1[2 * i + k] + row1[2 * i + n + k] + 2) >> 2);
        if (width % 2)
          for (size_t k = 0; k < n; ++k)
            d[pairBytes + k] = uint8_t((unsigned(row0[stride - n + k]) + row1[stride - n + k] + 1) >> 1);
      } else {
        for (size_t i = 0; i < stride; ++i) d[i] = uint8_t((unsigned(row0[i]) + row1[i] + 1) >> 1);
      }
      d += size_t(outWidth) * n;
      continue;
    }
    for (uint32_t x = 0; x < outWidth; ++x, d += Image::kBytesPerPixel) {
      const uint32_t x0 = alongX ? 2 * x : x;
      const size_t a = size_t(x0) * Image::kBytesPerPixel;
      const size_t b = alongX && x0 + 1 < width ? a + Image::kBytesPerPixel : a;
      const uint8_t* block[4] = {row0 + a, row0 + b, row1 + a, row1 + b};
      const unsigned alpha = unsigned(block[0][3]) + block[1][3] + block[2][3] + block[3][3];
      for (size_t k = 0; k < 3; ++k) {
        unsigned weighted = 0;
        for (const uint8_t* p : block) weighted += unsigned(p[k]) * p[3];
        d[k] = alpha ? uint8_t((weighted + alpha / 2) / alpha) : 0;
      }
      d[3] = uint8_t((alpha + 2) >> 2);
    }
  }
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
  return decodeWithin(bytes, kMaxBitmapBytes, error);
}

std::optional<Image> Image::decodeWithin(std::span<const uint8_t> bytes, uint64_t maxBitmapBytes, Error* error) {
  maxBitmapBytes = std::min(maxBitmapBytes, kMaxBitmapBytes);
  if (bytes.empty()) return refuse(error, kErrorNoData, "no image data");
  if (bytes.size() > size_t(INT_MAX)) return refuse(error, kErrorTooLarge, "image data over 2 GiB");
  const int length = int(bytes.size());
  if (!jpegHuffmanTablesFit(bytes)) return refuse(error, kErrorUnreadable, "JPEG Huffman table of over 256 codes");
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
  if (bitmapBytes(uint64_t(width), uint64_t(height)) > maxBitmapBytes)
    return refuse(error, kErrorTooLarge,
                "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large");
  if (!bmpRowsArePresent(bytes)) return refuse(error, kErrorUnreadable, "BMP data cut short");
  if (!bmpPaletteCoversPixels(bytes)) return refuse(error, kErrorUnreadable, "BMP pixels outside their palette");
  bool dataCutShort = false;
  const std::optional<Data> prepared = pngPrepared(bytes, dataCutShort);
  if (dataCutShort) return refuse(error, kErrorUnreadable, "PNG data cut short");
  if (prepared && prepared->size() > size_t(INT_MAX)) return refuse(error, kErrorTooLarge, "image data over 2 GiB");
  const std::span<const uint8_t> decoded = prepared ? std::span<const uint8_t>(*prepared) : bytes;
  // Growth the decoder may need: the joined image data (at most twice the input, as it doubles)
  // and inflated rows of up to 8 bytes a pixel plus a filter byte a row, doubled once, for
  // interlaced pictures whose rows outgrow the first guess.
  tlGrowthLimitBytes = 2 * decoded.size() + 2 * (8 * size_t(width) * size_t(height) + 8 * size_t(height)) + (1 << 20);
  int decodedWidth = 0, decodedHeight = 0;
  Bitmap pixels(stbi_load_from_memory(decoded.data(), int(decoded.size()), &decodedWidth, &decodedHeight, &channels,
                                      int(kBytesPerPixel)));
  tlGrowthLimitBytes = SIZE_MAX;
  if (!pixels) return refuse(error, kErrorUnreadable, "image data damaged");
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
  // The picture is first halved by box averages while it stays at least twice the result's
  // size: the filter then works on a quarter of the pixels or fewer, with the same look, and
  // its work stays bounded by the result's size however large the picture. An opaque picture
  // (every cover from a JPEG) skips the weighting by alpha.
  const bool opaque = isOpaque();
  const uint8_t* source = pixels_.get();
  uint32_t sourceWidth = width_, sourceHeight = height_;
  Bitmap reduced;
  while (sourceWidth >= 4 * uint64_t(width) || sourceHeight >= 4 * uint64_t(height)) {
    const bool alongX = sourceWidth >= 4 * uint64_t(width), alongY = sourceHeight >= 4 * uint64_t(height);
    const uint32_t halfWidth = alongX ? (sourceWidth + 1) / 2 : sourceWidth;
    const uint32_t halfHeight = alongY ? (sourceHeight + 1) / 2 : sourceHeight;
    Bitmap half(static_cast<uint8_t*>(std::malloc(bitmapBytes(halfWidth, halfHeight))));
    if (!half) return refuse(error, kErrorTooLarge, "out of memory");
    halve(source, sourceWidth, sourceHeight, alongX, alongY, opaque, half.get());
    reduced = std::move(half);
    source = reduced.get();
    sourceWidth = halfWidth;
    sourceHeight = halfHeight;
  }
  Bitmap pixels(static_cast<uint8_t*>(std::malloc(bitmapBytes(width, height))));
  if (!pixels) return refuse(error, kErrorTooLarge, "out of memory");
  if (!stbir_resize_uint8_generic(source, int(sourceWidth), int(sourceHeight), int(size_t(sourceWidth) * kBytesPerPixel),
                                  pixels.get(), int(width), int(height), int(size_t(width) * kBytesPerPixel),
                                  int(kBytesPerPixel), opaque ? STBIR_ALPHA_CHANNEL_NONE : 3, 0, STBIR_EDGE_CLAMP,
                                  STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr))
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
