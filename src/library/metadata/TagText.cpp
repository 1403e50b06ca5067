/*
 * Turns raw tag bytes into UTF-8 strings. Checking and repairing UTF-8 is handed to the platform
 * layer, while Latin-1 and UTF-16 are decoded here and appended one code point at a time. The
 * functions share no state, so they can be called in whatever order suits the reader.
 */
#include "library/metadata/TagText.h"

#include "platform/Utf8.h"

namespace TagText {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUTF8(std::string& out, char32_t cp) { platform::appendUTF8(out, cp); }

}  // namespace

bool isValidUTF8(std::string_view bytes) { return platform::isValidUTF8(bytes); }

std::string repairedUTF8(std::string_view bytes) { return platform::repairedUTF8(bytes); }

std::string latin1ToUTF8(std::string_view bytes) {
  std::string out;
  // A byte from 0x80 up takes two bytes in UTF-8, so twice the input is the upper bound.
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) appendUTF8(out, static_cast<uint8_t>(c));
  return out;
}

std::string latin1OrUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  return latin1ToUTF8(bytes);
}

std::string utf16ToUTF8(const uint8_t* bytes, size_t lengthBytes, bool bigEndian) {
  std::string out;
  const size_t units = lengthBytes / 2;
  out.reserve(units);
  auto unitAt = [&](size_t k) -> char16_t {
    const uint8_t a = bytes[2 * k], b = bytes[2 * k + 1];
    return bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
  };
  for (size_t k = 0; k < units; ++k) {
    const char16_t u = unitAt(k);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 < units) {
        const char16_t v = unitAt(k + 1);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          // Each half gives ten bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
          ++k;
          continue;
        }
      }
      appendUTF8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendUTF8(out, kReplacement);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

}  // namespace TagText
