// The signal side of the DSD fixtures: the sigma-delta modulator, sine generator and tone
// analysis. Compiled with optimisation under the sanitizers (see tests/SharedHelpers.cmake): the
// DSD tests spent most of their time in these loops unoptimised.
#include "engine/DsdTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace dsdtest {

// The noise transfer function is a fifth-order Butterworth high-pass made by the bilinear
// transform (so its five zeros sit at DC), with the cut-off chosen for a peak gain of 1.5 at
// half the sampling rate; the modulator is the error-feedback form of it.
SigmaDeltaModulator::SigmaDeltaModulator() {
  constexpr int kOrder = 5;
  constexpr double kPeakGain = 1.5;
  using Complex = std::complex<double>;
  auto poles = [&](double cutoff) {
    std::vector<Complex> z;
    for (int k = 0; k < kOrder; ++k) {
      const Complex s = std::polar(1.0, std::numbers::pi * (2.0 * k + kOrder + 1) / (2.0 * kOrder));
      const Complex p = cutoff / s;  // low-pass prototype to high-pass
      z.push_back((2.0 + p) / (2.0 - p));
    }
    return z;
  };
  auto peakGain = [&](double cutoff) {
    double product = 1;
    for (const auto& z : poles(cutoff)) product *= std::abs(1.0 + z);
    return std::pow(2.0, kOrder) / product;
  };
  double low = 1e-6, high = 1.9;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    (peakGain(mid) < kPeakGain ? low : high) = mid;
  }
  std::vector<Complex> d{1.0};
  for (const auto& z : poles(0.5 * (low + high))) {
    std::vector<Complex> next(d.size() + 1, 0.0);
    for (size_t i = 0; i < d.size(); ++i) {
      next[i] += d[i];
      next[i + 1] -= z * d[i];
    }
    d = next;
  }
  const double n[6] = {1, -5, 10, -10, 5, -1};
  for (int k = 0; k <= kOrder; ++k) {
    denominator_[k] = d[k].real();
    numerator_[k] = n[k] - denominator_[k];  // NTF − 1: no term in z^0
  }
}

Bytes SigmaDeltaModulator::modulate(std::span<const double> input) {
  constexpr double kUnstableQuantizerInput = 10.0;
  Bytes out(input.size() / 8, 0);
  for (size_t i = 0; i < input.size(); ++i) {
    double w = 0;
    for (int k = 1; k <= 5; ++k) w += numerator_[k] * errorHistory_[k] - denominator_[k] * filterHistory_[k];
    const double v = input[i] + w;
    // Stable loops keep this below 2; past it the loop has broken down and the bits are noise.
    if (std::abs(v) > kUnstableQuantizerInput && !failed_) {
      failed_ = true;
      ADD_FAILURE() << "sigma-delta modulator unstable at sample " << i << ": the input is too loud";
    }
    const double y = v >= 0 ? 1.0 : -1.0;
    for (int k = 5; k > 1; --k) {
      errorHistory_[k] = errorHistory_[k - 1];
      filterHistory_[k] = filterHistory_[k - 1];
    }
    errorHistory_[1] = y - v;
    filterHistory_[1] = w;
    if (y > 0) out[i / 8] |= uint8_t(0x80 >> (i % 8));
  }
  return out;
}

Bytes sineDSD(double frequencyHz, double amplitude, uint32_t dsdRate, uint64_t byteCount, double phase) {
  SigmaDeltaModulator modulator;
  Bytes out;
  out.reserve(byteCount);
  constexpr uint64_t kPiece = 1 << 16;  // samples per piece
  std::vector<double> input(kPiece);
  const double step = 2.0 * std::numbers::pi * frequencyHz / dsdRate;
  for (uint64_t start = 0; start < byteCount * 8; start += kPiece) {
    const uint64_t count = std::min(kPiece, byteCount * 8 - start);
    for (uint64_t i = 0; i < count; ++i) input[i] = amplitude * std::sin(step * double(start + i) + phase);
    const Bytes bytes = modulator.modulate(std::span<const double>(input.data(), count));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

namespace {

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> root = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < len / 2; ++k) {
        // Twiddles recomputed exactly every 64 steps keep the error far below the test's noise.
        if ((k & 63) == 0) w = std::polar(1.0, -2.0 * std::numbers::pi * double(k) / double(len));
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= root;
      }
    }
  }
}

}  // namespace

ToneAnalysis analyseTone(std::span<const float> samples, double sampleRate, double bandEndHz) {
  ToneAnalysis result;
  size_t n = 1;
  while (n * 2 <= samples.size()) n *= 2;
  if (n < 1024) {
    ADD_FAILURE() << "too few samples to analyse: " << samples.size();
    return result;
  }
  // Seven-term Blackman-Harris window: side lobes below -180 dB.
  constexpr double kA[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                           0.01081174209837, 0.00077658482522, 0.00001388721735};
  std::vector<std::complex<double>> x(n);
  double windowPower = 0;
  for (size_t i = 0; i < n; ++i) {
    double w = 0;
    for (int k = 0; k < 7; ++k) w += (k & 1 ? -1 : 1) * kA[k] * std::cos(2.0 * std::numbers::pi * k * double(i) / double(n));
    windowPower += w * w;
    x[i] = w * double(samples[i]);
  }
  fft(x);
  const double binHz = sampleRate / double(n);
  std::vector<double> power(n / 2);
  for (size_t k = 0; k < n / 2; ++k) power[k] = std::norm(x[k]);
  const size_t lowBin = size_t(std::ceil(20.0 / binHz));
  const size_t highBin = std::min(n / 2 - 1, size_t(bandEndHz / binHz));
  size_t peak = lowBin;
  for (size_t k = lowBin; k < n / 2; ++k)
    if (power[k] > power[peak]) peak = k;
  constexpr size_t kLobeBins = 10;
  double tone = 0, weighted = 0, noise = 0;
  for (size_t k = peak > kLobeBins ? peak - kLobeBins : 0; k <= std::min(n / 2 - 1, peak + kLobeBins); ++k) {
    tone += power[k];
    weighted += power[k] * double(k);
  }
  for (size_t k = lowBin; k <= highBin; ++k)
    if (k + kLobeBins < peak || k > peak + kLobeBins) noise += power[k];
  result.amplitude = std::sqrt(4.0 * tone / (double(n) * windowPower));
  result.frequencyHz = weighted / tone * binHz;
  result.snrDb = 10.0 * std::log10(tone / std::max(noise, 1e-300));
  return result;
}

}  // namespace dsdtest
