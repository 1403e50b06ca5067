/*
 * Packs two channels of samples into one joint block, in an estimate pass and then a write pass
 * that share the coder object. The estimate quantizes both channels, picks a difference predictor
 * for each, may replace one channel by the stereo difference, and settles on constant, Rice, split
 * or verbatim coding with an exact byte count. The write pass makes no choices of its own: it
 * emits the header, the channel parameters and the interleaved sub-blocks from what the estimate
 * stored. Sizes measured first must therefore match the bytes written later, so a change to one
 * side needs the same change on the other.
 */
#include "earphones/lhdc/LhdcBlockCoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "earphones/lhdc/LhdcBitWriter.h"
#include "earphones/lhdc/LhdcLz.h"

namespace {

// The split mode is measured with the LZ only every twelfth predicted channel.
constexpr int kSplitEvaluationPeriod = 11;

// Costs v itself when v is zero or more and -v - 1 when it is negative, so -5 costs 4 and -1 costs
// 0. No branch is needed.
int64_t magnitudeCost(int64_t v) { return v ^ (v >> 63); }

// Half-open: `end` is the first index past the sub-block.
struct SubBlockRange {
  int begin;
  int end;
};

// Residual indexes of sub-block `sb`: the first starts after the warm-up samples.
SubBlockRange subBlockRange(int sb, int subBlockSize, int warmup) {
  const int begin = sb == 0 ? warmup : sb * subBlockSize;
  return {begin, (sb + 1) * subBlockSize};
}

// Warm-up samples of a difference channel take one byte more than a sample; a constant
// channel's value always takes a sample's width.
int valueBytes(const LhdcBlockCoder& coder, const LhdcBlockChannel& ch) {
  return coder.bytesPerSample + (ch.difference ? 1 : 0);
}

// For two-byte samples the accepted range is -32768 to 32767.
bool fitsSampleWidth(const LhdcBlockCoder& coder, int64_t v) {
  const int64_t limit = int64_t{1} << (8 * coder.bytesPerSample - 1);
  return v >= -limit && v < limit;
}

// Rice residual bytes of a channel with parameter k, each sub-block ending on a byte boundary.
size_t riceBytes(const LhdcBlockCoder& coder, const LhdcBlockChannel& ch, int k) {
  size_t total = 0;
  for (int sb = 0; sb < coder.subBlocks; ++sb) {
    const auto range = subBlockRange(sb, coder.subBlockSize, ch.warmup);
    uint64_t bitCount = 0;
    for (int j = range.begin; j < range.end; ++j) bitCount += lhdcRiceBits(ch.zigzag[j], k);
    // Rounded up for each sub-block and not once for the channel, because writeSubBlock aligns
    // after each one.
    total += (bitCount + 7) / 8;
  }
  return total;
}

// Bytes of the raw low bits, `shift` per residual, with the same rounding per sub-block as the
// writer's alignment.
size_t splitLowBytes(const LhdcBlockCoder& coder, const LhdcBlockChannel& ch, int shift) {
  size_t total = 0;
  for (int sb = 0; sb < coder.subBlocks; ++sb) {
    const auto range = subBlockRange(sb, coder.subBlockSize, ch.warmup);
    total += (static_cast<uint64_t>(range.end - range.begin) * shift + 7) / 8;
  }
  return total;
}

// Whole bytes needed for the bits above the shift: 14 significant bits with a shift of 5 leave 9,
// and (14 + 7 - 5) >> 3 gives 2 bytes. decidePredicted uses the same formula for its trials, and
// the two must agree or the LZ sizes will differ.
int splitHighWidth(const LhdcBlockChannel& ch) { return (ch.largestBits + 7 - ch.splitShift) >> 3; }

// Packs the high parts (z >> shift) of residuals warmup..n-1 into the coder's LZ input.
size_t packHighParts(LhdcBlockCoder& coder, const LhdcBlockChannel& ch, int n, int shift, int width) {
  size_t at = 0;
  for (int j = ch.warmup; j < n; ++j) {
    const uint64_t high = shift >= 32 ? 0 : (uint64_t{ch.zigzag[j]} >> shift);
    for (int i = width - 1; i >= 0; --i) coder.lzInput[at++] = static_cast<uint8_t>((high >> (8 * i)) & 0xFF);
  }
  return at;
}

// Zigzag of the chosen residuals; false when one does not fit the 32-bit code.
bool zigzagResiduals(LhdcBlockChannel& ch, int n) {
  uint32_t largest = 0;
  for (int j = ch.warmup; j < n; ++j) {
    const int64_t r = ch.residuals[j];
    // Half the 32-bit range, since the code below doubles the value: 0, -1, 1, -2 become 0, 1, 2,
    // 3.
    if (r > std::numeric_limits<int32_t>::max() / 2 || r < std::numeric_limits<int32_t>::min() / 2) return false;
    const auto r32 = static_cast<int32_t>(r);
    const uint32_t z = (static_cast<uint32_t>(r32) << 1) ^ static_cast<uint32_t>(r32 >> 31);
    ch.zigzag[j] = z;
    largest = std::max(largest, z);
  }
  ch.largestBits = std::bit_width(largest);
  return true;
}

// Decides Rice, split or verbatim for one predicted channel. False: the channel became verbatim.
bool decidePredicted(LhdcBlockCoder& coder, LhdcBlockChannel& ch, int n) {
  const int count = n - ch.warmup;
  // Compression has to save about a tenth to be worth it: 511 two-byte residuals give a budget of
  // 919 bytes out of 1022.
  const size_t verbatimBudget = static_cast<size_t>(coder.bytesPerSample) * count * 90 / 100;
  if (!zigzagResiduals(ch, n)) return false;

  uint64_t sum = 0;
  for (int j = ch.warmup; j < n; ++j) sum += ch.zigzag[j];
  const uint64_t mean = count > 0 ? sum / count : 0;
  // The search starts at the bit width of the mean, 5 for a mean of 20, and goes down while the
  // size shrinks. It stops at the first k that brings no gain, so the larger k wins a tie.
  const int k0 = mean <= 1 ? 1 : std::bit_width(mean);
  size_t rice = std::numeric_limits<size_t>::max();
  int riceK = k0;
  for (int k = k0; k >= 0; --k) {
    const size_t size = riceBytes(coder, ch, k);
    if (size >= rice) break;
    rice = size;
    riceK = k;
  }

  size_t split = verbatimBudget;
  int splitShift = 0;
  size_t splitLz = 0;
  bool splitFound = false;
  // The counter belongs to the coder, so both channels advance it, as does a channel decided again
  // after a restart in estimateFrame.
  if (coder.splitCounter >= kSplitEvaluationPeriod) {
    coder.splitCounter = 0;
    // Keeps the high part within 24 bits, three bytes at most. With 30 significant bits the shifts
    // tried run from 28 down to 6.
    const int lowest = std::max(ch.largestBits - 24, 0);
    size_t best = rice;
    for (int i = ch.largestBits - 2; i >= lowest; --i) {
      const size_t low = splitLowBytes(coder, ch, i);
      // The raw low bits alone already cost too much, so the LZ run is spared. A smaller shift has
      // fewer of them and is still tried.
      if (low >= best) continue;
      const int width = (ch.largestBits + 7 - i) >> 3;
      const size_t packed = packHighParts(coder, ch, n, i, width);
      // The LZ gets only the bytes still left under the best size; a result of 0 counts as no
      // usable size.
      const size_t lz = lhdc_lz_size(coder.lzInput.data(), packed, best - low);
      if (lz == 0) continue;
      if (!splitFound || low + lz < best) {
        best = low + lz;
        splitShift = i;
        splitLz = lz;
        splitFound = true;
      }
    }
    if (splitFound) split = best;
  } else {
    ++coder.splitCounter;
  }

  // Neither mode beats the budget. Without a split trial `split` still equals the budget, so Rice
  // alone decides.
  if (verbatimBudget <= rice && verbatimBudget <= split) return false;
  const int vb = valueBytes(coder, ch);
  if (rice < split || !splitFound) {
    ch.split = false;
    ch.riceK = riceK;
    // One parameter byte, the raw warm-up values, then the residuals. A split channel has two
    // parameter bytes, as writeChannelParameters emits them.
    ch.codedBytes = 1 + static_cast<size_t>(ch.warmup) * vb + rice;
  } else {
    ch.split = true;
    ch.splitShift = splitShift;
    ch.lzBytes = splitLz;
    ch.codedBytes = 2 + static_cast<size_t>(ch.warmup) * vb + split;
    // After a split wins, the next predicted channel is measured too instead of waiting out the
    // period.
    coder.splitCounter = kSplitEvaluationPeriod;
  }
  return true;
}

// Residuals point into the predictor's own banks, so they stay valid only until the predictor is
// selected again. The clamp keeps types numbered below the predictor base on bank 0, whose first
// entry is the value a constant channel writes.
void useOwnSamples(LhdcBlockChannel& ch) {
  ch.difference = false;
  ch.type = ch.predictor.type;
  ch.warmup = ch.predictor.warmup;
  ch.residuals = ch.predictor.banks[std::max(0, ch.type - kLhdcTypePredictorBase)].data();
}

// Rounds up to a multiple of four after applying the minimum: 101 bytes become 104.
size_t roundedBlockBytes(size_t written, size_t minimum) {
  const size_t raised = std::max(written, minimum);
  return (raised + 3) & ~size_t{3};
}

// With a decimation of 2 a block holds half the samples, read two apart, and its sub-blocks are
// half as long; their number stays the same.
void setupFrameGeometry(LhdcBlockCoder& coder, int decimation) {
  coder.decimation = decimation;
  coder.blockSamples = kLhdcMaxBlockSamples / decimation;
  coder.subBlockSize = coder.blockSamples / coder.subBlocks;
}

int estimateFrame(LhdcBlockCoder& coder, const int32_t* const samples[2], const int shifts[2], const int fines[2]) {
  const int n = coder.blockSamples;
  const int dec = coder.decimation;
  int64_t step[2];
  for (int c = 0; c < 2; ++c) {
    auto& ch = coder.channel[c];
    ch.step = {shifts[c], fines[c]};
    step[c] = lhdcStepValue(ch.step);
    // Rejects a zero step before the division below, and keeps the shift in five bits and the fine
    // part in three, since writeFrame packs both into one byte.
    if (step[c] <= 0 || fines[c] < 0 || fines[c] > 7 || shifts[c] < 0 || shifts[c] > 31) return -1;
    for (int j = 0; j < n; ++j) ch.quantized[j] = static_cast<int32_t>(samples[c][j * dec] / step[c]);
    lhdcSelectPredictor(ch.quantized.data(), n, ch.predictor);
    useOwnSamples(ch);
  }

  // Stereo: the channel with the larger step is coded as a difference at the smaller step.
  const int replaced = step[0] < step[1] ? 1 : 0;
  const int kept = 1 - replaced;
  for (int j = 0; j < n; ++j) {
    // Both signals must be on the kept channel's step before they are subtracted. Either way
    // round, the difference is channel 1 minus channel 0.
    const int64_t other = samples[replaced][j * dec] / step[kept];
    coder.difference[j] = static_cast<int32_t>(replaced == 1 ? other - coder.channel[0].quantized[j]
                                                              : coder.channel[1].quantized[j] - other);
  }
  lhdcSelectPredictor(coder.difference.data(), n, coder.differencePredictor);
  coder.stereoMode = kLhdcStereoNone;
  // A constant is written in a sample's width: a constant difference beyond it (channels a
  // half scale apart) would reach the receiver as another value, so the channels stay apart.
  const bool differenceFits = coder.differencePredictor.type != kLhdcTypeConstant ||
                              fitsSampleWidth(coder, coder.differencePredictor.banks[0][0]);
  if (differenceFits && coder.channel[kept].predictor.cost + coder.differencePredictor.cost <
                            coder.channel[0].predictor.cost + coder.channel[1].predictor.cost) {
    coder.stereoMode = replaced == 1 ? kLhdcStereoReplace1 : kLhdcStereoReplace0;
    auto& ch = coder.channel[replaced];
    ch.step = coder.channel[kept].step;
    // Quantized again because a verbatim fallback writes these values, and the header carries the
    // step just stored.
    for (int j = 0; j < n; ++j) ch.quantized[j] = static_cast<int32_t>(samples[replaced][j * dec] / step[kept]);
    ch.difference = true;
    ch.type = coder.differencePredictor.type;
    ch.warmup = coder.differencePredictor.warmup;
    ch.residuals = coder.differencePredictor.banks[std::max(0, ch.type - kLhdcTypePredictorBase)].data();
  }

  // Each restart turns one channel verbatim for good, so there are at most two. Starting over
  // rebuilds the body size and, if the difference was dropped, the stereo mode no longer applies
  // to either channel.
  for (;;) {
    bool restart = false;
    size_t body = 0;
    for (int c = 0; c < 2 && !restart; ++c) {
      auto& ch = coder.channel[c];
      ch.lzBytes = 0;
      if (ch.type == kLhdcTypeConstant) {
        ch.codedBytes = static_cast<size_t>(coder.bytesPerSample);
      } else if (ch.type == kLhdcTypeVerbatim) {
        ch.codedBytes = static_cast<size_t>(coder.bytesPerSample) * n;
      } else if (!decidePredicted(coder, ch, n)) {
        ch.type = kLhdcTypeVerbatim;
        ch.warmup = 0;
        if (ch.difference) {
          ch.difference = false;
          coder.stereoMode = kLhdcStereoNone;
        }
        restart = true;
      }
      body += ch.codedBytes;
    }
    if (restart) continue;
    coder.blockBytes = roundedBlockBytes(kLhdcJointHeaderBytes + body, coder.minimumBlockBytes);
    return static_cast<int>(coder.blockBytes);
  }
}

bool writeChannelParameters(const LhdcBlockCoder& coder, const LhdcBlockChannel& ch, LhdcBitWriter& out) {
  // The type gives the predictor order but not whether one raw sample or as many as the order
  // precede the residuals; the top bit tells.
  const uint8_t longWarmup = ch.warmup > 1 ? 0x80 : 0;
  if (ch.type == kLhdcTypeConstant) return out.value(ch.residuals[0], coder.bytesPerSample);
  if (ch.type == kLhdcTypeVerbatim) return true;
  if (!ch.split) return out.byte(static_cast<uint8_t>(ch.riceK | longWarmup));
  // Bit 0x40 marks split mode: a shift of 5 with three warm-up samples gives 0xC5.
  return out.byte(static_cast<uint8_t>((ch.splitShift + 0x40) | longWarmup)) &&
         out.byte(static_cast<uint8_t>(splitHighWidth(ch)));
}

bool writeSubBlock(LhdcBlockCoder& coder, LhdcBlockChannel& ch, int sb, LhdcBitWriter& out) {
  const int n = coder.blockSamples;
  if (ch.type == kLhdcTypeConstant) return true;
  if (ch.type == kLhdcTypeVerbatim) {
    for (int j = sb * coder.subBlockSize; j < (sb + 1) * coder.subBlockSize; ++j)
      if (!out.value(ch.quantized[j], coder.bytesPerSample)) return false;
    return true;
  }
  if (sb == 0) {
    // Warm-up values come from bank 0, the signal itself, not from the residuals.
    const int64_t* samples = ch.difference ? coder.differencePredictor.banks[0].data() : ch.predictor.banks[0].data();
    for (int j = 0; j < ch.warmup; ++j)
      if (!out.value(samples[j], valueBytes(coder, ch))) return false;
    if (ch.split) {
      // Packed again because later trials and the other channel reuse the same LZ buffer. The
      // whole block's high parts go into sub-block 0; later sub-blocks carry only low bits.
      const size_t packed = packHighParts(coder, ch, n, ch.splitShift, splitHighWidth(ch));
      const size_t lz = lhdc_lz_compress(coder.lzInput.data(), packed, coder.lzOutput.data(), coder.lzOutput.size());
      // A different LZ size would contradict the block size already in the header, so the write
      // fails.
      if (lz == 0 || lz != ch.lzBytes || !out.bytes(coder.lzOutput.data(), lz)) return false;
    }
  }
  const auto range = subBlockRange(sb, coder.subBlockSize, ch.warmup);
  for (int j = range.begin; j < range.end; ++j) {
    const bool ok = ch.split ? out.bits(ch.zigzag[j] & ((ch.splitShift >= 32) ? 0xFFFFFFFFu : ((1u << ch.splitShift) - 1)),
                                        ch.splitShift)
                             : out.rice(ch.zigzag[j], ch.riceK);
    if (!ok) return false;
  }
  // Whole-byte writes bypass the bit accumulator, so no bits may be pending when the next
  // sub-block starts.
  return out.align();
}

int writeFrame(LhdcBlockCoder& coder, uint8_t* output, size_t capacity) {
  if (coder.blockBytes > capacity) return -1;
  LhdcBitWriter out(output, capacity);
  const size_t size = coder.blockBytes;
  out.byte('L');
  // The size takes 13 bits, the top five here and the rest in the next byte: 612 is 0x264, stored
  // as 2 and 0x64.
  out.byte(static_cast<uint8_t>((coder.decimation == 1 ? 0x80 : 0) | (coder.stereoMode << 5) | ((size >> 8) & 0x1F)));
  out.byte(static_cast<uint8_t>(size & 0xFF));
  out.byte(static_cast<uint8_t>((coder.channel[0].type << 4) | coder.channel[1].type));
  // A shift of 5 and a fine part of 2 give 42.
  for (const auto& ch : coder.channel) out.byte(static_cast<uint8_t>((ch.step.shift << 3) | ch.step.fine));
  for (const auto& ch : coder.channel)
    if (!writeChannelParameters(coder, ch, out)) return -1;
  for (int sb = 0; sb < coder.subBlocks; ++sb)
    for (auto& ch : coder.channel)
      if (!writeSubBlock(coder, ch, sb, out)) return -1;
  // The writer remembers a failure, so the header writes above need no check of their own.
  if (out.failed() || out.size() > size) return -1;
  // Clears the gap left by the rounding and the minimum size.
  std::memset(output + out.size(), 0, size - out.size());
  ++coder.framesCoded;
  for (const auto& ch : coder.channel) ++coder.typeCounts[ch.type];
  ++coder.stereoCounts[coder.stereoMode];
  return static_cast<int>(size);
}

}  // namespace

// Must count exactly what LhdcBitWriter::rice emits. With z = 100 and k = 0, one 16-bit escape
// takes 73 and the remaining 27 needs the 16-bit form, 32 bits in all; z = 37 with k = 2 has
// quotient 9 and takes 10 + 2 bits.
uint64_t lhdcRiceBits(uint32_t z, int k) {
  uint64_t q = k >= 32 ? 0 : (uint64_t{z} >> k);
  const uint64_t escapes = q / kLhdcRiceEscapeQuotient;
  q %= kLhdcRiceEscapeQuotient;
  return escapes * 16 + (q <= kLhdcRiceUnaryLimit ? q + 1 : 16) + static_cast<uint64_t>(k);
}

// Bank k holds the k-th repeated difference of the samples, and the order with the smallest summed
// magnitude wins.
void lhdcSelectPredictor(const int32_t* x, int n, LhdcPredictor& p) {
  auto& banks = p.banks;
  int64_t cost[kLhdcMaxOrder + 1] = {};
  int64_t head[kLhdcMaxOrder + 1] = {};
  bool constant = true;
  banks[0][0] = x[0];
  banks[1][0] = 0;
  for (int j = 1; j < n; ++j) {
    banks[0][j] = x[j];
    banks[1][j] = int64_t{x[j]} - x[j - 1];
    cost[0] += magnitudeCost(x[j]);
    cost[1] += magnitudeCost(banks[1][j]);
    constant = constant && banks[1][j] == 0;
  }
  if (constant || n < 2) {
    p.type = kLhdcTypeConstant;
    p.warmup = 0;
    p.cost = 0;
    return;
  }
  int stopOrder = kLhdcMaxOrder + 1;
  for (int k = 2; k <= kLhdcMaxOrder; ++k) {
    auto& b = banks[k];
    const auto& prev = banks[k - 1];
    b[0] = 0;
    for (int j = 1; j < n; ++j) {
      b[j] = prev[j] - prev[j - 1];
      cost[k] += magnitudeCost(b[j]);
      // The first entries lack full history, as index 0 of each difference bank is set to 0. For
      // 10, 20, 30, 40 the second differences come out as 0, 10, 0, 0, and the 10 is only this
      // start-up effect, so it is summed apart.
      if (j < k) head[k] += magnitudeCost(b[j]);
    }
    // Once the cost without the start-up part rises, this order and those above it are out of the
    // choice.
    if (cost[k - 1] - head[k - 1] < cost[k] - head[k]) {
      stopOrder = k;
      break;
    }
  }
  int r = 0;
  int s = 0;
  // `r` is the best order with the start-up part counted and `s` the best without it; ties keep
  // the lower order.
  for (int u = 1; u < stopOrder; ++u) {
    if (cost[u] < cost[r]) r = u;
    if (cost[u] - head[u] < (s == 0 ? cost[0] : cost[s] - head[s])) s = u;
  }
  const int64_t adjS = s == 0 ? cost[0] : cost[s] - head[s];
  // Raw warm-up samples pay off when the start-up part outweighs all the rest. In the ramp above
  // order 2 has 10 against 0, so two samples are sent raw.
  if (s >= 1 && cost[s] - adjS > adjS) {
    p.type = kLhdcTypePredictorBase + s;
    p.warmup = s;
    p.cost = adjS;
  } else {
    p.type = kLhdcTypePredictorBase + r;
    p.warmup = r >= 1 ? 1 : 0;
    p.cost = cost[r];
  }
}

// Resets the whole coder, counters included, so a new estimate must come before the next write.
void lhdc_blk_setup(LhdcBlockCoder* coder, int bits, int samplesPerBlock, int separateChannels) {
  *coder = LhdcBlockCoder{};
  coder->bitsPerSample = bits;
  coder->bytesPerSample = bits / 8;
  coder->blockSamples = std::clamp(samplesPerBlock, kLhdcSubBlocks, kLhdcMaxBlockSamples);
  coder->subBlockSize = 64;
  coder->subBlocks = kLhdcSubBlocks;
  // Only joint blocks are produced; the flag is kept for the record.
  coder->separateChannels = separateChannels;
}

// Call with `estimate` set to get the size, then without it to write. The write uses the stored
// decisions and ignores the samples, steps and minimum size passed with it.
int lhdc_blk_frame(LhdcBlockCoder* coder, const int32_t* const samples[2], const int shifts[2], const int fines[2],
                   int decimation, uint8_t* output, size_t capacity, bool estimate, size_t minimumBlockBytes) {
  if (!coder || (decimation != 1 && decimation != 2)) return -1;
  if (estimate) {
    setupFrameGeometry(*coder, decimation);
    coder->minimumBlockBytes = minimumBlockBytes;
    // Cleared first, so a failed or oversized estimate cannot leave an earlier plan open to
    // writing.
    coder->estimated = false;
    const int size = estimateFrame(*coder, samples, shifts, fines);
    if (size < 0 || static_cast<size_t>(size) > capacity) return -1;
    coder->estimated = true;
    return size;
  }
  if (!coder->estimated) return -1;
  return writeFrame(*coder, output, capacity);
}
