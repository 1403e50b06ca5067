// Integer fields of tag and container headers: big- and little-endian, and ID3v2's synchsafe integers (seven
// bits a byte, so that a size never reads as a frame sync).
#pragma once

#include <cstdint>

namespace tagbytes {

inline uint32_t be32(const uint8_t* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

inline uint32_t le32(const uint8_t* b) {
  return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[0]);
}

inline uint32_t synchsafe(const uint8_t* b) {
  return uint32_t(b[0] & 0x7f) << 21 | uint32_t(b[1] & 0x7f) << 14 | uint32_t(b[2] & 0x7f) << 7 | uint32_t(b[3] & 0x7f);
}

}  // namespace tagbytes
