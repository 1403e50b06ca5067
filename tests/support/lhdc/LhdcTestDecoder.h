// A decoder of LHDC joint-stereo blocks for the tests only: it turns one block as the block coder
// writes it (before the encoder's 4-byte word reversal) back into each channel's quantised
// values, so that round-trip tests can hold the encoder to the block layout. It is written from
// the layout alone, independently of the encoder, and never trusts its input: any bytes give a
// block or an error text, and nothing is read beyond the block.
//
// Readings of the layout that this decoder takes, which an encoder must share:
// - Only joint blocks (6-byte header); a header with both stereo-mode bits set (a separate-channel
//   block) is refused.
// - Sample values (a constant channel's value, verbatim samples, warm-up samples) are two's
//   complement, most significant byte first, in bytes-per-sample bytes; the warm-up samples of
//   a stereo difference channel take one byte more (its constant value does not).
// - A difference channel is never verbatim (the coder returns to stereo mode 0 instead), and in
//   stereo modes 1 and 2 both header steps are equal (the replaced channel takes the kept
//   channel's step); blocks breaking either are refused.
// - A step is (shift, fine): shift 0 means the step is fine itself (1 to 7); shifts 1 and 2 are
//   never stored, and a zero step is refused.
// - Residual arithmetic is 32-bit: zigzag values are 32-bit, and the predictor is undone modulo
//   2^32 with samples before the first one taken as equal to it (the difference banks start at 0).
// - The LZ stream of the high parts has no length: it ends when (n - w) x width bytes are out. A
//   run of exactly 255 literals is always followed by the 0 length byte and a new run, even when
//   the output is complete then (the stream then ends with an empty run: "FF ...255... 00 00");
//   after a match that completes the output an empty run ("00") ends the stream as well.
// - The block size is a multiple of 4 and the bytes from the end of the body to it are zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvalo::lhdctest {

constexpr size_t kJointHeaderBytes = 6;
constexpr int kSubBlocks = 8;
constexpr int kFullRateSamples = 512;
constexpr int kHalfRateSamples = 256;

struct DecodedChannel {
  int type = 0;           // 0 constant, 1 verbatim, t >= 2 predictor of order t - 2
  int shift = 0;          // as stored in the header
  int fine = 0;
  int64_t step = 0;       // s, from (shift, fine)
  int warmUp = 0;         // w (0 unless type >= 2)
  bool split = false;     // type >= 2: split mode, else Rice
  int riceK = 0;          // Rice mode: k
  int splitShift = 0;     // split mode: low bits per residual
  int highBytes = 0;      // split mode: byte width of the high parts
  bool difference = false;  // this channel was coded as the stereo difference
  // n quantised values in this channel's own step units (q * step approximates the input), with
  // the stereo difference undone.
  std::vector<int64_t> q;
};

struct DecodedBlock {
  size_t blockBytes = 0;  // from the header: the whole block with its padding
  size_t bodyBytes = 0;   // header and body as written, before the zero padding
  bool fullRate = false;  // n = 512 when set, else 256 (decimation 2)
  int stereoMode = 0;     // 0 none, 1 channel 1 carries the difference, 2 channel 0 does
  int samples = 0;        // n
  std::array<DecodedChannel, 2> channels;
  // Modes 1 and 2: the difference values as coded (d[j] = q1 - q0 in the kept channel's step).
  std::vector<int64_t> difference;
};

struct BlockResult {
  DecodedBlock block;
  std::string error;  // empty when the block decoded
  bool ok() const { return error.empty(); }
};

// bytes: the block from its "L", possibly followed by more data (only blockBytes are read);
// bitsPerSample: 16 or 24.
BlockResult decodeBlock(std::span<const uint8_t> bytes, int bitsPerSample);

struct RiceResult {
  std::vector<uint32_t> values;  // zigzag values
  size_t bitsRead = 0;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads count escape-extended Rice codes with parameter k (0 to 32) from bit 0 of bytes,
// most significant bit first.
RiceResult decodeRice(std::span<const uint8_t> bytes, int k, size_t count);

struct LzResult {
  std::vector<uint8_t> output;
  size_t bytesRead = 0;  // of the compressed stream
  std::string error;
  bool ok() const { return error.empty(); }
};

// Expands an LZ stream that must produce exactly outputBytes bytes.
LzResult decodeLz(std::span<const uint8_t> bytes, size_t outputBytes);

// Zigzag value to residual (32-bit).
int32_t unzigzag(uint32_t z);

// The step value of a stored (shift, fine) pair, or 0 when the pair is not a valid step.
int64_t stepValue(int shift, int fine);

}  // namespace orvalo::lhdctest
