// The LHDC encoder's quality file ("quality.txt" in Documents, which the user can write): any text
// gives either 32 rows within the bounds the analysis can use or the built-in tables, and a frame
// then encodes at every level of the loaded tables without reading outside the spectrum.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "earphones/lhdc/LhdcEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FFT_block_s* e = lhdc_enc_new();
  if (!e) return 0;
  const int result = lhdc_enc_parse_quality(e, std::string_view(reinterpret_cast<const char*>(data), size));
  if (result != 0 && e->quality != lhdcBuiltInQuality()) std::abort();
  std::vector<uint8_t> pcm(512 * 6), out(4096);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
  lhdc_enc_setup(e, 96000, 24, 2, 512, 16384, 82500, 0);
  for (int level = 0; level <= 15; ++level) {
    lhdc_enc_set_quality(e, level);
    if (e->cutoffBin > kLhdcSpectrumBins || !std::isfinite(e->absoluteFloor)) std::abort();
    if (lhdc_enc_encode(e, pcm.data(), 512, 0, out.data(), out.size()) <= 0) std::abort();
  }
  lhdc_enc_free(e);
  return 0;
}
