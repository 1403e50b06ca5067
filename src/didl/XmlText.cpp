#include "didl/XmlText.h"

#include <limits>

namespace XmlText {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` (not empty), negative when
// its code point is one XML 1.0 cannot carry, 0 for a malformed sequence.
int xmlCharLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0 >= 0x20 || b0 == '\t' || b0 == '\n' || b0 == '\r' ? 1 : -1;
  int length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < static_cast<size_t>(length)) return 0;
  for (size_t k = 1; k < static_cast<size_t>(length); ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return c == 0xFFFE || c == 0xFFFF ? -length : length;
}

std::string escaped(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    // A renderer's parser refuses the whole document over one such character: a character
    // XML cannot carry is left out, a broken UTF-8 byte becomes U+FFFD.
    const int length = xmlCharLength(text.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (length < 0) {
      i += static_cast<size_t>(-length);
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, static_cast<size_t>(length)));
      i += static_cast<size_t>(length);
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += "&#13;"; break;  // a raw one would be read back as a line feed
      default: out += c; break;
    }
  }
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Sign and magnitude of the leading integer; the magnitude saturates at UINT64_MAX.
bool leadingInteger(std::string_view text, bool* negative, uint64_t* magnitude) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) *negative = text[i++] == '-';
  const size_t firstDigit = i;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  *magnitude = value;
  return i > firstDigit;
}

}  // namespace

std::string escapedText(std::string_view text) { return escaped(text, false); }
std::string escapedAttribute(std::string_view value) { return escaped(value, true); }

int64_t integerValue(std::string_view text) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!leadingInteger(text, &negative, &magnitude)) return 0;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) return magnitude > kMaxPositive ? std::numeric_limits<int64_t>::max()
                                                 : static_cast<int64_t>(magnitude);
  if (magnitude > kMaxPositive) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

uint64_t unsignedValue(std::string_view text) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!leadingInteger(text, &negative, &magnitude) || negative) return 0;
  return magnitude;
}

uint32_t unsigned32Value(std::string_view text) {
  const uint64_t value = unsignedValue(text);
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value > kMax ? kMax : value);
}

}  // namespace XmlText
