/*
 * Builds the whole file in memory, with chunk fields in little-endian order, and writes it in one
 * go.
 */
#include "support/DsfWriter.h"

#include <cmath>
#include <fstream>
#include <string>

namespace testsupport {

bool writeIdleDsf(const std::filesystem::path& path, double seconds, uint32_t channels) {
  constexpr uint32_t kRate = 2822400, kBlock = 4096;
  // Rounds up to whole blocks, so the sound may run slightly long: one second needs 86.13 blocks
  // and gets 87, which in stereo is 712704 data bytes.
  const uint64_t blocks = uint64_t(std::ceil(kRate * seconds / 8.0 / kBlock));
  const uint64_t samples = blocks * kBlock * 8;
  const uint64_t dataBytes = blocks * kBlock * channels;
  std::string out;
  auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i))); };
  auto u64 = [&out](uint64_t v) { for (int i = 0; i < 8; ++i) out.push_back(char(v >> (8 * i))); };
  out += "DSD ";
  u64(28);
  // The total file size: the two leading chunks, the data chunk's 12-byte header and the data.
  u64(28 + 52 + 12 + dataBytes);
  u64(0);
  out += "fmt ";
  u64(52);
  // Format version 1, DSD raw, channel type (2 stereo, 7 5.1), channels, rate, 1 bit.
  u32(1), u32(0), u32(channels == 6 ? 7 : 2), u32(channels), u32(kRate), u32(1);
  u64(samples);
  u32(kBlock), u32(0);
  out += "data";
  u64(12 + dataBytes);
  out.append(size_t(dataBytes), char(0x69));
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), std::streamsize(out.size()));
  return bool(file);
}

}  // namespace testsupport
