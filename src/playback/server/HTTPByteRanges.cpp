/*
 * Turns a byte-range header and a content length into sorted, non-overlapping ranges. A malformed
 * header gives the default result, as if no range were asked for, while a well-formed one that
 * selects no bytes is reported as unsatisfiable. Elements are parsed and clipped to the length one
 * by one, then merged.
 */
#include "playback/server/HTTPByteRanges.h"

#include <algorithm>
#include <optional>

namespace HTTPByteRanges {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits only; none when empty, or on overflow.
std::optional<uint64_t> number(std::string_view text) {
  // Nineteen digits at most reach 9999999999999999999, which fits in 64 bits, so the loop cannot
  // overflow. Longer text is refused even if its value would fit.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Resolved resolve(std::string_view header, uint64_t length) {
  Resolved whole;
  header = trimmed(header);
  size_t equals = header.find('=');
  if (equals == std::string_view::npos || !equalsIgnoringCase(trimmed(header.substr(0, equals)), "bytes")) {
    return whole;
  }
  std::string_view list = header.substr(equals + 1);
  Resolved result;
  result.kind = Resolved::Kind::Ranges;
  size_t elements = 0;
  while (true) {
    size_t comma = list.find(',');
    std::string_view element = trimmed(list.substr(0, comma));
    if (!element.empty()) {  // empty list elements are allowed by the grammar
      // Counts elements that select nothing too, so the limit bounds the parsing as well as the
      // result.
      if (++elements > kMaxRanges) return whole;
      size_t dash = element.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view firstText = trimmed(element.substr(0, dash)), lastText = trimmed(element.substr(dash + 1));
      // No first number means the last N bytes: "-500" of 2000 gives offset 1500, and of 300 gives
      // the whole 300. "-0" is valid but adds no range.
      if (firstText.empty()) {
        auto suffix = number(lastText);
        if (!suffix) return whole;
        if (*suffix > 0 && length > 0) {
          uint64_t count = std::min(*suffix, length);
          result.ranges.push_back({length - count, count});
        }
      } else {
        auto first = number(firstText);
        if (!first) return whole;
        // Avoids wrapping below zero for empty content, where the check against `length` then
        // drops the range.
        uint64_t last = length == 0 ? 0 : length - 1;
        if (!lastText.empty()) {
          auto asked = number(lastText);
          if (!asked || *asked < *first) return whole;
          // An end past the content is clipped: "900-2000" of 1000 bytes becomes offset 900,
          // length 100.
          last = std::min(*asked, last);
        }
        if (*first < length) result.ranges.push_back({*first, last - *first + 1});
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // Covers a list of nothing but commas or blanks, which is malformed rather than unsatisfiable.
  if (elements == 0) return whole;
  if (result.ranges.empty()) {
    result.kind = Resolved::Kind::Unsatisfiable;
    return result;
  }
  // With offsets ascending, each range need only be compared with the last merged one.
  std::sort(result.ranges.begin(), result.ranges.end(),
            [](const Range& a, const Range& b) { return a.offset < b.offset; });
  std::vector<Range> merged;
  for (const Range& range : result.ranges) {
    // Touching ranges join as well: 0-99 and 100-149 become offset 0, length 150. The maximum
    // keeps the longer end when one range lies inside another.
    if (!merged.empty() && range.offset <= merged.back().offset + merged.back().length) {
      Range& last = merged.back();
      last.length = std::max(last.offset + last.length, range.offset + range.length) - last.offset;
    } else {
      merged.push_back(range);
    }
  }
  result.ranges = std::move(merged);
  return result;
}

}  // namespace HTTPByteRanges
