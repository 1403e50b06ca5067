/*
 * Encodes PCM a frame at a time under a bitrate budget. For each channel, analysis turns signal
 * power and a folded spectrum into a tolerated noise level and picks the quantizer step whose
 * noise reaches it. The block coder estimates the frame's size at those steps; steps are coarsened
 * and re-estimated if it is over the limit, then the last estimate is written. The written size
 * feeds a window of recent frames that moves the quality level, which shapes the analysis of later
 * frames. An encoder must be created and then set up before it encodes, since setup fills the
 * tables and rate figures used here.
 */
#include "earphones/lhdc/LhdcEncoder.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <numbers>

namespace {

// Each row holds f0, cutoff in Hz, f2, f3 and f4, with the 16-bit levels first and the 24-bit ones
// after them. From one level to the next, f0 and the cutoff never fall and f2, f3 and f4 never
// rise, so a higher level tolerates less noise; the rate control relies on that order.
constexpr std::array<LhdcQualityRow, 2 * kLhdcQualityLevels> kBuiltInQuality = {{
    // 16-bit input
    {3, 14500, 100, 32, -77}, {3, 14500, 100, 32, -79}, {3, 14700, 100, 32, -81}, {3, 14700, 100, 16, -81},
    {3.1f, 15000, 75, 16, -83}, {3.1f, 15000, 75, 16, -85}, {3.1f, 15500, 75, 8, -85}, {3.1f, 15500, 75, 8, -87},
    {3.2f, 16200, 50, 8, -89}, {3.2f, 16200, 50, 4, -89}, {3.2f, 17100, 50, 4, -91}, {3.2f, 17100, 50, 2, -92},
    {3.3f, 18200, 40, 2, -95}, {3.3f, 18200, 40, 1, -96}, {3.4f, 20000, 10, 0.25f, -99},
    {3.4f, 20000, 10, 0.05f, -106},
    // 24-bit input
    {3, 14500, 100, 64, -86}, {3, 14500, 100, 32, -88}, {3, 14700, 100, 32, -91}, {3, 14700, 100, 32, -93},
    {3.1f, 15000, 75, 32, -96}, {3.1f, 15000, 75, 32, -99}, {3.1f, 15500, 75, 32, -99}, {3.1f, 15500, 75, 32, -102},
    {3.2f, 16200, 50, 32, -105}, {3.2f, 16200, 50, 32, -108}, {3.2f, 17100, 50, 16, -108},
    {3.2f, 17100, 50, 16, -112}, {3.3f, 18200, 40, 16, -116}, {3.3f, 18200, 40, 8, -124},
    {3.4f, 20000, 10, 2, -136}, {3.4f, 20000, 10, 0.5f, -148},
}};

// The filter reaches 16 samples back from the current one, which is what the history in front of
// each frame has to cover.
constexpr int kLowTapCount = 17;
constexpr int kDelayAtFullRate = 7;
// A fraction of the sampling rate: at 96000 Hz it is 23520 Hz, just under the 24000 Hz that
// remains usable after dropping every second sample.
constexpr double kLowPassCutoff = 0.245;
// Divided by the rate this gives the smallest block for 20000 bytes per second: 10240000 / 96000
// is 106 bytes, and 10240000 / 44100 is 232.
constexpr int kMinimumBlockBytesPerRate = kLhdcFrameSamples * 20000;
constexpr int kQualityFileLimitBytes = 64 * 1024;

// Step noise: N[i] for a step of 2^(i+1) - 1, n[j] for a step of j.
struct StepNoise {
  // Uniform quantization with step s has a noise power of s * s / 12, so a step of 7 gives 49 /
  // 12, about 4.08. That value is both coarse[2] and fine[7], where the two tables meet.
  std::array<double, 24> coarse{};
  std::array<double, 8> fine{};
  StepNoise() {
    for (int i = 0; i < 24; ++i) {
      const double s = std::ldexp(1.0, i + 1) - 1;
      coarse[i] = s * s / 12;
    }
    for (int j = 0; j < 8; ++j) fine[j] = double(j) * j / 12;
  }
};
const StepNoise kStepNoise;

const std::array<double, kLowTapCount>& lowPassTaps() {
  static const std::array<double, kLowTapCount> taps = [] {
    std::array<double, kLowTapCount> h{};
    double sum = 0;
    for (int k = 0; k < kLowTapCount; ++k) {
      // The middle tap takes the limit of sin(cx) / x at x = 0, which would otherwise divide zero
      // by zero.
      const double sk = k == 8 ? 2 * std::numbers::pi * kLowPassCutoff
                               : std::sin(2 * std::numbers::pi * kLowPassCutoff * (k - 8)) / (k - 8);
      h[k] = sk * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * k / 16));
      sum += h[k];
    }
    // Scaling the taps to a sum of 1 keeps a constant signal at its level.
    for (auto& v : h) v /= sum;
    return h;
  }();
  return taps;
}

// Weighting of the minimum spectral line: 2.56e-7 f^2 over the bins' frequencies, and at 44100 Hz
// lowered again above 16 kHz, where that rate's content is scarce and its steps need no extra room.
std::array<double, kLhdcSpectrumBins + 1> makeWeighting(int rate, bool rollOff) {
  // Entry 0 is 0 because its frequency is 0, so a caller that divides by the table has to start
  // above it.
  std::array<double, kLhdcSpectrumBins + 1> w{};
  for (int k = 0; k <= kLhdcSpectrumBins; ++k) {
    const double f = double(k) * rate / (2.0 * kLhdcSpectrumBins);
    double v = 2.56e-7 * f * f;
    if (rollOff && f > 16000) {
      const double x = (f - 16000) / (rate / 2.0 - 16000);
      v *= std::max(0.1, 1 - 0.9 * x * x);
    }
    w[k] = v;
  }
  return w;
}

// Truncates toward zero, then saturates: with 16 bits, -3.9 becomes -3 and 40000.7 becomes 32767.
// The low-pass has negative taps and can overshoot full scale, so the clamp has to come before the
// conversion to int.
int clampToBits(double v, int bits) {
  const double hi = std::ldexp(1.0, bits - 1) - 1;
  const double lo = -std::ldexp(1.0, bits - 1);
  return static_cast<int>(std::clamp(std::trunc(v), lo, hi));
}

// The finite checks matter because strtof accepts "nan" and "inf". The cutoff is later a divisor,
// and its lower bound of 11025 Hz matches the frequency behind lowBin.
bool qualityRowValid(const LhdcQualityRow& r) {
  return std::isfinite(r.f0) && std::isfinite(r.f2) && std::isfinite(r.f3) && std::isfinite(r.f4) &&
         r.f0 >= 0 && r.f0 <= 24 && r.cutoff >= 11025 && r.cutoff <= 48000 && r.f2 > 0 && r.f3 > 0 &&
         r.f4 >= -200 && r.f4 <= 0;
}

// One line "%f,%d,%f,%f,%f"; false when it is not exactly that.
bool parseQualityLine(const std::string& line, LhdcQualityRow& row) {
  const char* p = line.c_str();
  char* end = nullptr;
  auto number = [&](float& out) {
    out = std::strtof(p, &end);
    if (end == p) return false;
    p = end;
    return true;
  };
  auto comma = [&] {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ',') return false;
    ++p;
    return true;
  };
  if (!number(row.f0) || !comma()) return false;
  // strtol stops at a decimal point, so a cutoff of "15000.5" fails at the next comma. The range
  // check comes before the narrowing to int.
  const long cutoff = std::strtol(p, &end, 10);
  if (end == p || cutoff < 0 || cutoff > 1000000) return false;
  row.cutoff = static_cast<int>(cutoff);
  p = end;
  if (!comma() || !number(row.f2) || !comma() || !number(row.f3) || !comma() || !number(row.f4)) return false;
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  return *p == '\0';
}

// Derives the analysis thresholds from one table row. It needs the sample rate, bit depth and
// table to be in place and a level from 0 to kLhdcMaxLevel, as the index is not checked here.
void applyLevel(FFT_block_s* e, int level) {
  e->level = level;
  const auto& row = e->quality[(e->bitsPerSample == 16 ? 0 : kLhdcQualityLevels) + level];
  e->spectralFactor = row.f2;
  e->weightFactor = double(row.f3) * 96000.0 / e->sampleRate;
  e->signalDivisor = std::exp2(double(row.f0));
  e->relativeFloor = std::pow(10.0, row.f4 / 10.0);
  const double full = std::ldexp(1.0, e->bitsPerSample - 1);
  // Noise power of a step lying f4 decibels from full scale: with 16 bits and -77 dB that step is
  // about 4.6.
  e->absoluteFloor = full * full * e->relativeFloor / 12;
  e->cutoffHz = row.cutoff;
  e->lowBin = 11025 * kLhdcHalfWindow / e->sampleRate;
  // A cutoff above half the rate would read past the spectrum.
  e->cutoffBin = std::clamp(row.cutoff * kLhdcHalfWindow / e->sampleRate, std::min(e->lowBin, kLhdcSpectrumBins),
                            kLhdcSpectrumBins);
}

// Reads interleaved little-endian stereo behind the history samples and fills a short frame up
// with zeros. Three-byte samples are assembled in the top of the word so that the shift back by 8
// extends the sign: FF FF FF gives -1.
void readPcm(FFT_block_s* e, const uint8_t* pcm, int frames) {
  const int bytes = e->bitsPerSample / 8;
  for (int j = 0; j < kLhdcFrameSamples; ++j) {
    for (int c = 0; c < 2; ++c) {
      int32_t v = 0;
      if (j < frames) {
        const uint8_t* p = pcm + (size_t(j) * 2 + c) * bytes;
        if (bytes == 3)
          v = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24)) >> 8;
        else
          v = static_cast<int16_t>(uint16_t{p[0]} | (uint16_t(p[1]) << 8));
      }
      e->channel[c].samples[kLhdcHistorySamples + j] = static_cast<float>(v);
      e->channel[c].integers[j] = v;
    }
  }
}

// Finds two noise limits, a from the spectrum and b from the power, and hands both to the step
// search. A silent frame has a spectral total of 0, hence a = 0 and the smallest step, {0, 1}.
LhdcStep analyse(FFT_block_s* e, LhdcEncoderChannel& ch) {
  const float* x = ch.samples.data() + kLhdcHistorySamples;
  double power = 0;
  for (int j = 0; j < kLhdcFrameSamples; ++j) power += double(x[j]) * x[j];
  power /= kLhdcFrameSamples;
  // A negative smoothedPower marks the first frame after setup, which has no earlier power to mix
  // in.
  if (ch.smoothedPower >= 0) power = 0.75 * power + 0.25 * ch.smoothedPower;
  ch.smoothedPower = power;

  // Adding the two halves of the frame before windowing lets a transform of half the length see
  // all of its samples.
  for (int j = 0; j < kLhdcHalfWindow; ++j) e->fftInput[j] = (x[j] + x[j + kLhdcHalfWindow]) * e->window[j];
  kiss_fft_cpx out[kLhdcHalfWindow / 2 + 1];
  kiss_fftr(e->fft, e->fftInput.data(), out);
  double total = 0;
  for (int k = 1; k <= kLhdcSpectrumBins; ++k) {
    e->spectrum[k] = double(out[k].r) * out[k].r + double(out[k].i) * out[k].i;
    total += e->spectrum[k];
  }
  const double R = e->relativeFloor;
  // K first drops past lines too weak to count, then climbs the slope to the nearest local peak,
  // never going below lowBin. Without this, the empty top of the band would set the minimum
  // searched for next.
  int K = e->cutoffBin;
  while (K > e->lowBin && e->spectrum[K] <= total * R / 129) --K;
  while (K > e->lowBin && e->spectrum[K - 1] >= e->spectrum[K]) --K;
  double M = std::ldexp(1.0, 53);
  if (K >= 2) {
    M = e->spectrum[2] / (*e->weighting)[2];
    for (int k = 3; k <= K; ++k) M = std::min(M, e->spectrum[k] / (*e->weighting)[k]);
  }
  // Equals 2^-16, or 1 / 256^2, which undoes the gain of the unscaled 256-point transform in the
  // power values.
  const double m = 2.0 / (256.0 * 256.0) / (512.0 / 256.0);
  double a = e->weightFactor * std::max(R * m * total, m * M);
  const double o = e->spectralFactor * m * total / e->cutoffHz;
  if (o < a) a = o;
  // Noise of a step equal to the RMS level divided by 2^f0: with f0 = 3 and an RMS of 800 the step
  // is 100 and the noise about 833. The absolute floor takes over for quiet frames.
  const double b = std::max(power / (e->signalDivisor * e->signalDivisor) / 12, e->absoluteFloor);
  return lhdcStepSearch(a, b, e->lowestShift);
}

// At 96000 Hz the coder's integers are replaced by a delayed copy or, with decimation 2, by
// low-passed samples; at other rates those from readPcm stay. Both paths read samples from before
// the frame, so this has to run before keepHistory overwrites them.
void prepareCoderInput(FFT_block_s* e) {
  if (e->sampleRate != 96000) return;
  const auto& h = lowPassTaps();
  for (auto& ch : e->channel) {
    const float* buf = ch.samples.data();  // buf[16 + i] is sample i
    for (int i = 0; i < kLhdcFrameSamples; ++i) {
      if (e->decimation == 1) {
        ch.integers[i] = clampToBits(buf[kLhdcHistorySamples + i - kDelayAtFullRate], e->bitsPerSample);
      } else {
        double acc = 0;
        for (int k = 0; k < kLowTapCount; ++k) acc += h[k] * buf[i + k];
        ch.integers[i] = clampToBits(acc, e->bitsPerSample);
      }
    }
  }
}

void keepHistory(FFT_block_s* e) {
  for (auto& ch : e->channel)
    std::copy(ch.samples.end() - kLhdcHistorySamples, ch.samples.end(), ch.samples.begin());
}

// Returns the frame's size at the channels' current steps, or -1, and leaves its decisions in the
// coder for the write pass. Any change to a step calls for another estimate before writing.
int estimate(FFT_block_s* e, uint8_t* output, size_t capacity) {
  const int32_t* samples[2] = {e->channel[0].integers.data(), e->channel[1].integers.data()};
  const int shifts[2] = {e->channel[0].step.shift, e->channel[1].step.shift};
  const int fines[2] = {e->channel[0].step.fine, e->channel[1].step.fine};
  return lhdc_blk_frame(&e->coder, samples, shifts, fines, e->decimation, output, capacity, true,
                        e->minimumBlockBytes);
}

// Coarsens the steps of a frame over the limit; true when the level is to go down. Each round
// doubles the steps (at most to four times the previous frame's), then stops once a shift has
// reached bits - 8, else estimates again and stops once the frame fits. Only those estimates
// count as re-estimates.
bool fitToLimit(FFT_block_s* e, int& size, uint8_t* output, size_t capacity) {
  // No step may be finer than a quarter of the one used in the previous frame, so the doubling
  // starts from a useful size.
  for (auto& ch : e->channel) {
    const int64_t quarter = std::max<int64_t>(ch.previousStep / 4, 1);
    if (lhdcStepValue(ch.step) < quarter) ch.step = lhdcStepFromValue(quarter);
  }
  int estimates = 0;
  bool unestimated = true;  // the steps changed since the last estimate
  const int shiftCap = e->bitsPerSample - 8;
  for (;;) {
    const bool below = std::any_of(e->channel.begin(), e->channel.end(), [](const LhdcEncoderChannel& ch) {
      return lhdcStepValue(ch.step) < 4 * ch.previousStep;
    });
    if (!below) break;
    for (auto& ch : e->channel)
      ch.step = lhdcStepFromValue(std::min(2 * lhdcStepValue(ch.step), 4 * ch.previousStep));
    unestimated = true;
    if (std::any_of(e->channel.begin(), e->channel.end(),
                    [&](const LhdcEncoderChannel& ch) { return ch.step.shift >= shiftCap; }))
      break;
    size = estimate(e, output, capacity);
    unestimated = false;
    ++estimates;
    if (size < 0) return false;
    if (size <= e->limitBytes) break;
  }
  // The write pass codes the last estimate's decisions, so they must be those of the final steps;
  // this estimate is the coder's, not a re-estimate of the rate control.
  if (unestimated) size = estimate(e, output, capacity);
  e->lastReestimates = estimates;
  // One re-estimate is taken as a passing peak; two or more make the caller lower the level. A
  // frame still over the limit when the rounds run out is written as it is.
  return estimates > 1;
}

// Puts the written size in the ring in place of the oldest one, so ringSum covers the last
// ringLength frames, then moves the level by at most one.
void adaptQuality(FFT_block_s* e, int size, bool lowered) {
  e->ringSum -= e->ring[e->ringIndex];
  e->ring[e->ringIndex] = size;
  e->ringSum += size;
  e->ringIndex = (e->ringIndex + 1) % e->ringLength;
  int level = e->level;
  if (lowered) {
    applyLevel(e, std::max(level - 1, 0));
    e->calmCounter = 0;
    return;
  }
  if (size > e->targetBytes && e->ringSum > e->windowTarget) {
    level = std::max(level - 1, 0);
    e->calmCounter = 0;
  } else if (size < e->targetBytes && e->windowTarget - e->ringSum > e->tolerance) {
    // The test uses the count before the increment, so the level rises on the tenth calm frame in
    // a row. Calm means below target with the window more than two target frames under budget.
    if (e->calmCounter++ > 8) {
      e->calmCounter = 0;
      level = std::min(level + 1, kLhdcMaxLevel);
    }
  } else {
    e->calmCounter = 0;
  }
  if (level != e->level) applyLevel(e, level);
}

}  // namespace

const std::array<LhdcQualityRow, 2 * kLhdcQualityLevels>& lhdcBuiltInQuality() { return kBuiltInQuality; }

// The tables are built on first use and live until the program ends, so an encoder can keep a
// pointer to one. Rates other than 44100 and 48000 share the 96000 Hz table.
const std::array<double, kLhdcSpectrumBins + 1>& lhdcWeightingTable(int rate) {
  static const auto w44 = makeWeighting(44100, true);
  static const auto w48 = makeWeighting(48000, false);
  static const auto wOther = makeWeighting(96000, false);
  if (rate == 44100) return w44;
  if (rate == 48000) return w48;
  return wOther;
}

// Returns the smallest step whose noise reaches either limit, within the table's range. For a = b
// = 30, shift 3 gives 18.75 and shift 4 gives 80, so i is 4; refining from 15 in units of 2, 17
// gives 24.1 and 19 gives 30.1, so the result is {4, 1}.
LhdcStep lhdcStepSearch(double a, double b, int lowestShift) {
  const auto& N = kStepNoise.coarse;
  const auto& n = kStepNoise.fine;
  int i = std::max(lowestShift, 0);
  while (i < 23 && !(a <= N[i] || b < N[i])) ++i;
  if (i < 3) {
    for (int j = 1; j <= 7; ++j)
      if (a <= n[j] || b < n[j]) return {0, j};
    return {0, 7};
  }
  const double eighth = std::ldexp(1.0, i) / 8;
  double e = std::ldexp(1.0, i) - 1;
  int fine = 0;
  for (;;) {
    e += eighth;
    if (a <= e * e / 12 || b <= e * e / 12 || fine == 7) break;
    ++fine;
  }
  return {i, fine};
}

FFT_block_s* lhdc_enc_new() {
  auto* e = new (std::nothrow) FFT_block_s;
  if (!e) return nullptr;
  e->quality = kBuiltInQuality;
  // Sized for 512 points as the stream format's reference does, used for 256.
  e->fft = kiss_fftr_alloc(kLhdcHalfWindow, 0, nullptr, nullptr);
  if (!e->fft) {
    delete e;
    return nullptr;
  }
  return e;
}

int lhdc_enc_free(FFT_block_s* encoder) {
  if (!encoder) return -1;
  kiss_fftr_free(encoder->fft);
  delete encoder;
  return 0;
}

// Reads one byte more than the limit, so an oversized file is seen as such and rejected by the
// parser. A file that cannot be opened leaves the current table as it is, while a malformed one
// brings back the built-in rows.
int lhdc_enc_load_quality(FFT_block_s* encoder, const std::string& path) {
  if (!encoder) return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::string text(kQualityFileLimitBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return lhdc_enc_parse_quality(encoder, text);
}

// Rows are collected aside and copied only when complete; text after the last needed row is
// ignored. The thresholds in use change only when a level is next applied.
int lhdc_enc_parse_quality(FFT_block_s* encoder, std::string_view text) {
  if (!encoder) return -1;
  std::array<LhdcQualityRow, 2 * kLhdcQualityLevels> rows{};
  size_t count = 0;
  bool ok = text.size() <= kQualityFileLimitBytes;
  while (ok && count < rows.size() && !text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string line(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    ok = parseQualityLine(line, rows[count]) && qualityRowValid(rows[count]);
    ++count;
  }
  // A file that does not give every row, valid, leaves the built-in tables in force.
  if (!ok || count < rows.size()) {
    encoder->quality = kBuiltInQuality;
    return -1;
  }
  encoder->quality = rows;
  return 0;
}

// Needs the sample rate and budget window to be set. At 96000 Hz, 50000 bytes per second gives a
// target of 266 bytes, a limit of 292, a tolerance of 532 and decimation 2. The ring is refilled
// with the target, so earlier frames no longer count, while the quality level stays.
void lhdc_enc_set_bitrate(FFT_block_s* e, int bytesPerSecond) {
  if (!e) return;
  e->bytesPerSecond = bytesPerSecond;
  e->decimation = (e->sampleRate == 96000 && bytesPerSecond <= 75000) ? 2 : 1;
  e->lowestShift = 0;
  e->targetBytes = std::max(1, static_cast<int>(int64_t{bytesPerSecond} * kLhdcFrameSamples / e->sampleRate));
  e->limitBytes = e->targetBytes * 11 / 10;
  e->tolerance = 2 * e->targetBytes;
  e->ringLength = std::clamp(e->budgetWindow / e->targetBytes, 1, kLhdcRingSize);
  e->ringIndex = 0;
  for (int i = 0; i < e->ringLength; ++i) e->ring[i] = e->targetBytes;
  e->ringSum = e->windowTarget = int64_t{e->ringLength} * e->targetBytes;
}

// The order matters: applyLevel uses the rate and bit depth, and lhdc_enc_set_bitrate also uses
// the budget window. Any bit depth other than 16 is treated as 24.
void lhdc_enc_setup(FFT_block_s* e, int rate, int bits, int channels, int frameSamples, int budgetWindow,
                    int bytesPerSecond, int separateChannels) {
  if (!e) return;
  e->sampleRate = rate > 0 ? rate : 96000;
  e->bitsPerSample = bits == 16 ? 16 : 24;
  e->channels = 2;
  e->frameSamples = kLhdcFrameSamples;
  e->blockSize = kLhdcFrameSamples;
  e->minimumBlockBytes = kMinimumBlockBytesPerRate / e->sampleRate;
  applyLevel(e, kLhdcMaxLevel);
  e->calmCounter = 0;
  e->budgetWindow = kLhdcBudgetWindowBytes;
  lhdc_enc_set_bitrate(e, bytesPerSecond);
  for (auto& ch : e->channel) {
    ch.smoothedPower = -1;
    ch.samples.fill(0);
    ch.previousStep = 1;
    ch.step = {0, 1};
  }
  for (int i = 0; i < kLhdcHalfWindow; ++i)
    e->window[i] = static_cast<float>((1 - std::cos(2 * std::numbers::pi * i / 255)) / 2);
  lowPassTaps();
  e->weighting = &lhdcWeightingTable(e->sampleRate);
  e->framesEncoded = 0;
  lhdc_blk_setup(&e->coder, e->bitsPerSample, kLhdcFrameSamples, 0);
}

void lhdc_enc_set_quality(FFT_block_s* e, int level) {
  if (!e || level < 0 || level > kLhdcMaxLevel) return;
  applyLevel(e, level);
}

// Encodes at most one frame and returns its size, 0 without input, or -1 on failure. The capacity
// must hold the frame as plain PCM, 3072 bytes at 24 bits. These checks come before any state
// changes, but a later failure leaves the history and smoothed power already advanced.
int lhdc_enc_encode(FFT_block_s* e, const uint8_t* pcm, int sampleFrames, int flag, uint8_t* output,
                    size_t capacity) {
  if (!e || !output) return -1;
  if (sampleFrames <= 0 || !pcm) return 0;
  if (capacity < size_t(e->bitsPerSample / 8) * kLhdcFrameSamples * 2) return -1;
  readPcm(e, pcm, std::min(sampleFrames, kLhdcFrameSamples));
  for (auto& ch : e->channel) ch.step = analyse(e, ch);
  prepareCoderInput(e);
  keepHistory(e);

  int size = estimate(e, output, capacity);
  bool lowered = false;
  if (size > e->limitBytes) lowered = fitToLimit(e, size, output, capacity);
  if (size < 0) return -1;
  // Null inputs suffice because the coder writes what the last estimate stored.
  size = lhdc_blk_frame(&e->coder, nullptr, nullptr, nullptr, e->decimation, output, capacity, false, 0);
  if (size < 0) return -1;
  for (auto& ch : e->channel) ch.previousStep = lhdcStepValue(ch.step);
  // Runs after the write, so a new level first affects the next frame.
  adaptQuality(e, size, lowered);
  // Reverses the bytes within each group of four; the coder pads blocks to a multiple of four, so
  // no tail is left over.
  for (int i = 0; i + 3 < size; i += 4) {
    std::swap(output[i], output[i + 3]);
    std::swap(output[i + 1], output[i + 2]);
  }
  ++e->framesEncoded;
  return size;
}

// The spans point into the encoder: the next encode overwrites their contents and freeing the
// encoder ends their life. Decimation is the current setting, so read the probe before changing
// the bitrate.
LhdcFrameProbe lhdc_enc_last_frame(const FFT_block_s* e) {
  LhdcFrameProbe probe;
  probe.decimation = e->decimation;
  probe.samples = e->coder.blockSamples;
  probe.stereoMode = e->coder.stereoMode;
  for (int c = 0; c < 2; ++c) {
    probe.step[c] = e->coder.channel[c].step;
    probe.input[c] = std::span<const int32_t>(e->channel[c].integers.data(), kLhdcFrameSamples);
    probe.quantized[c] = std::span<const int32_t>(e->coder.channel[c].quantized.data(), e->coder.blockSamples);
  }
  return probe;
}
