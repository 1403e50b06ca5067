/*
 * Compresses greedily in one forward pass: a hash table holds the latest position seen for each
 * slot, and a candidate found there becomes a match once its bytes compare equal. Literals are not
 * written as they are met. They stay pending from `literalStart` until a match or the end of the
 * input flushes them. Writing and measuring share `lzRun` and differ just in whether the sink has
 * a buffer, so a measured size equals the written one. Any put beyond the sink's limit ends the
 * run with 0.
 */
#include "earphones/lhdc/LhdcLz.h"

#include <algorithm>
#include <array>

namespace {

// The largest distance is written as 255 and 254.
constexpr size_t kLzMaxDistance = 509;
constexpr size_t kLzMaxMatch = 255;
constexpr size_t kLzMinMatch = 4;
constexpr size_t kLzTail = 3;
constexpr size_t kLzHashSlots = 2048;

// Reads four bytes, so `p` needs that many left. The mask works because the slot count is a power
// of two. The low 11 bits of the product depend only on the low 11 bits of `w`, that is `p[3]` and
// three bits of `p[2]`, so different sequences share slots and `lzRun` has to compare the bytes
// itself.
uint32_t lzHashAt(const uint8_t* p) {
  const uint32_t w = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return (w * 31153u) & (kLzHashSlots - 1);
}

// Output side that either stores bytes or only counts them, with a hard limit.
class LzSink {
 public:
  LzSink(uint8_t* out, size_t limit) : out_(out), limit_(limit) {}
  bool put(uint8_t b) {
    if (size_ >= limit_) return false;
    if (out_) out_[size_] = b;
    ++size_;
    return true;
  }
  bool put(const uint8_t* p, size_t n) {
    // `size_` never exceeds `limit_`, so this subtraction cannot wrap, as adding `n` to `size_`
    // could.
    if (n > limit_ - size_) return false;
    if (out_) std::copy(p, p + n, out_ + size_);
    size_ += n;
    return true;
  }
  size_t size() const { return size_; }

 private:
  uint8_t* out_;
  size_t limit_;
  size_t size_ = 0;
};

// Writes the literals [from, to) as runs. A full run always takes the "no match" byte and a new
// run follows, empty if need be.
bool lzPutLiterals(LzSink& sink, const uint8_t* in, size_t from, size_t to) {
  // 300 literals become 255, 255 bytes, 0, 45, 45 bytes; exactly 255 become 255, the bytes, 0 and
  // an empty run with count 0.
  while (to - from >= 255) {
    if (!sink.put(255) || !sink.put(in + from, 255) || !sink.put(0)) return false;
    from += 255;
  }
  return sink.put(static_cast<uint8_t>(to - from)) && sink.put(in + from, to - from);
}

size_t lzRun(const uint8_t* in, size_t length, LzSink& sink) {
  if (length < kLzMinMatch) return 0;
  std::array<int32_t, kLzHashSlots> table;
  table.fill(-1);
  size_t literalStart = 0;
  size_t pos = 0;
  // A match must end at least kLzTail bytes before the end.
  while (pos + kLzMinMatch + kLzTail <= length) {
    const uint32_t h = lzHashAt(in + pos);
    const int32_t candidate = table[h];
    table[h] = static_cast<int32_t>(pos);
    size_t matchLength = 0;
    if (candidate >= 0 && pos - static_cast<size_t>(candidate) <= kLzMaxDistance &&
        std::equal(in + candidate, in + candidate + kLzMinMatch, in + pos)) {
      // The loop condition leaves at least 4 here. The match may run past `pos` into its own
      // output: a distance of 1 repeats one byte.
      const size_t limit = std::min(kLzMaxMatch, length - kLzTail - pos);
      matchLength = kLzMinMatch;
      while (matchLength < limit && in[candidate + matchLength] == in[pos + matchLength]) ++matchLength;
    }
    if (matchLength < kLzMinMatch) {
      ++pos;
      continue;
    }
    const size_t distance = pos - static_cast<size_t>(candidate);
    if (!lzPutLiterals(sink, in, literalStart, pos) || !sink.put(static_cast<uint8_t>(matchLength)))
      return 0;
    // Distance 254 is the single byte 254, 255 is 255 and 0, and 300 is 255 and 45.
    if (distance < 255) {
      if (!sink.put(static_cast<uint8_t>(distance))) return 0;
    } else if (!sink.put(255) || !sink.put(static_cast<uint8_t>(distance - 255))) {
      return 0;
    }
    // Positions inside the match enter the table too, so later matches can begin there; ascending
    // order leaves the nearest one in each slot.
    for (size_t p = pos + 1; p < pos + matchLength && p + kLzMinMatch <= length; ++p)
      table[lzHashAt(in + p)] = static_cast<int32_t>(p);
    pos += matchLength;
    literalStart = pos;
  }
  // Runs after a match as well, with at least the 3 tail bytes. Without any match the whole input
  // is literals: 5 bytes give 6.
  if (!lzPutLiterals(sink, in, literalStart, length)) return 0;
  return sink.size();
}

}  // namespace

size_t lhdc_lz_compress(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) {
  LzSink sink(output, capacity);
  return lzRun(input, length, sink);
}

size_t lhdc_lz_size(const uint8_t* input, size_t length, size_t budget) {
  LzSink sink(nullptr, budget);
  return lzRun(input, length, sink);
}
