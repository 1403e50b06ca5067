// lhdc-roundtrip IN.wav [--kbps 660|400]: encodes a stereo 16- or 24-bit WAV file with the LHDC
// encoder, reads every frame back with the test decoder (when the build has the tests), and prints
// JSON: the signal-to-noise ratio of the coded values against the coder's input, the mean and
// largest frame sizes against the target, the quality-level histogram and the stereo-mode counts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "WavPcm.h"
#include "earphones/lhdc/LhdcEncoder.h"
#ifdef LHDC_ROUNDTRIP_DECODER
#include "support/lhdc/LhdcTestDecoder.h"
#endif

// Status 0 means that every block was encoded and no decoded value differed, 1 an unusable input,
// a failed block or a mismatch, and 2 a wrong command line.
int main(int argc, char** argv) {
  std::string path;
  int kbps = 660;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--kbps" && i + 1 < argc) kbps = std::atoi(argv[++i]);
    else path = a;
  }
  if (path.empty() || kbps <= 0) {
    std::fprintf(stderr, "usage: lhdc-roundtrip IN.wav [--kbps 660|400]\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavPcm pcm;
  std::string error;
  // The buffer iterators leave the stream state alone, so this catches a file that did not open;
  // an empty but readable file goes on to the parser and is refused there.
  if (!in.good() && file.empty()) error = "cannot read " + path;
  if (!error.empty() || !parseWavPcm(file, pcm, error)) {
    std::printf("%s\n", nlohmann::json{{"error", error}}.dump().c_str());
    return 1;
  }

  FFT_block_s* e = lhdc_enc_new();
  // The factor 125 turns kilobits into bytes per second: 660 gives 82500.
  lhdc_enc_setup(e, pcm.rate, pcm.bits, 2, 512, 16384, kbps * 125, 0);
  const size_t frameBytes = size_t(pcm.bits / 8) * 2;
  const size_t totalFrames = pcm.samples.size() / frameBytes;
  std::vector<uint8_t> out(4096);
  std::vector<int> levels(16, 0);
  std::vector<int> modes(3, 0);
  double signal = 0, noise = 0, bytes = 0;
  int frames = 0, largest = 0, failures = 0, mismatches = 0;
  // The last block may be short: 1300 frames are encoded as 512, 512 and 276.
  for (size_t first = 0; first < totalFrames; first += 512) {
    const int n = static_cast<int>(std::min<size_t>(512, totalFrames - first));
    const int size = lhdc_enc_encode(e, pcm.samples.data() + first * frameBytes, n, 0, out.data(), out.size());
    if (size <= 0) {
      // A failed block stays out of the mean size and the signal and noise sums, but still makes
      // the exit status 1.
      ++failures;
      continue;
    }
    ++frames;
    bytes += size;
    largest = std::max(largest, size);
    // The level and the stereo mode are used as indexes, so they must stay within 0 to 15 and 0 to
    // 2.
    ++levels[e->level];
    const auto probe = lhdc_enc_last_frame(e);
    ++modes[probe.stereoMode];
#ifdef LHDC_ROUNDTRIP_DECODER
    std::vector<uint8_t> block(out.begin(), out.begin() + size);
    // The decoder is given each 4-byte word reversed: 01 02 03 04 becomes 04 03 02 01.
    for (size_t i = 0; i + 3 < block.size(); i += 4) std::reverse(block.begin() + i, block.begin() + i + 4);
    const auto decoded = orvalo::lhdctest::decodeBlock(block, pcm.bits);
#endif
    for (int c = 0; c < 2; ++c) {
      const double s = double(lhdcStepValue(probe.step[c]));
      for (size_t j = 0; j < probe.quantized[c].size(); ++j) {
        int64_t q = probe.quantized[c][j];
#ifdef LHDC_ROUNDTRIP_DECODER
        // A failed decode or a different value count is one mismatch for the whole channel, which
        // then adds nothing to the sums.
        if (!decoded.ok() || decoded.block.channels[c].q.size() != probe.quantized[c].size()) {
          ++mismatches;
          break;
        }
        if (decoded.block.channels[c].q[j] != q) ++mismatches;
        q = decoded.block.channels[c].q[j];
#endif
        // With a decimation of 2, quantized value 5 is held against input 10.
        const double x = probe.input[c][j * probe.decimation];
        signal += x * x;
        // An input of 6.5 coded as 3 with step 2 is off by 0.5 and adds 0.25 to the noise.
        noise += (x - double(q) * s) * (x - double(q) * s);
      }
    }
  }
  nlohmann::json report = {
      {"file", path},
      {"rate", pcm.rate},
      {"bits", pcm.bits},
      {"kbps", kbps},
      {"frames", frames},
      {"failedFrames", failures},
      {"targetBytes", e->targetBytes},
      {"limitBytes", e->limitBytes},
      {"meanFrameBytes", frames ? bytes / frames : 0.0},
      {"largestFrameBytes", largest},
      {"snrDb", noise > 0 ? 10 * std::log10(signal / noise) : (signal > 0 ? INFINITY : 0.0)},
      {"levelHistogram", levels},
      {"stereoModes", {{"none", modes[0]}, {"channel1Difference", modes[1]}, {"channel0Difference", modes[2]}}},
#ifdef LHDC_ROUNDTRIP_DECODER
      {"decoderMismatches", mismatches},
#endif
  };
  // JSON has no infinity, so a ratio without noise, or noise without signal, is written as null.
  if (!std::isfinite(report["snrDb"].get<double>())) report["snrDb"] = nullptr;
  std::printf("%s\n", report.dump(2).c_str());
  lhdc_enc_free(e);
  return failures || mismatches ? 1 : 0;
}
