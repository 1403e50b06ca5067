// The WAV reader of lhdc-roundtrip: any bytes give stereo 16- or 24-bit samples of whole frames
// taken from inside the file, or an error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "WavPcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WavPcm pcm;
  std::string error;
  if (!parseWavPcm(std::span<const uint8_t>(data, size), pcm, error)) return 0;
  if ((pcm.bits != 16 && pcm.bits != 24) || pcm.samples.size() > size || pcm.samples.size() % (pcm.bits / 4) != 0)
    std::abort();
  return 0;
}
