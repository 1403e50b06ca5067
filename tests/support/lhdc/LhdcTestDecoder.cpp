/*
 * Decodes one compressed stereo audio block into integer values for its two channels, and stops
 * with an error text at the first rule the block breaks. decodeBlock reads the header, then each
 * channel's parameters, then the sub-blocks, in which the two channels take turns. One byte cursor
 * runs through all of it: bit and LZ readers start where it stands, and it then skips the whole
 * bytes they used. Only when all residuals are read are the sample differences undone, and the
 * stereo difference after them. decodeRice and decodeLz also offer the two codings on their own.
 */
#include "support/lhdc/LhdcTestDecoder.h"

#include <algorithm>

namespace orvalo::lhdctest {

namespace {

constexpr uint8_t kBlockLetter = 0x4C;  // "L"
// A channel type has four bits and the order is the type less 2, so 15 - 2 = 13 is the highest
// order a header can ask for.
constexpr int kMaxOrder = 13;
constexpr int kMaxRiceShift = 32;
// Ten zeros end the unary part without a closing one, and a 6-bit tail follows. Tails 0 to 62 give
// quotients 10 to 72; tail 63 adds 73 and starts the code over, so the ranges join without a gap.
constexpr uint32_t kRiceEscapeZeros = 10;
constexpr uint64_t kRiceEscapeStep = 73;
constexpr uint64_t kRiceEscapeMark = 63;
constexpr int kLzMinMatch = 4;
constexpr int kLzFullRun = 255;
// Two distance bytes could reach 255 + 255 = 510, which is refused.
constexpr uint64_t kLzMaxDistance = 509;
// decodeBlock compares errors with this text to tell a block that ends too early from a bad value.
constexpr const char* kRicePastTheEnd = "Rice code runs past the end";

// Reads bits most significant first; every read is checked against the end.
class LhdcBitReader {
 public:
  explicit LhdcBitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool readBit(uint32_t& bit) {
    if (bit_ >= bytes_.size() * 8) return false;
    // Bit position 10, for example, is in byte 1, shifted down by 5.
    bit = (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u;
    ++bit_;
    return true;
  }

  bool readBits(int count, uint64_t& value) {
    // Checking the whole count first means a failed read consumes nothing and the readBit calls
    // below cannot fail. The subtraction cannot wrap, as bit_ never passes the end. A count of 0
    // succeeds with value 0.
    if (count < 0 || count > 64 || bytes_.size() * 8 - bit_ < static_cast<size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t bit = 0;
      readBit(bit);
      value = (value << 1) | bit;
    }
    return true;
  }

  size_t bitsRead() const { return bit_; }
  // Rounds up, since the next field starts on a byte boundary: 17 bits read count as 3 bytes.
  size_t wholeBytesRead() const { return (bit_ + 7) / 8; }

 private:
  std::span<const uint8_t> bytes_;
  size_t bit_ = 0;
};

// Empty on success.
std::string readRiceValue(LhdcBitReader& bits, int k, uint32_t& z) {
  // Wider than the result, so that a sum beyond 32 bits is seen rather than wrapped. With k = 3
  // the bits 001 101 give quotient 2 and low bits 5, so z = 2 * 8 + 5 = 21.
  uint64_t quotient = 0;
  for (;;) {
    uint32_t zeros = 0;
    uint32_t bit = 0;
    while (zeros < kRiceEscapeZeros) {
      if (!bits.readBit(bit)) return kRicePastTheEnd;
      if (bit) break;
      ++zeros;
    }
    if (zeros < kRiceEscapeZeros) {
      quotient += zeros;
      break;
    }
    uint64_t tail = 0;
    if (!bits.readBits(6, tail)) return kRicePastTheEnd;
    if (tail == kRiceEscapeMark) {
      quotient += kRiceEscapeStep;
      // Bounds the escapes a hostile stream can chain.
      if (quotient > UINT32_MAX) return "Rice value out of range";
      continue;
    }
    quotient += kRiceEscapeZeros + tail;
    break;
  }
  uint64_t low = 0;
  if (!bits.readBits(k, low)) return kRicePastTheEnd;
  // Tested before the shift, so that the result fits 32 bits. With k = 32 only quotient 0 passes
  // and the low bits are the whole value.
  if (quotient > (uint64_t{UINT32_MAX} >> k)) return "Rice value out of range";
  z = static_cast<uint32_t>((quotient << k) | low);
  return {};
}

// Two's complement, most significant byte first.
int64_t readSignedBigEndian(std::span<const uint8_t> bytes) {
  // Needs 1 to 8 bytes. FF FE reads as 0xFFFE; its top bit is set, so all bits above the 16 are
  // filled with ones, giving -2. Eight bytes need no filling, and a shift by 64 would be
  // undefined.
  uint64_t value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  const int bits = static_cast<int>(bytes.size()) * 8;
  if (bits < 64 && (value >> (bits - 1)) & 1u) value |= ~uint64_t{0} << bits;
  return static_cast<int64_t>(value);
}

// Reads within the block only.
class LhdcByteCursor {
 public:
  explicit LhdcByteCursor(std::span<const uint8_t> block, size_t position) : block_(block), position_(position) {}

  bool take(size_t count, std::span<const uint8_t>& out) {
    if (block_.size() - position_ < count) return false;
    out = block_.subspan(position_, count);
    position_ += count;
    return true;
  }
  std::span<const uint8_t> rest() const { return block_.subspan(position_); }
  // Unchecked: the count must be one that a reader over rest() has consumed, or the subtraction in
  // take() would wrap.
  void skip(size_t count) { position_ += count; }
  size_t position() const { return position_; }

 private:
  std::span<const uint8_t> block_;
  size_t position_;
};

// Signed binomial coefficients of the order-p difference: (-1)^i C(p, i).
std::array<int64_t, kMaxOrder + 1> differenceCoefficients(int order) {
  std::array<int64_t, kMaxOrder + 1> c{};
  c[0] = 1;
  // Builds one row from the last in place. Going down from i = p keeps c[i - 1] at its old value
  // until it has been used. Order 2 gives 1, -2, 1.
  for (int p = 1; p <= order; ++p)
    for (int i = p; i >= 1; --i) c[i] = c[i] - c[i - 1];
  return c;
}

// Undoes the order-p difference modulo 2^32; samples before the first one equal it.
void undoDifference(std::vector<int64_t>& x, const std::vector<uint32_t>& zigzag, int order, int warmUp) {
  // A residual is the sum of all coefficients times their samples, and the first coefficient is 1.
  // The sample is therefore the residual less the other terms: at order 1, a previous sample of
  // 100 and a residual of 5 give 5 - (-100) = 105. When the order is at least 1, warmUp must be
  // too, since x[0] has to be known.
  const auto coefficient = differenceCoefficients(order);
  const int n = static_cast<int>(x.size());
  for (int j = warmUp; j < n; ++j) {
    uint32_t predicted = 0;
    for (int i = 1; i <= order; ++i) {
      const int64_t earlier = x[std::max(j - i, 0)];
      // Unsigned arithmetic wraps by definition, where signed overflow would be undefined; the
      // cast to int32_t below brings the sign back.
      predicted += static_cast<uint32_t>(coefficient[i]) * static_cast<uint32_t>(earlier);
    }
    const uint32_t value = static_cast<uint32_t>(unzigzag(zigzag[j])) - predicted;
    x[j] = static_cast<int32_t>(value);
  }
}

std::string channelText(int channel) { return "channel " + std::to_string(channel); }

}  // namespace

// Maps 0, 1, 2, 3 to 0, -1, 1, -2: the lowest bit is the sign and flips all the others.
int32_t unzigzag(uint32_t z) { return static_cast<int32_t>((z >> 1) ^ (0u - (z & 1u))); }

// A power of two plus `fine` eighths of it: shift 5 with fine 3 gives 32 + 3 * 4 = 44. Steps 1 to
// 7 come from shift 0, and shift 3 goes on from 8. A result of 0 marks an invalid pair, which
// decodeBlock refuses.
int64_t stepValue(int shift, int fine) {
  if (fine < 0 || fine > 7 || shift < 0 || shift > 31) return 0;
  if (shift == 0) return fine;
  if (shift < 3) return 0;  // small steps are stored with shift 0
  return (int64_t{1} << shift) + int64_t{fine} * (int64_t{1} << (shift - 3));
}

// On an error, the values decoded before the bad code stay in the result, and bitsRead includes
// what was read of that code.
RiceResult decodeRice(std::span<const uint8_t> bytes, int k, size_t count) {
  RiceResult result;
  if (k < 0 || k > kMaxRiceShift) {
    result.error = "Rice parameter out of range";
    return result;
  }
  LhdcBitReader bits(bytes);
  for (size_t i = 0; i < count; ++i) {
    uint32_t z = 0;
    result.error = readRiceValue(bits, k, z);
    if (!result.error.empty()) break;
    result.values.push_back(z);
  }
  result.bitsRead = bits.bitsRead();
  return result;
}

// Literal runs and matches alternate, and the stream ends only after a run that leaves the output
// full. A match that completes the output is thus still followed by a run of 0. For 6 output
// bytes, 02 41 42 04 02 00 gives AB, then 4 bytes copied from distance 2: ABABAB.
LzResult decodeLz(std::span<const uint8_t> bytes, size_t outputBytes) {
  LzResult result;
  auto& out = result.output;
  out.reserve(outputBytes);
  size_t at = 0;
  auto next = [&](uint8_t& value) {
    if (at >= bytes.size()) return false;
    value = bytes[at++];
    return true;
  };
  for (;;) {
    uint8_t run = 0;
    if (!next(run)) {
      result.error = "LZ stream ends before its output is complete";
      break;
    }
    // `out` never grows past outputBytes, so the subtraction cannot wrap.
    if (run > outputBytes - out.size()) {
      result.error = "LZ literals run past the expected output";
      break;
    }
    if (bytes.size() - at < run) {
      result.error = "LZ stream ends inside a literal run";
      break;
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + run));
    at += run;
    uint8_t length = 0;
    if (run == kLzFullRun) {
      // A full run is always closed by an empty match and followed by a new run.
      if (!next(length)) {
        result.error = "LZ stream ends after a full literal run";
        break;
      }
      if (length != 0) {
        result.error = "LZ full literal run not followed by a zero length";
        break;
      }
      continue;
    }
    if (out.size() == outputBytes) break;
    if (!next(length)) {
      result.error = "LZ stream ends before a match";
      break;
    }
    if (length < kLzMinMatch) {
      result.error = "LZ match shorter than 4 bytes";
      break;
    }
    uint8_t first = 0;
    if (!next(first)) {
      result.error = "LZ stream ends inside a match";
      break;
    }
    uint64_t distance = first;
    // Distances from 255 up take a second byte: 300 is stored as 255 and 45, and 255 itself as 255
    // and 0.
    if (first == 255) {
      uint8_t extra = 0;
      if (!next(extra)) {
        result.error = "LZ stream ends inside a match";
        break;
      }
      distance += extra;
    }
    if (distance == 0 || distance > kLzMaxDistance) {
      result.error = "LZ match distance out of range";
      break;
    }
    if (distance > out.size()) {
      result.error = "LZ match reaches before the start";
      break;
    }
    if (length > outputBytes - out.size()) {
      result.error = "LZ match runs past the expected output";
      break;
    }
    // Byte by byte: a match may overlap the bytes it produces.
    for (int i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
  result.bytesRead = at;
  return result;
}

BlockResult decodeBlock(std::span<const uint8_t> bytes, int bitsPerSample) {
  BlockResult result;
  // Returns a copy of the result, so a failed block still carries the fields filled in so far.
  auto fail = [&](std::string text) {
    result.error = std::move(text);
    return result;
  };
  if (bitsPerSample != 16 && bitsPerSample != 24) return fail("bits per sample must be 16 or 24");
  const size_t bytesPerSample = static_cast<size_t>(bitsPerSample) / 8;
  if (bytes.size() < kJointHeaderBytes) return fail("block shorter than its header");
  if (bytes[0] != kBlockLetter) return fail("block does not start with L");

  DecodedBlock& block = result.block;
  // The second byte holds the rate flag, two bits of stereo mode and the top five bits of a 13-bit
  // size. A1 40 means full rate, mode 1 and 0x140 = 320 bytes.
  block.blockBytes = (static_cast<size_t>(bytes[1] & 0x1F) << 8) | bytes[2];
  block.fullRate = (bytes[1] & 0x80) != 0;
  block.stereoMode = (bytes[1] >> 5) & 0x3;
  if (block.stereoMode == 3) return fail("separate-channel blocks are not decoded");
  if (block.blockBytes < kJointHeaderBytes) return fail("block size smaller than the header");
  if (block.blockBytes % 4 != 0) return fail("block size not a multiple of 4");
  if (block.blockBytes > bytes.size()) return fail("block size runs past the input");
  // All reads of the body stay in this span, so input after the block is neither read nor checked.
  const auto blockSpan = bytes.first(block.blockBytes);

  const int n = block.fullRate ? kFullRateSamples : kHalfRateSamples;
  const int subBlock = n / kSubBlocks;
  block.samples = n;
  // Mode 1 stores the difference in place of channel 1, mode 2 in place of channel 0; in mode 0
  // both channels are stored as they are.
  const int differenceChannel = block.stereoMode == 1 ? 1 : block.stereoMode == 2 ? 0 : -1;
  // The difference is added to or subtracted from the other channel's values directly, which only
  // makes sense in the same units.
  if (differenceChannel >= 0 && bytes[4] != bytes[5]) return fail("stereo difference with unequal steps");

  std::array<std::vector<uint32_t>, 2> zigzag;
  std::array<std::vector<uint32_t>, 2> highParts;
  std::array<std::vector<int64_t>, 2> values;
  for (int c = 0; c < 2; ++c) {
    auto& ch = block.channels[c];
    // Type 0 is one constant value, type 1 verbatim samples, and types 2 to 15 residuals of a
    // difference of order type - 2.
    ch.type = c == 0 ? bytes[3] >> 4 : bytes[3] & 0x0F;
    ch.shift = bytes[4 + c] >> 3;
    ch.fine = bytes[4 + c] & 0x7;
    ch.step = stepValue(ch.shift, ch.fine);
    ch.difference = c == differenceChannel;
    if (ch.step == 0) return fail(channelText(c) + " has no valid step");
    if (ch.difference && ch.type == 1) return fail("stereo difference coded verbatim");
    values[c].assign(n, 0);
  }

  LhdcByteCursor cursor(blockSpan, kJointHeaderBytes);
  // Channel parameters.
  for (int c = 0; c < 2; ++c) {
    auto& ch = block.channels[c];
    std::span<const uint8_t> field;
    if (ch.type == 0) {
      if (!cursor.take(bytesPerSample, field)) return fail("block ends inside " + channelText(c) + "'s constant value");
      // A constant has the plain sample width even in the difference channel, unlike verbatim and
      // warm-up samples.
      std::fill(values[c].begin(), values[c].end(), readSignedBigEndian(field));
    } else if (ch.type >= 2) {
      const int order = ch.type - 2;
      if (!cursor.take(1, field)) return fail("block ends inside " + channelText(c) + "'s parameters");
      const uint8_t parameter = field[0];
      // The top bit asks for as many warm-up samples as the order; without it there is one at
      // most. The next bit selects split residuals, and the low six are their shift or the Rice
      // parameter. For type 5, C8 means order 3, 3 warm-up samples and a split shift of 8.
      ch.warmUp = (parameter & 0x80) ? order : (order >= 1 ? 1 : 0);
      ch.split = (parameter & 0x40) != 0;
      if (ch.split) {
        ch.splitShift = parameter & 0x3F;
        if (ch.splitShift > kMaxRiceShift) return fail(channelText(c) + "'s split shift out of range");
        if (!cursor.take(1, field)) return fail("block ends inside " + channelText(c) + "'s parameters");
        ch.highBytes = field[0];
        // The high part is gathered in 32 bits, so four bytes are the most it can hold.
        if (ch.highBytes < 1 || ch.highBytes > 4) return fail(channelText(c) + "'s high-part width out of range");
      } else {
        ch.riceK = parameter & 0x3F;
        if (ch.riceK > kMaxRiceShift) return fail(channelText(c) + "'s Rice parameter out of range");
      }
      zigzag[c].assign(n, 0);
    }
  }

  // Sub-blocks.
  for (int sb = 0; sb < kSubBlocks; ++sb) {
    for (int c = 0; c < 2; ++c) {
      auto& ch = block.channels[c];
      // The difference of two samples needs one bit more than a sample, hence a whole extra byte
      // here.
      const size_t width = bytesPerSample + (ch.difference ? 1 : 0);
      std::span<const uint8_t> field;
      if (ch.type == 1) {
        for (int j = sb * subBlock; j < (sb + 1) * subBlock; ++j) {
          if (!cursor.take(width, field)) return fail("block ends inside " + channelText(c) + "'s samples");
          values[c][j] = readSignedBigEndian(field);
        }
      }
      if (ch.type < 2) continue;
      const int w = ch.warmUp;
      if (sb == 0) {
        for (int j = 0; j < w; ++j) {
          if (!cursor.take(width, field)) return fail("block ends inside " + channelText(c) + "'s warm-up samples");
          values[c][j] = readSignedBigEndian(field);
        }
        // The high parts of the whole channel come as one LZ stream in the first sub-block, while
        // the low bits are spread over all sub-blocks.
        if (ch.split) {
          const size_t count = static_cast<size_t>(n - w);
          const auto lz = decodeLz(cursor.rest(), count * static_cast<size_t>(ch.highBytes));
          if (!lz.ok()) return fail(channelText(c) + "'s high parts: " + lz.error);
          cursor.skip(lz.bytesRead);
          highParts[c].assign(count, 0);
          for (size_t i = 0; i < count; ++i) {
            uint32_t high = 0;
            for (int b = 0; b < ch.highBytes; ++b) high = (high << 8) | lz.output[i * ch.highBytes + b];
            highParts[c][i] = high;
          }
        }
      }
      // A new reader for each channel and sub-block, because each run of residuals starts on a
      // byte boundary.
      LhdcBitReader bits(cursor.rest());
      // Warm-up samples have no residual, so the first sub-block holds fewer.
      for (int j = std::max(sb * subBlock, w); j < (sb + 1) * subBlock; ++j) {
        if (ch.split) {
          uint64_t low = 0;
          if (!bits.readBits(ch.splitShift, low)) return fail("block ends inside " + channelText(c) + "'s residuals");
          // highParts starts after the warm-up samples, hence j - w. A high part of 3, a shift of
          // 8 and low bits of 5 give 773. The 64-bit sum can pass 32 bits, so it is checked before
          // it is narrowed.
          const uint64_t z = (uint64_t{highParts[c][j - w]} << ch.splitShift) | low;
          if (z > UINT32_MAX) return fail(channelText(c) + "'s residual out of range");
          zigzag[c][j] = static_cast<uint32_t>(z);
        } else {
          const std::string error = readRiceValue(bits, ch.riceK, zigzag[c][j]);
          if (error == kRicePastTheEnd) return fail("block ends inside " + channelText(c) + "'s residuals");
          if (!error.empty()) return fail(channelText(c) + "'s residuals: " + error);
        }
      }
      cursor.skip(bits.wholeBytesRead());
    }
  }
  // Counted from the start of the block, header included.
  block.bodyBytes = cursor.position();
  for (size_t i = block.bodyBytes; i < block.blockBytes; ++i)
    if (blockSpan[i] != 0) return fail("padding after the body is not zero");

  // Must come before the stereo step, as the difference channel may itself be coded as residuals.
  for (int c = 0; c < 2; ++c) {
    const auto& ch = block.channels[c];
    if (ch.type >= 2) undoDifference(values[c], zigzag[c], ch.type - 2, ch.warmUp);
  }
  if (differenceChannel >= 0) {
    // Copied first, because the loop below overwrites this channel. In both modes the difference
    // is channel 1 less channel 0: for 100 and 97 it is -3, and mode 1 restores 100 - 3 = 97, mode
    // 2 97 + 3 = 100.
    block.difference = values[differenceChannel];
    const auto& kept = values[1 - differenceChannel];
    auto& replaced = values[differenceChannel];
    for (int j = 0; j < n; ++j)
      replaced[j] = block.stereoMode == 1 ? kept[j] + block.difference[j] : kept[j] - block.difference[j];
  }
  // The values are handed over unscaled: the step is reported beside them but not multiplied in.
  for (int c = 0; c < 2; ++c) block.channels[c].q = std::move(values[c]);
  return result;
}

}  // namespace orvalo::lhdctest
