/*
 * Escapes text for XML output and reads numbers from XML text without ever failing. All the number
 * readers share leadingInteger(), which skips blanks, takes one sign and stops at the first
 * non-digit, so "12abc" gives 12. Text without digits gives 0, and values out of range stick to
 * the nearest limit.
 */
#include "playback/didl/XmlText.h"

#include <limits>

namespace XmlText {
namespace {

std::string escaped(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // A parser turns a raw tab or line feed in an attribute into a space, so there they are
      // written as references.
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
    // Tests before multiplying: at 1844674407370955161 a further digit 5 still fits exactly, while
    // a 6 saturates. Once at the maximum, the value stays there.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  *magnitude = value;
  // A lone sign has no digit and counts as no number.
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
  // The smallest value lands here too: its magnitude, 9223372036854775808, is one above the
  // largest positive value and could not be negated after a cast.
  if (magnitude > kMaxPositive) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

uint64_t unsignedValue(std::string_view text) {
  bool negative = false;
  uint64_t magnitude = 0;
  // "-5" gives 0 instead of wrapping to a huge number.
  if (!leadingInteger(text, &negative, &magnitude) || negative) return 0;
  return magnitude;
}

uint32_t unsigned32Value(std::string_view text) {
  const uint64_t value = unsignedValue(text);
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value > kMax ? kMax : value);
}

}  // namespace XmlText
