/*
 * Cuts the query off a raw target, splits the rest at slashes and decodes each piece once; one
 * refused piece fails the whole target. The encoder works the other way, on a single name.
 */
#include "playback/server/HTTPRequestPath.h"

namespace HTTPRequestPath {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decodedSegment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // In "a%2" the escape starts at 1 and 1 + 2 reaches the size 3, so it is refused before
      // reading past the end.
      if (i + 2 >= raw.size()) return std::nullopt;
      int hi = hexValue(raw[i + 1]);
      int lo = hexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so %2F is refused, while %252F passes as the text "%2F".
    if (c == '\0' || c == '/') return std::nullopt;
    out.push_back(c);
  }
  if (out == "." || out == "..") return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> componentsOfTarget(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  target = target.substr(0, target.find_first_of("?#"));
  std::vector<std::string> components;
  size_t begin = 1;
  // For "/a/" begin goes 1, 3, 4: at 3, the size, the piece is empty and skipped.
  while (begin <= target.size()) {
    size_t end = target.find('/', begin);
    if (end == std::string_view::npos) end = target.size();
    std::string_view raw = target.substr(begin, end - begin);
    if (!raw.empty()) {
      auto segment = decodedSegment(raw);
      if (!segment) return std::nullopt;
      components.push_back(std::move(*segment));
    }
    begin = end + 1;
  }
  return components;
}

std::string encodedSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size() * 3);
  // Unsigned, so that a byte above 127 still gives a kHex index of 0 to 15: 0xE9 becomes %E9.
  for (unsigned char c : name) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace HTTPRequestPath
