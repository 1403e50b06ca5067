#include "platform/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "support/TestSupport.h"

namespace {

using platform::Data;
using platform::Error;
using platform::Image;

struct Rgba {
  uint8_t r, g, b, a;
};

// Written through a plain pointer: inserting pixel by pixel took seconds for the megapixel
// pictures below in the unoptimised test build.
Data pixelsOf(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& at) {
  Data out(size_t(width) * height * 4);
  uint8_t* pixel = out.data();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x, pixel += 4) {
      const Rgba p = at(x, y);
      pixel[0] = p.r;
      pixel[1] = p.g;
      pixel[2] = p.b;
      pixel[3] = p.a;
    }
  return out;
}

Image imageOf(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& at) {
  auto image = Image::fromPixels(width, height, pixelsOf(width, height, at));
  EXPECT_TRUE(image);
  return std::move(*image);
}

Rgba pixelAt(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.pixels().data() + y * image.bytesPerRow() + x * Image::kBytesPerPixel;
  return {p[0], p[1], p[2], p[3]};
}

// Smooth ramps with a hard edge: what a cover looks like to a JPEG coder.
Rgba gradient(uint32_t x, uint32_t y) {
  return {uint8_t(x * 4), uint8_t(y * 5), uint8_t(x < 32 ? 40 : 210), 255};
}

// Largest and mean difference of the colour channels of two images of one size.
std::pair<int, double> colourError(const Image& a, const Image& b) {
  int largest = 0;
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.pixels().size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(a.pixels()[i]) - int(b.pixels()[i]));
    largest = std::max(largest, d);
    sum += d;
    ++count;
  }
  return {largest, sum / double(count)};
}

void appendBigEndian32(Data& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
void appendLittleEndian(Data& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Headers that claim a size, with no or almost no pixel data behind them.
Data pngClaiming(uint32_t width, uint32_t height, bool withData) {
  Data out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* type, const Data& body) {
    appendBigEndian32(out, uint32_t(body.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    appendBigEndian32(out, 0);  // the decoder does not check CRCs
  };
  Data header;
  appendBigEndian32(header, width);
  appendBigEndian32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk("IHDR", header);
  if (withData) chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return out;
}

Data jpegClaiming(uint32_t width, uint32_t height) {
  Data out = {0xff, 0xd8, 0xff, 0xc0, 0x00, 17, 8};
  out.insert(out.end(), {uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3});
  for (uint8_t c = 1; c <= 3; ++c) out.insert(out.end(), {c, 0x11, 0});
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

Data gifClaiming(uint32_t width, uint32_t height) {
  Data out = {'G', 'I', 'F', '8', '9', 'a'};
  appendLittleEndian(out, width, 2);
  appendLittleEndian(out, height, 2);
  out.insert(out.end(), {0, 0, 0, ';'});
  return out;
}

Data bmpClaiming(int32_t width, int32_t height, Data pixels = Data(12, 0x80)) {
  Data out = {'B', 'M'};
  appendLittleEndian(out, uint32_t(54 + pixels.size()), 4);
  appendLittleEndian(out, 0, 4);
  appendLittleEndian(out, 54, 4);
  appendLittleEndian(out, 40, 4);
  appendLittleEndian(out, uint32_t(width), 4);
  appendLittleEndian(out, uint32_t(height), 4);
  appendLittleEndian(out, 1, 2);   // planes
  appendLittleEndian(out, 24, 2);  // bits per pixel
  for (int i = 0; i < 6; ++i) appendLittleEndian(out, 0, 4);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

TEST(ImageTest, JpegRoundTripKeepsSizeAndColour) {
  const Image original = imageOf(64, 48, gradient);
  struct Case {
    double quality;
    int largestError;
    double meanError;
  } cases[] = {{1.0, 12, 1.0}, {0.9, 48, 3.0}, {0.5, 80, 6.0}};
  size_t previousBytes = SIZE_MAX;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    const auto jpeg = original.jpegRepresentation(c.quality);
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xff);
    EXPECT_EQ((*jpeg)[1], 0xd8);
    EXPECT_LT(jpeg->size(), previousBytes) << "a lower quality must compress more";
    previousBytes = jpeg->size();
    const auto decoded = Image::decode(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 64u);
    EXPECT_EQ(decoded->height(), 48u);
    const auto [largest, mean] = colourError(original, *decoded);
    EXPECT_LE(largest, c.largestError);
    EXPECT_LE(mean, c.meanError);
    EXPECT_EQ(pixelAt(*decoded, 10, 10).a, 255);
  }
  // The whole range is usable: 0 is the smallest file, values beyond the range are clamped.
  const auto smallest = original.jpegRepresentation(0.0);
  const auto clampedLow = original.jpegRepresentation(-3.0);
  const auto clampedHigh = original.jpegRepresentation(7.0);
  ASSERT_TRUE(smallest && clampedLow && clampedHigh);
  EXPECT_EQ(*smallest, *clampedLow);
  EXPECT_EQ(*original.jpegRepresentation(1.0), *clampedHigh);
  EXPECT_LT(smallest->size(), previousBytes);
  Error error;
  EXPECT_FALSE(original.jpegRepresentation(std::nan(""), &error));
  EXPECT_EQ(error.code, Image::kErrorBadArgument);
}

TEST(ImageTest, JpegComposesTransparencyOverBlack) {
  struct Case {
    Rgba pixel;
    Rgba expected;
  } cases[] = {
      {{255, 0, 0, 0}, {0, 0, 0, 255}},          // invisible red
      {{255, 255, 255, 128}, {128, 128, 128, 255}},  // half-covered white
      {{0, 0, 255, 255}, {0, 0, 255, 255}},      // opaque blue, next to a transparent pixel
  };
  for (const Case& c : cases) {
    // One transparent pixel in the corner makes the whole image take the alpha path.
    const Image image = imageOf(16, 16, [&](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? Rgba{0, 0, 0, 0} : c.pixel; });
    const auto decoded = Image::decode(*image.jpegRepresentation(1.0));
    ASSERT_TRUE(decoded);
    const Rgba got = pixelAt(*decoded, 8, 8);
    EXPECT_NEAR(got.r, c.expected.r, 3);
    EXPECT_NEAR(got.g, c.expected.g, 3);
    EXPECT_NEAR(got.b, c.expected.b, 3);
    EXPECT_EQ(got.a, 255);
  }
}

// Lossless files made by the ffmpeg tool decode to exactly the pixels they were made from.
TEST(ImageTest, DecodesLosslessFormatsExactly) {
  if (!testsupport::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg tool";
  constexpr uint32_t kWidth = 7, kHeight = 5;
  const Rgba palette[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                          {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 0, 255}};
  auto colour = [&](uint32_t x, uint32_t y) { return palette[(x + 2 * y) % 6]; };
  auto translucent = [&](uint32_t x, uint32_t y) {
    Rgba p = colour(x, y);
    p.a = uint8_t(x * 40 + y);
    return p;
  };
  // A palette of exactly the picture's colours, no dithering.
  const char* kExactPalette =
      "-filter_complex 'split[a][b];[a]palettegen=reserve_transparent=0[p];[b][p]paletteuse=dither=none'";
  auto grey = [](uint32_t x, uint32_t y) {
    const auto v = uint8_t(x * 37 + y * 11);
    return Rgba{v, v, v, 255};
  };
  struct Case {
    const char* name;
    std::function<Rgba(uint32_t, uint32_t)> at;
    const char* inputFormat;  // raw frame handed to the tool: rgba, gray or rgb48be
    const char* outputArgs;
    const char* file;
  } cases[] = {
      {"png rgb", colour, "rgba", "-pix_fmt rgb24", "rgb.png"},
      {"png rgba", translucent, "rgba", "-pix_fmt rgba", "rgba.png"},
      {"png 16-bit", colour, "rgb48be", "-pix_fmt rgb48be", "rgb48.png"},
      {"png grey", grey, "gray", "-pix_fmt gray", "grey.png"},
      {"png palette", colour, "rgba", kExactPalette, "pal8.png"},
      {"bmp", colour, "rgba", "-pix_fmt bgr24", "rgb.bmp"},
      {"gif", colour, "rgba", kExactPalette, "colour.gif"},
  };
  const auto folder = testsupport::makeTempDir("images");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Data rgba = pixelsOf(kWidth, kHeight, c.at);
    Data raw;
    const std::string input = c.inputFormat;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      if (input == "gray") {
        raw.push_back(rgba[i]);
      } else if (input == "rgb48be") {
        for (int k = 0; k < 3; ++k) raw.insert(raw.end(), {rgba[i + k], rgba[i + k]});  // v * 257
      } else {
        raw.insert(raw.end(), rgba.begin() + i, rgba.begin() + i + 4);
      }
    }
    const auto rawPath = folder / "frame.raw";
    std::ofstream(rawPath, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    const auto out = folder / c.file;
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt " + std::string(c.inputFormat) +
                                " -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i '" +
                                rawPath.string() + "' -frames:v 1 " + c.outputArgs + " '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Data bytes = testsupport::readBytes(out);
    Error error;
    const auto image = Image::decode(bytes, &error);
    ASSERT_TRUE(image) << error.description;
    ASSERT_EQ(image->width(), kWidth);
    ASSERT_EQ(image->height(), kHeight);
    EXPECT_EQ(Data(image->pixels().begin(), image->pixels().end()), rgba);
  }
}

// A progressive JPEG holds the same coefficients as the baseline one it was rewritten from
// (jpegtran changes the order of the scans only), so it decodes to the very same pixels.
TEST(ImageTest, DecodesProgressiveJpegLikeItsBaseline) {
  if (!testsupport::haveProgram("jpegtran")) GTEST_SKIP() << "no jpegtran tool";
  const Data baseline = *imageOf(64, 48, gradient).jpegRepresentation(0.9);
  const auto folder = testsupport::makeTempDir("progressive");
  std::ofstream(folder / "baseline.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(baseline.data()), std::streamsize(baseline.size()));
  for (const char* options : {"-progressive", "-progressive -restart 1"}) {
    SCOPED_TRACE(options);
    const auto out = folder / "progressive.jpg";
    const std::string command = std::string("jpegtran ") + options + " -outfile '" + out.string() + "' '" +
                                (folder / "baseline.jpg").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Data progressive = testsupport::readBytes(out);
    const uint8_t progressiveFrame[] = {0xff, 0xc2};
    ASSERT_NE(std::search(progressive.begin(), progressive.end(), std::begin(progressiveFrame), std::end(progressiveFrame)),
              progressive.end());
    const auto a = Image::decode(baseline), b = Image::decode(progressive);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Data(a->pixels().begin(), a->pixels().end()), Data(b->pixels().begin(), b->pixels().end()));
  }
}

// BMP rows run bottom up, or top down when the height is negative.
TEST(ImageTest, DecodesBmpRowsInEitherOrder) {
  // 2 x 2, 24-bit BGR, rows padded to 8 bytes.
  const Data topRow = {0, 0, 255, 0, 255, 0, 0, 0};     // red, green
  const Data bottomRow = {255, 0, 0, 255, 255, 255, 0, 0};  // blue, white
  auto rows = [](const Data& first, const Data& second) {
    Data d = first;
    d.insert(d.end(), second.begin(), second.end());
    return d;
  };
  for (const Data& bmp : {bmpClaiming(2, 2, rows(bottomRow, topRow)), bmpClaiming(2, -2, rows(topRow, bottomRow))}) {
    const auto image = Image::decode(bmp);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->height(), 2u);
    EXPECT_EQ(Data(image->pixels().begin(), image->pixels().end()),
              (Data{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  }
}

// A paletted BMP (1, 4, 8 bits, a palette shorter than the index range allowed) decodes to
// its colours; one whose pixels name entries beyond its palette is refused, as the decoder
// would colour them from uninitialised memory.
TEST(ImageTest, PalettedBmpPixelsMustNameTheirPalette) {
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  auto paletted = [](uint32_t width, uint32_t bits, const std::vector<Rgba>& palette,
                     const std::vector<std::vector<uint8_t>>& rows, int paletteBytesMissing = 0) {
    Data pixels;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {  // bottom up
      Data packed((width * bits + 7) / 8, 0);
      for (uint32_t x = 0; x < width; ++x)
        packed[x * bits / 8] |= uint8_t((*row)[x] << (8 - bits - (x * bits) % 8));
      packed.resize((packed.size() + 3) / 4 * 4, 0);
      pixels.insert(pixels.end(), packed.begin(), packed.end());
    }
    Data out = {'B', 'M'};
    const uint32_t offset = uint32_t(54 + 4 * palette.size()) - uint32_t(paletteBytesMissing);
    appendLittleEndian(out, offset + uint32_t(pixels.size()), 4);
    appendLittleEndian(out, 0, 4);
    appendLittleEndian(out, offset, 4);
    appendLittleEndian(out, 40, 4);
    appendLittleEndian(out, width, 4);
    appendLittleEndian(out, uint32_t(rows.size()), 4);
    appendLittleEndian(out, 1, 2);
    appendLittleEndian(out, bits, 2);
    for (int i = 0; i < 6; ++i) appendLittleEndian(out, 0, 4);
    for (const Rgba& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
    out.resize(offset);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  };
  struct Case {
    const char* name;
    Data bmp;
    std::vector<Rgba> expected;  // empty: refused
  } cases[] = {
      {"8-bit, two entries", paletted(3, 8, {red, blue}, {{0, 1, 1}, {1, 0, 0}}), {red, blue, blue, blue, red, red}},
      {"4-bit, three entries", paletted(3, 4, {red, blue, white}, {{2, 1, 0}, {0, 0, 2}}),
       {white, blue, red, red, red, white}},
      {"1-bit", paletted(9, 1, {red, blue}, {{1, 0, 0, 0, 0, 0, 0, 0, 1}}),
       {blue, red, red, red, red, red, red, red, blue}},
      {"8-bit, an index past the palette", paletted(3, 8, {red, blue}, {{0, 1, 1}, {1, 5, 0}}), {}},
      {"4-bit, the last index past the palette", paletted(3, 4, {red, blue, white}, {{2, 1, 0}, {0, 0, 3}}), {}},
      {"8-bit, a palette of minus one entry", paletted(2, 8, {red}, {{0, 0}}, 8), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    const auto image = Image::decode(c.bmp, &error);
    if (c.expected.empty()) {
      EXPECT_FALSE(image);
      EXPECT_EQ(error.code, Image::kErrorUnreadable);
      continue;
    }
    ASSERT_TRUE(image) << error.description;
    ASSERT_EQ(size_t(image->width()) * image->height(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Rgba got = pixelAt(*image, uint32_t(i % image->width()), uint32_t(i / image->width()));
      EXPECT_EQ(std::tie(got.r, got.g, got.b, got.a),
                std::tie(c.expected[i].r, c.expected[i].g, c.expected[i].b, c.expected[i].a))
          << i;
    }
  }
}

// An 8-bit palette PNG, its rows stored in an uncompressed deflate block, optionally after an
// empty image data chunk.
Data palettePng(uint32_t width, const std::vector<Rgba>& palette, const std::vector<std::vector<uint8_t>>& rows,
                bool emptyDataChunkFirst = false) {
  Data raw;
  for (const auto& row : rows) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Data deflated = {0x78, 0x01, 0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8), uint8_t(~raw.size()),
                   uint8_t(~raw.size() >> 8)};
  deflated.insert(deflated.end(), raw.begin(), raw.end());
  appendBigEndian32(deflated, b << 16 | a);
  Data out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* type, const Data& body) {
    appendBigEndian32(out, uint32_t(body.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    appendBigEndian32(out, 0);
  };
  Data header;
  appendBigEndian32(header, width);
  appendBigEndian32(header, uint32_t(rows.size()));
  header.insert(header.end(), {8, 3, 0, 0, 0});
  chunk("IHDR", header);
  Data entries;
  for (const Rgba& c : palette) entries.insert(entries.end(), {c.r, c.g, c.b});
  chunk("PLTE", entries);
  if (emptyDataChunkFirst) chunk("IDAT", {});
  chunk("IDAT", deflated);
  chunk("IEND", {});
  return out;
}

// Pixels of a palette PNG that name an entry past a short palette show black, the same on
// every run (the decoder alone would colour them from uninitialised memory).
TEST(ImageTest, PalettePngPixelsPastThePaletteShowBlack) {
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
  const std::vector<std::vector<uint8_t>> rows = {{0, 1, 200, 1}, {255, 2, 0, 0}};
  // An empty image data chunk first changes nothing (the decoder alone would copy it through a
  // null pointer).
  for (const Data& png : {palettePng(4, {red, blue}, rows), palettePng(4, {red, blue}, rows, true)}) {
    Error error;
    const auto image = Image::decode(png, &error);
    ASSERT_TRUE(image) << error.description;
    const Rgba expected[] = {red, blue, black, blue, black, black, red, red};
    for (size_t i = 0; i < std::size(expected); ++i) {
      const Rgba got = pixelAt(*image, uint32_t(i % 4), uint32_t(i / 4));
      EXPECT_EQ(std::tie(got.r, got.g, got.b, got.a), std::tie(expected[i].r, expected[i].g, expected[i].b, expected[i].a))
          << i;
    }
  }
}

TEST(ImageTest, ScaledToFitKeepsAspectAndNeverEnlarges) {
  struct Case {
    uint32_t width, height;
    double targetWidth, targetHeight;
    uint32_t expectedWidth, expectedHeight;
  } cases[] = {
      {1000, 1000, 240, 240, 240, 240},            // a square cover for a list row
      {1000, 600, 240, 240, 240, 144},             // landscape: width decides
      {600, 1000, 240, 240, 144, 240},             // portrait: height decides
      {1000, 700, 240, 240, 240, 168},             // 240 / (10/7) is 168 up to rounding error
      {300, 100, 600, 50, 150, 50},                // only the height is too large
      {100, 300, 50, 600, 50, 150},                // only the width is too large
      {7, 3, 5, 5, 5, 3},                          // 2.14 pixels round up
      {4000, 1, 240, 240, 240, 1},                 // a strip keeps at least one pixel
      {100, 100, 240, 240, 100, 100},              // smaller than the target: as it is
      {100, 100, 100, 100, 100, 100},              // exactly the target
      {800, 600, INFINITY, INFINITY, 800, 600},    // no limit
      {800, 600, INFINITY, 300, 400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " + std::to_string(c.targetWidth) +
                 "x" + std::to_string(c.targetHeight));
    Image image = imageOf(c.width, c.height, [](uint32_t, uint32_t) { return Rgba{200, 100, 50, 255}; });
    const auto scaled = std::move(image).scaledToFit(c.targetWidth, c.targetHeight);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width(), c.expectedWidth);
    EXPECT_EQ(scaled->height(), c.expectedHeight);
    EXPECT_EQ(scaled->pixels().size(), scaled->bytesPerRow() * scaled->height());
    const Rgba centre = pixelAt(*scaled, scaled->width() / 2, scaled->height() / 2);
    EXPECT_EQ(centre.r, 200);
    EXPECT_EQ(centre.g, 100);
    EXPECT_EQ(centre.b, 50);
    EXPECT_EQ(centre.a, 255);
  }
  for (double bad : {0.0, -240.0, double(NAN)}) {
    Error error;
    EXPECT_FALSE(imageOf(8, 8, gradient).scaledToFit(bad, 240, &error));
    EXPECT_EQ(error.code, Image::kErrorBadArgument);
    EXPECT_FALSE(imageOf(8, 8, gradient).scaledToFit(240, bad));
  }
}

// The picture itself survives the scaling: quadrants stay in place, edges stay sharp enough,
// transparent parts stay transparent; odd sizes too, on the opaque path (halved first) and on
// the one with alpha.
TEST(ImageTest, ScaledToFitKeepsThePicture) {
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
      clear{0, 0, 0, 0};
  struct Case {
    uint32_t width, height;
    Rgba fourth;
    uint32_t expectedWidth, expectedHeight;
  } cases[] = {
      {400, 200, clear, 100, 50}, {800, 400, white, 100, 50}, {803, 401, white, 100, 50}, {1001, 999, white, 100, 100},
      {803, 401, clear, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.fourth.a ? " opaque" : " with alpha"));
    Image image = imageOf(c.width, c.height, [&](uint32_t x, uint32_t y) {
      const bool left = x < c.width / 2, top = y < c.height / 2;
      return top ? (left ? red : green) : (left ? blue : c.fourth);
    });
    const auto scaled = std::move(image).scaledToFit(100, 100);
    ASSERT_TRUE(scaled);
    ASSERT_EQ(scaled->width(), c.expectedWidth);
    ASSERT_EQ(scaled->height(), c.expectedHeight);
    struct Probe {
      double x, y;
      Rgba expected;
    } probes[] = {{0.25, 0.25, red}, {0.75, 0.25, green}, {0.25, 0.75, blue}, {0.75, 0.75, c.fourth},
                  {0, 0, red},       {1, 0, green},       {0, 1, blue},       {1, 1, c.fourth}};
    for (const Probe& p : probes) {
      const auto x = uint32_t(p.x * (scaled->width() - 1)), y = uint32_t(p.y * (scaled->height() - 1));
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const Rgba got = pixelAt(*scaled, x, y);
      EXPECT_NEAR(got.a, p.expected.a, 2);
      if (p.expected.a) {
        EXPECT_NEAR(got.r, p.expected.r, 2);
        EXPECT_NEAR(got.g, p.expected.g, 2);
        EXPECT_NEAR(got.b, p.expected.b, 2);
      }
    }
  }
}

// The invisible colour of transparent pixels never shows: stripes of transparent red and
// opaque blue become half-covered blue, at every scale.
TEST(ImageTest, ScaledToFitWeighsColoursByAlpha) {
  for (uint32_t target : {32u, 16u, 5u}) {
    SCOPED_TRACE(target);
    Image image = imageOf(64, 64, [](uint32_t x, uint32_t) { return x % 2 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 0}; });
    const auto scaled = std::move(image).scaledToFit(target, target);
    ASSERT_TRUE(scaled);
    ASSERT_EQ(scaled->width(), target);
    const Rgba got = pixelAt(*scaled, target / 2, target / 2);
    EXPECT_NEAR(got.a, 128, 3);
    EXPECT_LE(got.r, 2);
    EXPECT_GE(got.b, 250);
  }
}

// A header may claim any size; a bitmap over the limit is refused from the header alone, so
// a few bytes never make the decoder take gigabytes.
TEST(ImageTest, RefusesHugeOrEmptySizesFromTheHeader) {
  const uint32_t limitPixels = uint32_t(Image::kMaxBitmapBytes / Image::kBytesPerPixel);
  ASSERT_EQ(limitPixels, 8192u * 4096u);
  struct Case {
    const char* name;
    Data bytes;
    long code;
  } cases[] = {
      // The decoder's own header check refuses PNG rows of over a gigabyte.
      {"png 100000 x 100000", pngClaiming(100000, 100000, true), Image::kErrorUnreadable},
      {"png 10000 x 10000", pngClaiming(10000, 10000, true), Image::kErrorTooLarge},
      {"png one pixel over", pngClaiming(8192, 4097, true), Image::kErrorTooLarge},
      {"png at the limit, no data", pngClaiming(8192, 4096, false), Image::kErrorUnreadable},
      {"png zero wide", pngClaiming(0, 10, true), Image::kErrorUnreadable},
      {"jpeg 65535 x 65535", jpegClaiming(65535, 65535), Image::kErrorTooLarge},
      {"jpeg 10000 x 10000", jpegClaiming(10000, 10000), Image::kErrorTooLarge},
      {"jpeg zero high", jpegClaiming(16, 0), Image::kErrorUnreadable},
      {"gif 10000 x 10000", gifClaiming(10000, 10000), Image::kErrorTooLarge},
      {"gif zero", gifClaiming(0, 0), Image::kErrorEmpty},
      {"bmp 10000 x 10000", bmpClaiming(10000, 10000), Image::kErrorTooLarge},
      {"bmp top-down 10000 x 10000", bmpClaiming(10000, -10000), Image::kErrorTooLarge},
      {"bmp zero wide", bmpClaiming(0, 10), Image::kErrorEmpty},
      // Under the limit, but a few bytes of pixels for two million: cut short.
      {"bmp 2000 x 1000 with 12 bytes of pixels", bmpClaiming(2000, 1000), Image::kErrorUnreadable},
      {"bmp of the lowest height", bmpClaiming(1, INT32_MIN), Image::kErrorTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(Image::decode(c.bytes, &error));
    EXPECT_EQ(error.domain, Image::kErrorDomain);
    EXPECT_EQ(error.code, c.code) << error.description;
  }
  Error error;
  // An image data chunk that claims a gigabyte the file does not hold is refused before the
  // decoder takes room for it.
  Data claimingData = pngClaiming(3, 2, false);
  claimingData.resize(claimingData.size() - 12);  // without IEND
  claimingData.insert(claimingData.end(), {0x40, 0x00, 0x00, 0x00, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x03, 0x00});
  EXPECT_FALSE(Image::decode(claimingData, &error));
  EXPECT_EQ(error.code, Image::kErrorUnreadable);
  EXPECT_EQ(error.description, "PNG data cut short");
  EXPECT_FALSE(Image::fromPixels(8192, 4097, {}, &error));
  EXPECT_EQ(error.code, Image::kErrorTooLarge);
  EXPECT_FALSE(Image::fromPixels(0, 4, {}, &error));
  EXPECT_EQ(error.code, Image::kErrorEmpty);
  EXPECT_FALSE(Image::fromPixels(2, 2, Data(15), &error));
  EXPECT_EQ(error.code, Image::kErrorBadArgument);
}

TEST(ImageTest, ACallersLowerBitmapLimitIsCheckedFromTheHeader) {
  const Data jpeg = imageOf(64, 32, [](uint32_t, uint32_t) { return Rgba{9, 9, 9, 255}; }).jpegRepresentation(0.9).value();
  const uint64_t exact = 64 * 32 * Image::kBytesPerPixel;
  EXPECT_TRUE(Image::decodeWithin(jpeg, exact));
  Error error;
  EXPECT_FALSE(Image::decodeWithin(jpeg, exact - 1, &error));
  EXPECT_EQ(error.code, Image::kErrorTooLarge);
  // A limit above the image's own never lets more through.
  EXPECT_FALSE(Image::decodeWithin(jpegClaiming(10000, 10000), UINT64_MAX, &error));
  EXPECT_EQ(error.code, Image::kErrorTooLarge);
}

// Damaged and hostile bytes end in a clear refusal or in an image of the size the header
// gives, never in a crash or a read outside the input (the sanitized build checks that).
TEST(ImageTest, HostileBytesAreRefusedOrDecodedSafely) {
  const Data jpeg = *imageOf(64, 48, gradient).jpegRepresentation(0.9);
  const Data png = pngClaiming(3, 2, true);
  Data noise(700);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
  auto cut = [](const Data& d, size_t n) { return Data(d.begin(), d.begin() + std::min(n, d.size())); };
  auto withByte = [](Data d, size_t at, uint8_t v) {
    d.at(at) = v;
    return d;
  };
  struct Case {
    const char* name;
    Data bytes;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0xff}},
      {"noise", noise},
      {"jpeg start of image only", cut(jpeg, 2)},
      {"jpeg cut in its tables", cut(jpeg, 100)},
      {"jpeg cut in its scan", cut(jpeg, jpeg.size() / 2)},
      {"jpeg without its end", cut(jpeg, jpeg.size() - 2)},
      {"jpeg with a broken table length", withByte(jpeg, 5, 0xff)},
      {"jpeg with noise for a scan", [&] { Data d = cut(jpeg, jpeg.size() / 3); d.insert(d.end(), noise.begin(), noise.end()); return d; }()},
      {"png signature only", cut(png, 8)},
      {"png cut in its header", cut(png, 20)},
      {"png with broken data", withByte(png, 41, 0x00)},
      {"gif header only", cut(gifClaiming(4, 4), 10)},
      {"gif with noise for a frame", [&] { Data d = gifClaiming(4, 4); d.pop_back(); d.push_back(','); d.insert(d.end(), noise.begin(), noise.end()); return d; }()},
      {"bmp with too little data", cut(bmpClaiming(64, 64), 60)},
      {"bmp with 1 bit and no palette", withByte(bmpClaiming(4, 4), 28, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    const auto image = Image::decode(c.bytes, &error);
    if (image) {
      EXPECT_GT(image->width(), 0u);
      EXPECT_GT(image->height(), 0u);
      EXPECT_EQ(image->pixels().size(), size_t(image->width()) * image->height() * 4);
    } else {
      EXPECT_EQ(error.domain, Image::kErrorDomain);
      EXPECT_FALSE(error.description.empty());
    }
  }
  Error error;
  // A Huffman table of more than 256 codes would make the decoder write past its tables.
  Data oversizedTable = {0xff, 0xd8, 0xff, 0xc4, 0x01, 0x3f, 0x00};
  for (int k = 0; k < 16; ++k) oversizedTable.push_back(k == 7 ? 255 : k == 8 ? 45 : 0);
  oversizedTable.resize(oversizedTable.size() + 300, 0x01);
  oversizedTable.insert(oversizedTable.end(), {0xff, 0xd9});
  EXPECT_FALSE(Image::decode(oversizedTable, &error));
  EXPECT_EQ(error.code, Image::kErrorUnreadable);
  // A scan whose Huffman tables were never defined reads empty tables, the same on every run:
  // with scan data that ends cleanly, a flat picture of the full size.
  Data withoutTables;
  for (size_t i = 0; i < jpeg.size();) {
    if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc4 || jpeg[i + 1] == 0xda)) {
      const size_t end = i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
      if (jpeg[i + 1] == 0xda) {
        withoutTables.insert(withoutTables.end(), jpeg.begin() + long(i), jpeg.begin() + long(end));
        withoutTables.insert(withoutTables.end(), {0x00, 0x00, 0xff, 0xd9});
        break;
      }
      i = end;  // the Huffman tables are left out
      continue;
    }
    withoutTables.push_back(jpeg[i++]);
  }
  for (int run = 0; run < 2; ++run) {
    const auto flat = Image::decode(withoutTables, &error);
    ASSERT_TRUE(flat) << error.description;
    EXPECT_EQ(flat->width(), 64u);
    const auto pixels = flat->pixels();
    for (size_t i = 4; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], pixels[i % 4]) << i;
  }
  // The same bytes inside an application segment are only data.
  Data withAppSegment(jpeg.begin(), jpeg.begin() + 2);
  const Data app = {0xff, 0xe1, 0x00, 0x16, 0xff, 0xc4, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  withAppSegment.insert(withAppSegment.end(), app.begin(), app.end());
  withAppSegment.insert(withAppSegment.end(), jpeg.begin() + 2, jpeg.end());
  const auto decoded = Image::decode(withAppSegment, &error);
  ASSERT_TRUE(decoded) << error.description;
  EXPECT_EQ(decoded->width(), 64u);
  EXPECT_FALSE(Image::decode({}, &error));
  EXPECT_EQ(error.code, Image::kErrorNoData);
  EXPECT_FALSE(Image::decode(noise, &error));
  EXPECT_EQ(error.code, Image::kErrorUnreadable);
}

}  // namespace
