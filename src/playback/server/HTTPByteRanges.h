// The Range request header of HTTP (RFC 9110 section 14): "bytes=" and a list of ranges
// "first-last", "first-" or "-suffix", resolved against a body's length. A header that breaks
// the grammar, names another unit or lists more than kMaxRanges ranges is ignored (the whole
// body is sent); a header whose ranges all lie past the end is unsatisfiable (416). Ranges that
// overlap or touch are coalesced, so no byte is sent twice (32 times "0-" is one range).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace HTTPByteRanges {

inline constexpr size_t kMaxRanges = 32;

struct Range {
  uint64_t offset = 0;
  uint64_t length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Resolved {
  enum class Kind { Whole, Ranges, Unsatisfiable } kind = Kind::Whole;
  std::vector<Range> ranges;  // ascending, disjoint, each clamped to the body
};

Resolved resolve(std::string_view header, uint64_t length);

}  // namespace HTTPByteRanges
