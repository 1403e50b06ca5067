// The small LZ compressor of the LHDC block coder's split mode: runs of literals (a count byte
// and the bytes) alternating with matches (a length byte of 4 to 255 and a distance of 1 to 509,
// one byte below 255, else 255 and the rest). A run of exactly 255 literals is always followed by
// a length byte 0 and a new run, which may be empty. The stream is not length-prefixed: its reader knows the output
// size, and the last three input bytes are always literals, so the stream ends on a run.
#pragma once

#include <cstddef>
#include <cstdint>

// Compressed size written to `output`, or 0 when the input is shorter than 4 bytes or the output
// does not fit in `capacity` bytes.
size_t lhdc_lz_compress(const uint8_t* input, size_t length, uint8_t* output, size_t capacity);

// The size lhdc_lz_compress would produce, or 0 when it is above `budget` bytes (or the input is
// shorter than 4 bytes).
size_t lhdc_lz_size(const uint8_t* input, size_t length, size_t budget);
