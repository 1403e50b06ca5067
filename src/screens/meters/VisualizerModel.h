// The spectrum visualiser's state, without any drawing: the bands of the analysed spectra of the
// decoded source (input, drawn above the centre) and of the engine's output (below), each band
// the level of the mean power of the spectrum bins inside it; bars that jump up to a new measurement and fall
// to the floor over 0.75 s of elapsed time; bands above a side's Nyquist frequency marked
// invalid. The spectra hold bins from 0 Hz to half the sampling rate (N/2 + 1 bins of an N-point
// transform), so bin k lies at k × rate / (2 × (bins − 1)). The geometry of the bars over a gauge
// of a given size is computed here too, so a painter only fills rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace meters {

// Maps spectrum bins to bands, rebuilt only when the bands, the bin count or the rate change.
class BandTable {
 public:
  void updateIndexTableIfNeeds(std::span<const float> edges, uint32_t fftLength, uint32_t samplingrate);
  // The band of a frequency: the first edge[i] (i ≥ 1) above it gives band i − 1; else the last.
  static uint32_t bandAtIndex(std::span<const float> edges, float frequency);
  // The frequency of spectrum value k of `length` values spanning 0 Hz to half the rate.
  static float binFrequency(uint32_t k, uint32_t length, uint32_t samplingrate);
  const std::vector<uint32_t>& bandFFTIndexTable() const { return index_; }
  uint32_t bandNum() const { return uint32_t(edges_.size()); }
  uint32_t fftLength() const { return fftLength_; }
  uint32_t samplingrate() const { return samplingrate_; }

 private:
  std::vector<float> edges_;
  uint32_t fftLength_ = 0;
  uint32_t samplingrate_ = 0;
  std::vector<uint32_t> index_;
};

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

class VisualizerModel {
 public:
  static constexpr float kNone = -200;     // no level
  static constexpr float kCeilingDb = -30; // a full bar
  static constexpr float kFloorDb = -130;  // an empty bar
  static constexpr double kFallSeconds = 0.75;
  static constexpr uint32_t kHighRateHz = 384000;
  static constexpr Rgb kInvalidColor{137, 137, 137};

  // 90 bands in the wide layout, 45 otherwise.
  explicit VisualizerModel(bool wide);

  bool wide() const { return wide_; }

  uint32_t bandNum() const { return uint32_t(edges_.size()); }
  const std::vector<float>& edges() const { return edges_; }
  bool useHighBandTable() const;
  // The gauge of the bands in use: the high-rate bands' scale or the normal one.
  const char* gaugeImageName() const { return useHighBandTable() ? "gage_768" : "gage"; }
  int64_t inputSamplingRate() const { return inputSamplingRate_; }
  int64_t outputSamplingRate() const { return outputSamplingRate_; }
  void setOutputSamplingRate(int64_t rate);
  bool otherDAC() const { return otherDAC_; }
  void setOtherDAC(bool other) { otherDAC_ = other; }
  bool unused() const { return unused_; }
  void setUnused(bool unused) { unused_ = unused; }

  // One analysis update: levels in dB per bin of both spectra and their rates.
  void updateVisualizer(std::span<const float> input, uint32_t inputRate, std::span<const float> output,
                        uint32_t outputRate);
  // One redraw `elapsedSeconds` after the previous: bars fall and take pending peaks. True while
  // some band shows both bars (the redraw timer keeps running).
  bool advance(double elapsedSeconds);
  // Every bar empty at once (the song shown did not start).
  void clearLevels();

  float inputPeak(uint32_t band) const { return inPeak_[band]; }
  float outputPeak(uint32_t band) const { return outPeak_[band]; }
  float inputValue(uint32_t band) const { return inValue_[band]; }
  float outputValue(uint32_t band) const { return outValue_[band]; }
  Rgb barColor(uint32_t band) const { return colors_[band]; }

  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  struct Bar {
    Rect input;         // a bar, or a 1-point line when not valid
    Rect output;
    bool inputValid = false;
    bool outputValid = false;
    Rgb inputColor{};
    Rgb outputColor{};
  };
  // The bars over a gauge drawn at `width` × `height` points whose artwork is
  // gaugePixelWidth × gaugePixelHeight pixels; `gaugeTop` receives the gauge's top.
  std::vector<Bar> layout(double width, double height, double gaugePixelWidth, double gaugePixelHeight,
                          double* gaugeTop = nullptr) const;
  // A level as the filled fraction of a bar: −30 dB and above full, −130 dB empty.
  static double levelFraction(float db);

 private:
  void updateBandTable();
  void accumulate(std::span<const float> levels, const BandTable& table, std::vector<float>& peaks);

  bool wide_;
  std::vector<float> edges_;
  std::vector<Rgb> colors_;
  std::vector<float> inPeak_, inValue_, inEasing_, outPeak_, outValue_, outEasing_;
  std::vector<double> sum_;
  std::vector<uint32_t> count_;
  int64_t inputSamplingRate_ = 44100;
  int64_t outputSamplingRate_ = 44100;
  bool otherDAC_ = true;
  bool unused_ = false;
  BandTable inputTable_, outputTable_;
};

}  // namespace meters
