/*
 * Turns sampling rates and elapsed time into the numbers two small meters paint. For the rate
 * meter, a rate becomes a count of lit columns, that count the length of a colour ramp, and
 * frame() lays the ramp over the grid's squares and moves it on. For the playing mark,
 * updateVisualizer() only leaves new peaks behind; advance() has to run afterwards to lift the
 * bars to them and let them fall.
 */
#include "screens/meters/RateMeterModel.h"

#include <algorithm>
#include <cmath>

namespace meters {

namespace {

// Each entry is the least rate that lights its column, so a table needs as many entries as
// columns() gives: 56 here, 28 in the narrow two. Ascending order lets the number of entries
// reached stand for the columns lit from the left.
constexpr uint32_t kWide[] = {1000,   2000,   3000,   4000,   5000,   6000,   7000,   8000,   8756,   9512,
                              10268,  11025,  12403,  13781,  15159,  16537,  17915,  19293,  20671,  22050,
                              24806,  27562,  30318,  33075,  35831,  38587,  41343,  44100,  45075,  46050,
                              47025,  48000,  60000,  72000,  84000,  96000,  108000, 120000, 132000, 144000,
                              156000, 168000, 180000, 192000, 205400, 218800, 232200, 245600, 259000, 272400,
                              285800, 299200, 312600, 326000, 339400, 352800};
constexpr uint32_t kNarrow[] = {2000,   4000,   6000,   8000,   9512,   11025,  13781,  16537,  19293,  22050,
                                27562,  33075,  38587,  44100,  46050,  48000,  72000,  96000,  120000, 144000,
                                168000, 192000, 218800, 245600, 272400, 299200, 326000, 352800};
constexpr uint32_t kNarrowHigh[] = {6000,   8000,   9512,   11025,  13781,  16537,  19293,  22050,  27562,  33075,
                                    38587,  44100,  46050,  48000,  72000,  96000,  120000, 144000, 176400, 211680,
                                    246960, 282240, 317520, 352800, 423360, 493920, 564480, 768000};
constexpr uint32_t kDoPBaseRate = 2822400;

// Climbs over the first half and descends over the rest, so the ramp can wrap around in frame():
// five colours take t = 0, 1/2, 1, 2/3, 1/3. It returns exactly n colours, and colorAt relies on
// that to tell lit columns from unlit.
template <typename Color>
std::vector<Rgb> ramp(uint32_t n, Color color) {
  std::vector<Rgb> colors;
  if (n == 0) return colors;
  // With one colour h would be 0, and the division below 0 / 0.
  if (n == 1) return {color(1.0)};
  const uint32_t h = n / 2;
  for (uint32_t i = 0; i < std::max<uint32_t>(h, 1); ++i) colors.push_back(color(double(i) / h));
  for (uint32_t k = n - h; k >= 1; --k) colors.push_back(color(double(k) / double(n - h)));
  return colors;
}

uint8_t byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void RateMeterModel::updateVisualizer(uint32_t inputRate, uint32_t outputRate) {
  inputSamplingRate_ = inputRate;
  outputSamplingRate_ = outputRate;
}

uint32_t RateMeterModel::getGridNum(uint64_t rate) const {
  // DoP bypasses the tables: up to the base rate 40 of 56 or 20 of 28 columns light, beyond it the
  // whole row.
  if (dsdType_ == 2) return rate <= kDoPBaseRate ? (wide_ ? 40 : 20) : (wide_ ? 56 : 28);
  auto count = [rate](const auto& table) {
    return uint32_t(std::count_if(std::begin(table), std::end(table), [rate](uint32_t t) { return t <= rate; }));
  };
  if (wide_) return count(kWide);
  return useHighBandTable() ? count(kNarrowHigh) : count(kNarrow);
}

const char* RateMeterModel::gaugeImageName() const {
  if (dsdType_ == 2) return outputSamplingRate_ > int64_t(kHighRateHz) ? "gage_dsd_11_2" : "gage_dsd";
  return "gage_network";
}

std::vector<Rgb> RateMeterModel::gageColors(uint32_t n) {
  return ramp(n, [](double t) { return Rgb{byte(30 - 6 * t), byte(81 + 148 * t), byte(238 + 17 * t)}; });
}

std::vector<Rgb> RateMeterModel::gageGrayColors(uint32_t n) {
  return ramp(n, [](double t) {
    const uint8_t level = byte(113 + 126 * t);
    return Rgb{level, level, level};
  });
}

RateMeterModel::Grid RateMeterModel::grid(double width, double height) const {
  Grid g;
  g.u = width / (wide_ ? 380.0 : 221.0);
  g.firstX = (wide_ ? 11 : 7) * g.u;
  g.size = (wide_ ? 4.4 : 5) * g.u;
  g.columnGap = (wide_ ? 2 : 2.4) * g.u;
  g.rowGap = (wide_ ? 2 : 1.5) * g.u;
  // Both edges repeat the row arithmetic of frame() (k = 3 above the middle, k = 2 below), and the
  // gauge's scale lines are placed from them, so the two must change together.
  g.inputTop = height / 2 - 3 * (g.size + g.rowGap) - 4 * g.u;
  g.outputBottom = height / 2 + 2 * (g.size + g.rowGap) + 5 * g.u + g.size;
  return g;
}

std::vector<RateMeterModel::Square> RateMeterModel::frame(double width, double height) {
  std::vector<Square> squares;
  const Grid grid = this->grid(width, height);
  const double size = grid.size, rowGap = grid.rowGap, u = grid.u;
  const uint32_t a = getGridNum(uint64_t(std::max<int64_t>(0, inputSamplingRate_)));
  const uint32_t b = getGridNum(uint64_t(std::max<int64_t>(0, outputSamplingRate_)));
  const auto inputColors = gageColors(a);
  const auto outputColors = otherDAC_ ? gageGrayColors(b) : gageColors(b);
  auto colorAt = [this](uint32_t i, uint32_t lit, const std::vector<Rgb>& colors) {
    if (lit == 0) return kNoBarColor;
    const int64_t shift = int64_t(std::trunc(currentTime_ * lit));
    // The remainder keeps the sign of i - shift, hence the absolute value. With 14 columns lit at
    // time 0.09 the shift is trunc(1.26) = 1: column 0 takes colour 1 and column 1 colour 0.
    const uint64_t p = uint64_t(std::llabs((int64_t(i) - shift) % int64_t(lit)));
    return i < colors.size() && p < colors.size() ? colors[p] : kNoBarColor;
  };
  for (uint32_t i = 0; i < columns(); ++i) {
    const double x = grid.columnX(i);
    const Rgb in = colorAt(i, a, inputColors), out = colorAt(i, b, outputColors);
    for (int k = 3; k >= 1; --k) squares.push_back({x, height / 2 - k * (size + rowGap) - 4 * u, size, in, true});
    for (int k = 0; k <= 2; ++k) squares.push_back({x, height / 2 + k * (size + rowGap) + 5 * u, size, out, false});
  }
  currentTime_ += 0.03;
  return squares;
}

std::string RateMeterModel::modeText() const {
  return dsdType_ == 2 ? "DoP" : dsdType_ == 1 ? "PCM" : "";
}

std::vector<std::string> RateMeterModel::pathTexts(const std::string& deviceModel, const std::string& storageName) const {
  switch (sourceType_) {
    case 1: return {"NAS", deviceModel};
    case 2: return {"NAS", "DLNA"};
    case 3: return {deviceModel, "DLNA"};
    case 4: return {storageName, deviceModel};
    case 5: return {storageName, "DLNA"};
    default: return {};
  }
}

void SongWaveformModel::updateVisualizer(const std::vector<uint32_t>& randomNumbers) {
  for (int i = 0; i < kBands; ++i) {
    // A band without a number counts as 0 and gets the highest peak, -30. The cast below cuts
    // toward zero: r = 0.5 gives -65.
    const double r = i < int(randomNumbers.size()) ? double(randomNumbers[size_t(i)] & 0x7fffffffu) / 2147483648.0 : 0;
    peak_[i] = float(int(-30 - 70 * r));
  }
}

void SongWaveformModel::clear() {
  for (int band = 0; band < kBands; ++band) {
    peak_[band] = -200;
    value_[band] = -200;
  }
}

bool SongWaveformModel::advance(double elapsedSeconds) {
  const float dt = float(std::max(0.0, elapsedSeconds) / VisualizerModel::kFallSeconds);
  bool anyValid = false;
  for (int i = 0; i < kBands; ++i) {
    // Falling comes before taking the peak, so after a long gap only the old bar sinks and a fresh
    // peak still shows at full height. A peak below the bar waits in peak_ until the bar has sunk
    // past it.
    if (value_[i] > VisualizerModel::kNone) value_[i] -= easing_[i] * dt;
    if (value_[i] < peak_[i]) {
      value_[i] = peak_[i];
      // The drop per kFallSeconds is the distance from the peak to -130: 100 for a peak of -30, 40
      // for one of -90, so bars raised together arrive there together.
      easing_[i] = std::max(0.0f, 130.0f - std::fabs(peak_[i]));
      peak_[i] = VisualizerModel::kNone;
    }
    anyValid = anyValid || value_[i] >= VisualizerModel::kFloorDb;
  }
  return anyValid;
}

}  // namespace meters
