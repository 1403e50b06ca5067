/*
 * Turns two spectra, input and output, into falling bars and their rectangles. An analysis update
 * picks the band edges from the two rates, maps spectrum bins to bands and leaves one pending peak
 * per band; each redraw step then moves the shown values towards or onto those peaks, and the
 * layout step reads the shown values without changing them. Both sides share one set of edges and
 * one pair of scratch sums, so they are accumulated one after the other. Changing the edges resets
 * all levels, because the per-band vectors are indexed by band.
 */
#include "screens/meters/VisualizerModel.h"

#include <algorithm>
#include <cmath>

namespace meters {

namespace {

// Lower band edges in Hz, ascending; the last band has no upper limit. The normal and high tables
// of one layout need equal lengths, matching that layout's colour ramp, since colours are indexed
// by band and not rebuilt when the table switches.
constexpr float kNormal90[] = {
    0, 40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 450, 500, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 3000,
    4000, 6506, 9012, 11518, 14024, 16530, 19036, 20543, 22050, 22245, 22440, 22635, 22830, 23025, 23220, 23415, 23610,
    23805, 24000, 26400, 28800, 31200, 33600, 36000, 38400, 40800, 43200, 45600, 48000, 50400, 52800, 55200, 57600,
    60000, 62400, 64800, 67200, 69600, 72000, 74400, 76800, 79200, 81600, 84000, 86400, 88800, 91200, 93600, 96000,
    104040, 112080, 120120, 128160, 136200, 144240, 152280, 160320, 168360, 176400, 177960, 179520, 181080, 182640,
    184200, 185760, 187320, 188880, 190440};
constexpr float kNormal45[] = {0,     40,    80,    120,   160,   200,   400,    800,    1200,   1600,   2000,  4000,
                               9012,  14024, 19036, 22050, 22440, 22830, 23220,  23610,  24000,  28800,  33600, 38400,
                               43200, 48000, 52800, 57600, 62400, 67200, 72000,  76800,  81600,  86400,  91200, 96000,
                               112080, 128160, 144240, 160320, 176400, 179520, 182640, 185760, 188880};
constexpr float kHigh90[] = {
    0, 80, 160, 240, 320, 400, 480, 560, 640, 720, 800, 900, 1000, 1200, 1600, 2000, 2400, 2800, 3200, 3600, 4000, 6000,
    8000, 12000, 16000, 20000, 24000, 30000, 36000, 42000, 48000, 50400, 52800, 55200, 57600, 60000, 62400, 64800,
    67200, 69600, 72000, 74400, 76800, 79200, 81600, 84000, 86400, 88800, 91200, 93600, 96000, 100800, 105600, 110400,
    115200, 120000, 124800, 129600, 134400, 139200, 144000, 148800, 153600, 158400, 163200, 168000, 172800, 177600,
    182400, 187200, 192000, 208080, 224160, 240240, 256320, 272400, 288480, 304560, 320640, 336720, 352800, 355920,
    359040, 362160, 365280, 368400, 371520, 374640, 377760, 380880};
constexpr float kHigh45[] = {0,     160,   240,   320,   400,   800,   1200,   1600,   2400,   3200,   4000,   8000,
                             16000, 24000, 36000, 48000, 52800, 57600, 62400,  67200,  72000,  76800,  81600,  86400,
                             91200, 96000, 105600, 115200, 124800, 134400, 144000, 153600, 163200, 172800, 182400,
                             192000, 224160, 256320, 288480, 320640, 352800, 359040, 365280, 371520, 377760};

// Stops must ascend by band and start at 0; the last one fixes how many colours are made.
struct ColorStop {
  uint32_t band;
  Rgb color;
};
// The blue-to-cyan ramps through their given rows; between them linear.
constexpr ColorStop kRamp90[] = {{0, {30, 81, 238}},   {6, {30, 81, 238}},   {7, {30, 83, 238}},
                                 {13, {29, 96, 240}},  {28, {28, 127, 243}}, {43, {27, 156, 247}},
                                 {60, {26, 187, 250}}, {79, {25, 218, 254}}, {89, {25, 230, 255}}};
constexpr ColorStop kRamp45[] = {{0, {30, 81, 238}},   {3, {30, 81, 238}},   {4, {30, 85, 238}},
                                 {12, {29, 119, 252}}, {15, {28, 131, 244}}, {30, {25, 188, 250}},
                                 {39, {25, 217, 255}}, {40, {24, 220, 255}}, {44, {24, 229, 255}}};

// Neighbouring segments both write their shared stop, with the same colour. Halfway from band 7 to
// 13 of the wide ramp, band 10 has t = 0.5, so {30, 83, 238} and {29, 96, 240} give {30, 90, 239}
// after rounding.
template <size_t N>
std::vector<Rgb> rampColors(const ColorStop (&stops)[N]) {
  std::vector<Rgb> colors(stops[N - 1].band + 1);
  for (size_t s = 0; s + 1 < N; ++s) {
    const ColorStop a = stops[s], b = stops[s + 1];
    for (uint32_t band = a.band; band <= b.band; ++band) {
      const double t = b.band == a.band ? 0 : double(band - a.band) / double(b.band - a.band);
      auto mix = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (double(y) - x) * t)); };
      colors[band] = {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b)};
    }
  }
  return colors;
}

}  // namespace

// ---- BandTable ---------------------------------------------------------------------------------

uint32_t BandTable::bandAtIndex(std::span<const float> edges, float frequency) {
  // The strict comparison puts a frequency equal to an edge into the band starting there: with
  // edges 0, 40, 80, a bin at 40 Hz lands in band 1.
  for (size_t i = 1; i < edges.size(); ++i)
    if (edges[i] > frequency) return uint32_t(i - 1);
  return edges.empty() ? 0 : uint32_t(edges.size() - 1);
}

float BandTable::binFrequency(uint32_t k, uint32_t length, uint32_t samplingrate) {
  // One value would make the divisor zero, and a length of zero would wrap in the unsigned
  // subtraction. With 4097 values at 44100 Hz, bin 1 lies at about 5.4 Hz and bin 4096 at 22050
  // Hz.
  if (length < 2) return 0;
  return float(k) * float(samplingrate) / (2.0f * float(length - 1));
}

void BandTable::updateIndexTableIfNeeds(std::span<const float> edges, uint32_t fftLength, uint32_t samplingrate) {
  // The size test comes first because std::equal reads as many elements of edges_ as the new span
  // has. Edges are compared by content, so a model that merely refills the same table causes no
  // rebuild.
  if (edges.size() == edges_.size() && fftLength == fftLength_ && samplingrate == samplingrate_ &&
      std::equal(edges.begin(), edges.end(), edges_.begin()))
    return;
  edges_.assign(edges.begin(), edges.end());
  fftLength_ = fftLength;
  samplingrate_ = samplingrate;
  index_.resize(fftLength);
  for (uint32_t k = 0; k < fftLength; ++k) index_[k] = bandAtIndex(edges_, binFrequency(k, fftLength, samplingrate));
}

// ---- VisualizerModel ---------------------------------------------------------------------------

VisualizerModel::VisualizerModel(bool wide) : wide_(wide) {
  colors_ = wide ? rampColors(kRamp90) : rampColors(kRamp45);
  updateBandTable();
}

bool VisualizerModel::useHighBandTable() const {
  // Exactly 384000 Hz still uses the normal table. Either side above it switches both, keeping
  // input and output bars of a band comparable.
  return outputSamplingRate_ > int64_t(kHighRateHz) || inputSamplingRate_ > int64_t(kHighRateHz);
}

void VisualizerModel::updateBandTable() {
  const bool high = useHighBandTable();
  std::span<const float> table = wide_ ? (high ? std::span<const float>(kHigh90) : std::span<const float>(kNormal90))
                                       : (high ? std::span<const float>(kHigh45) : std::span<const float>(kNormal45));
  edges_.assign(table.begin(), table.end());
  const size_t n = edges_.size();
  // Starting below the floor makes a band invalid until a measurement arrives.
  inPeak_.assign(n, kNone);
  inValue_.assign(n, kNone);
  outPeak_.assign(n, kNone);
  outValue_.assign(n, kNone);
  inEasing_.assign(n, 0);
  outEasing_.assign(n, 0);
  sum_.assign(n, 0);
  count_.assign(n, 0);
}

// Refilling the table also drops pending peaks, so no old measurement can raise a bar at the next
// redraw; the rates stay as they are.
void VisualizerModel::clearLevels() { updateBandTable(); }

void VisualizerModel::setOutputSamplingRate(int64_t rate) {
  if (rate == outputSamplingRate_) return;
  outputSamplingRate_ = rate;
  updateBandTable();
}

// Overwrites the pending peaks: if two updates arrive before a redraw, the later one counts. The
// index must have been built for the current edges, as its entries address the scratch sums
// unchecked.
void VisualizerModel::accumulate(std::span<const float> levels, const BandTable& table, std::vector<float>& peaks) {
  std::fill(sum_.begin(), sum_.end(), 0.0);
  std::fill(count_.begin(), count_.end(), 0u);
  const auto& index = table.bandFFTIndexTable();
  // Levels are 10·ln of an amplitude, so power is exp(level / 5). A band is the mean power of its
  // bins, not the mean of their levels: that mean let the near-silent bins around a clean tone pull
  // its band below the floor, so a sine or a solo instrument playing loud showed silence (flat
  // bars), a plainly wrong reading.
  for (size_t k = 0; k < levels.size() && k < index.size(); ++k) {
    // A bin of silence reads −infinity: no power.
    if (std::isfinite(levels[k])) sum_[index[k]] += std::exp(double(levels[k]) / 5.0);
    // Silent bins count too and so dilute the mean: one bin at −50 and one at −infinity give about
    // −53.5.
    ++count_[index[k]];
  }
  for (size_t band = 0; band < peaks.size(); ++band) {
    // A band narrower than the bin spacing may catch no bin: 257 bins at 44100 Hz lie about 86 Hz
    // apart, so the band from 40 to 80 Hz stays without a level.
    const double power = count_[band] ? sum_[band] / double(count_[band]) : 0.0;
    peaks[band] = power > 0 ? std::max(kNone, std::min(float(5.0 * std::log(power)), kCeilingDb)) : kNone;
  }
}

void VisualizerModel::updateVisualizer(std::span<const float> input, uint32_t inputRate, std::span<const float> output,
                                       uint32_t outputRate) {
  if (unused_) return;
  const bool changed = inputRate != inputSamplingRate_ || outputRate != outputSamplingRate_;
  // The rates must be stored before the table is chosen, and the edges settled before the bins are
  // indexed.
  inputSamplingRate_ = inputRate;
  outputSamplingRate_ = outputRate;
  if (changed) updateBandTable();
  inputTable_.updateIndexTableIfNeeds(edges_, uint32_t(input.size()), inputRate);
  outputTable_.updateIndexTableIfNeeds(edges_, uint32_t(output.size()), outputRate);
  accumulate(input, inputTable_, inPeak_);
  accumulate(output, outputTable_, outPeak_);
}

// −80 dB gives 0.5; the no-level value gives 0.
double VisualizerModel::levelFraction(float db) {
  const float v = std::min(db, kCeilingDb);
  if (v < kFloorDb) return 0;
  return std::min(1.0, double(v - kFloorDb) / double(kCeilingDb - kFloorDb));
}

bool VisualizerModel::advance(double elapsedSeconds) {
  // Elapsed time in units of the full fall, so 0.1 s is about 0.133. A clock stepping backwards
  // counts as no time and cannot lift the bars.
  const float dt = float(std::max(0.0, elapsedSeconds) / kFallSeconds);
  bool anyValid = false;
  const float inputHalf = float(int64_t(inputSamplingRate_ / 2));
  const float outputHalf = float(int64_t(outputSamplingRate_ / 2));
  // A peak not above the fallen value stays pending, and catches the bar once it drops below it.
  // The easing is the peak's distance to the floor, so loud and quiet bars land together: from −50
  // it is 80, about 10.7 dB per 0.1 s.
  auto step = [dt](float& value, float& peak, float& easing) {
    if (value > kNone) value -= easing * dt;
    if (value < peak) {
      value = peak;
      // A peak under −130 would otherwise give a negative easing and make the bar climb.
      easing = std::max(0.0f, 130.0f - std::fabs(peak));
      peak = kNone;
    }
  };
  for (size_t band = 0; band < edges_.size(); ++band) {
    step(inValue_[band], inPeak_[band], inEasing_[band]);
    step(outValue_[band], outPeak_[band], outEasing_[band]);
    const bool inputValid = inValue_[band] >= kFloorDb && edges_[band] < inputHalf;
    const bool outputValid = outValue_[band] >= kFloorDb && edges_[band] < outputHalf;
    // Runs after both steps, so bands keep falling even once the answer is known.
    anyValid = anyValid || (inputValid && outputValid);
  }
  return anyValid && !edges_.empty();
}

std::vector<VisualizerModel::Bar> VisualizerModel::layout(double width, double height, double gaugePixelWidth,
                                                         double gaugePixelHeight, double* gaugeTop) const {
  std::vector<Bar> bars;
  // Returning here leaves gaugeTop unwritten, so the caller's initial value stands.
  if (gaugePixelWidth <= 0 || gaugePixelHeight <= 0 || edges_.empty()) return bars;
  const double s = width / gaugePixelWidth;
  const double g = width * gaugePixelHeight / gaugePixelWidth;
  const double y0 = (height - g) / 2;
  if (gaugeTop) *gaugeTop = y0;
  const double n = double(edges_.size());
  const double slot = wide_ ? (width - 39 * s) / n : (width - 23 * s) / n;
  const double left = wide_ ? 21 * s : 11 * s;
  const double c = g / gaugePixelHeight;
  const double half = g / 2, gap = 11 * c, margin = wide_ ? 0 : 3 * c;
  // The tallest bar's height. For the wide layout at 750 × 400 over a 750 × 300 gauge, y0 is 50
  // and m is 139: input bars end at y = 189, output bars start at 211.
  const double m = half - gap - margin;
  const float inputHalf = float(int64_t(inputSamplingRate_ / 2));
  const float outputHalf = float(int64_t(outputSamplingRate_ / 2));
  bars.reserve(edges_.size());
  for (size_t i = 0; i < edges_.size(); ++i) {
    Bar bar;
    const double x = left + double(i) * slot, w = slot / 2;
    const float e = edges_[i];
    // The output's limit greys the input bar as well: with 96000 Hz in and 44100 Hz out, the 24000
    // Hz band keeps its input height but loses its colour.
    const Rgb color = e >= outputHalf ? kInvalidColor : colors_[i];
    bar.inputValid = inValue_[i] >= kFloorDb && e < inputHalf;
    bar.outputValid = outValue_[i] >= kFloorDb && e < outputHalf;
    const double inHeight = m * levelFraction(inValue_[i]);
    if (bar.inputValid && inHeight >= 1) {
      bar.input = {x, y0 + margin + m - inHeight, w, inHeight};
      bar.inputColor = color;
    } else {
      // The line's lower edge meets the baseline on which full bars stand.
      bar.input = {x, y0 + half - gap - 1, w, 1};
      bar.inputColor = kInvalidColor;
    }
    const double outHeight = m * levelFraction(outValue_[i]);
    if (bar.outputValid && outHeight >= 1) {
      bar.output = {x, y0 + half + gap, w, outHeight};
      // Only the colour changes here; the output bar keeps its measured height and validity.
      bar.outputColor = otherDAC_ ? kInvalidColor : color;
    } else {
      bar.output = {x, y0 + half + gap, w, 1};
      bar.outputColor = kInvalidColor;
    }
    bars.push_back(bar);
  }
  return bars;
}

}  // namespace meters
