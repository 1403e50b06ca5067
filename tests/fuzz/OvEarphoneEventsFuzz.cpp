// The old-type earphone's event stream as the library reads it: the first byte sets the size of
// the pieces the rest arrives in. Every packet found is whole and in the stream; what stays
// buffered is never more than could still begin a packet.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "earphones/library/OvEarphoneData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  std::vector<uint8_t> buffer;
  size_t found = 0;
  for (size_t at = 1; at < size; at += piece) {
    buffer.insert(buffer.end(), data + at, data + std::min(size, at + piece));
    for (const auto& packet : OvEarphoneData::takePackets(buffer)) {
      if (packet.data()[0] != 0 || packet.data()[4] != 0x40 || packet.data()[11] != 0xC8) std::abort();
      ++found;
    }
    if (buffer.size() >= OvEarphoneData::kLength) std::abort();
  }
  if (found * OvEarphoneData::kLength > size) std::abort();
  return 0;
}
