// LHDC blocks as the test decoder reads them back from an encoder, and its LZ and Rice readers
// alone. The first byte chooses: bit 1 clear, a block at 16 (bit 0 clear) or 24 bits per sample;
// bits 0-1 = 2, an LZ stream whose output size is the next two bytes (big-endian); 3, Rice codes
// with k and the count in the next two bytes. Any bytes decode or give an error, never a crash or a
// read past them; what decodes holds the layout's own bounds.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "support/lhdc/LhdcTestDecoder.h"

namespace {

void requireLhdc(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvalo::lhdctest;
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  std::span<const uint8_t> rest(data + 1, size - 1);
  if ((choice & 2) == 0) {
    const auto result = decodeBlock(rest, (choice & 1) ? 24 : 16);
    if (!result.ok()) return 0;
    const auto& block = result.block;
    requireLhdc(block.blockBytes <= rest.size() && block.blockBytes % 4 == 0);
    requireLhdc(block.bodyBytes >= kJointHeaderBytes && block.bodyBytes <= block.blockBytes);
    requireLhdc(block.samples == (block.fullRate ? kFullRateSamples : kHalfRateSamples));
    requireLhdc(block.difference.size() == (block.stereoMode == 0 ? 0u : size_t(block.samples)));
    for (const auto& channel : block.channels) {
      requireLhdc(channel.q.size() == size_t(block.samples) && channel.step > 0);
      requireLhdc(channel.warmUp <= 13 && channel.type <= 15);
    }
    return 0;
  }
  if (rest.size() < 2) return 0;
  if ((choice & 3) == 2) {
    const size_t outputBytes = (size_t{rest[0]} << 8) | rest[1];
    const auto lz = decodeLz(rest.subspan(2), outputBytes);
    requireLhdc(lz.bytesRead <= rest.size() - 2);
    if (lz.ok()) requireLhdc(lz.output.size() == outputBytes);
    return 0;
  }
  const auto rice = decodeRice(rest.subspan(2), rest[0] & 0x3F, rest[1]);
  requireLhdc(rice.bitsRead <= (rest.size() - 2) * 8);
  if (rice.ok()) requireLhdc(rice.values.size() == rest[1]);
  return 0;
}
