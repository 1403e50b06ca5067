// The MSB-first bit and byte writer of the LHDC block coder, with a hard end, and the
// escape-extended Rice code: quotients from 73 up go out as escapes of ten 0 bits and 111111,
// quotients up to 9 in unary, the rest as ten 0 bits and the quotient less 10 in six bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr int kLhdcRiceEscapeQuotient = 73;
inline constexpr int kLhdcRiceUnaryLimit = 9;

class LhdcBitWriter {
 public:
  LhdcBitWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  bool byte(uint8_t b) {
    if (bytes_ >= capacity_) return fail();
    out_[bytes_++] = b;
    return true;
  }
  bool bytes(const uint8_t* p, size_t n) {
    if (n > capacity_ - bytes_) return fail();
    std::memcpy(out_ + bytes_, p, n);
    bytes_ += n;
    return true;
  }
  // Two's complement value in `width` bytes, most significant first.
  bool value(int64_t v, int width) {
    for (int i = width - 1; i >= 0; --i)
      if (!byte(static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF))) return false;
    return true;
  }
  bool bits(uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((v >> i) & 1));
      if (++accBits_ == 8) {
        if (!byte(acc_)) return false;
        acc_ = 0;
        accBits_ = 0;
      }
    }
    return true;
  }
  bool zeros(uint64_t count) {
    while (count > 0) {
      const int n = static_cast<int>(std::min<uint64_t>(count, 16));
      if (!bits(0, n)) return false;
      count -= n;
    }
    return true;
  }
  bool align() {
    if (accBits_ == 0) return true;
    return bits(0, 8 - accBits_);
  }
  bool rice(uint32_t z, int k) {
    uint64_t q = k >= 32 ? 0 : (uint64_t{z} >> k);
    while (q >= kLhdcRiceEscapeQuotient) {
      if (!zeros(10) || !bits(0x3F, 6)) return false;
      q -= kLhdcRiceEscapeQuotient;
    }
    if (q <= kLhdcRiceUnaryLimit) {
      if (!zeros(q) || !bits(1, 1)) return false;
    } else if (!zeros(10) || !bits(static_cast<uint32_t>(q - 10), 6)) {
      return false;
    }
    return k == 0 || bits(z & ((k >= 32) ? 0xFFFFFFFFu : ((1u << k) - 1)), k);
  }
  size_t size() const { return bytes_; }
  bool failed() const { return failed_; }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  uint8_t* out_;
  size_t capacity_;
  size_t bytes_ = 0;
  uint8_t acc_ = 0;
  int accBits_ = 0;
  bool failed_ = false;
};

