// A voice prompt's WAVE file as the short-sound reader takes it: any bytes give a sound or a
// refusal with its reason, never a read outside them; a sound has whole frames and finite samples.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/graph/OvShortSound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  const auto sound = OvShortSound::parseWave(std::span<const uint8_t>(data, size), &why);
  if (!sound) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (sound->frames() == 0 || sound->channels() < 1 || sound->channels() > 2) std::abort();
  for (uint64_t f = 0; f < sound->frames(); f += 97)
    if (!std::isfinite(sound->sample(f, 0))) std::abort();
  return 0;
}
