// DSF files for tests that play DSD: DSD64 of the idle pattern (0x69), stereo or 5.1, in the
// DSF layout ("DSD ", "fmt " and "data" chunks, 4096-byte blocks per channel, least
// significant bit first).
#pragma once

#include <cstdint>
#include <filesystem>

namespace testsupport {

// Writes `seconds` of DSD64 idle pattern with 2 or 6 channels; false when the file cannot be written.
bool writeIdleDsf(const std::filesystem::path& path, double seconds, uint32_t channels = 2);

}  // namespace testsupport
