/*
 * Turns two 64-bit draws into version-4 UUID text; each thread seeds and keeps its own generator,
 * so callers need no lock.
 */
#include "platform/Uuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace platform {

std::string newUUIDString() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  uint64_t high = generator();
  uint64_t low = generator();
  high = (high & ~uint64_t{0xF000}) | 0x4000;                     // version 4
  // The top two bits become 10, so the fourth group starts with 8, 9, A or B.
  low = (low & ~(uint64_t{0xC} << 60)) | (uint64_t{0x8} << 60);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(high >> 32),
                unsigned((high >> 16) & 0xFFFF), unsigned(high & 0xFFFF), unsigned(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace platform
