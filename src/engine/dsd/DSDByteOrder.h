// Byte-order loads and whole reads shared by the DSD readers and probes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dsd/IDSDStream.h"

namespace dsdbytes {

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p + 4)) << 32 | le32(p); }

// A four-character id as an unsigned number, first character most significant.
constexpr uint32_t fourCC(const char (&id)[5]) {
  return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
         uint8_t(id[3]);
}

// Exactly count bytes appended to out, taken in pieces so that a size from a header never
// allocates more than the stream really delivers; false on a short read.
bool readExactly(IDSDStream& stream, uint64_t count, std::vector<uint8_t>& out);

// Exactly count bytes into the destination; false on a short read.
inline bool readInto(IDSDStream& stream, void* destination, uint64_t count) {
  return stream.read(destination, count) == count;
}

// Up to count bytes, read on while the stream gives more: a network stream's read returns what
// it has after its own wait, and one that brings nothing short of the end is tried again a few
// times (its transfer may resume meanwhile). The bytes read.
uint64_t readFully(IDSDStream& stream, void* destination, uint64_t count);

}  // namespace dsdbytes
