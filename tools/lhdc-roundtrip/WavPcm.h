// Stereo integer PCM from a RIFF/WAVE file (format 1, or an extensible header of PCM sub-format)
// of 16 or 24 bits, as the LHDC encoder takes it: interleaved little-endian samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct WavPcm {
  int rate = 0;
  int bits = 0;
  std::vector<uint8_t> samples;  // interleaved, bits / 8 bytes per sample, 2 channels
};

// False, with the reason, for anything but stereo 16- or 24-bit integer PCM.
bool parseWavPcm(std::span<const uint8_t> file, WavPcm& out, std::string& error);
