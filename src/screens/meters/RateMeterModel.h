// The rate meter shown in place of the spectra when there are none (DSD sent as DoP, network
// streams, playback beside a renderer): two rows of squares, one lighting as many columns as the
// input rate earns through a threshold table and one for the output rate, a blue-to-cyan ramp
// moving along the lit columns, and a caption naming the mode and the signal's path. Plain C++:
// the painter only fills the squares this computes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screens/meters/VisualizerModel.h"

namespace meters {

class RateMeterModel {
 public:
  static constexpr uint32_t kHighRateHz = 5644800;
  static constexpr Rgb kNoBarColor{159, 160, 160};

  explicit RateMeterModel(bool wide) : wide_(wide) {}

  int32_t DSDType() const { return dsdType_; }
  void setDSDType(int32_t type) { dsdType_ = type; }
  int32_t sourceType() const { return sourceType_; }
  void setSourceType(int32_t type) { sourceType_ = type; }
  void setOtherDAC(bool other) { otherDAC_ = other; }
  bool unused() const { return unused_; }
  void setUnused(bool unused) { unused_ = unused; }
  int64_t inputSamplingRate() const { return inputSamplingRate_; }
  int64_t outputSamplingRate() const { return outputSamplingRate_; }
  void updateVisualizer(uint32_t inputRate, uint32_t outputRate);

  uint32_t columns() const { return wide_ ? 56 : 28; }
  bool useHighBandTable() const { return outputSamplingRate_ > int64_t(kHighRateHz); }
  // The columns a rate lights.
  uint32_t getGridNum(uint64_t rate) const;
  const char* gaugeImageName() const;
  static std::vector<Rgb> gageColors(uint32_t n);
  static std::vector<Rgb> gageGrayColors(uint32_t n);

  // Where the columns and rows stand in a view of `width` × `height`.
  struct Grid {
    double u = 0, firstX = 0, size = 0, columnGap = 0, rowGap = 0;
    double inputTop = 0;      // the top of the input rows
    double outputBottom = 0;  // the bottom of the output rows
    double columnX(uint32_t i) const { return firstX + i * (size + columnGap); }
  };
  Grid grid(double width, double height) const;

  struct Square {
    double x, y, size;
    Rgb color;
    bool input;
  };
  // One frame's squares at `width` × `height`; the ramp then moves one step on.
  std::vector<Square> frame(double width, double height);
  double currentTime() const { return currentTime_; }

  // "DoP", "PCM" or none; and the two ends of the signal's path, or none.
  std::string modeText() const;
  std::vector<std::string> pathTexts(const std::string& deviceModel, const std::string& storageName) const;

 private:
  bool wide_;
  int32_t dsdType_ = 0;
  int32_t sourceType_ = 0;
  bool otherDAC_ = false;
  bool unused_ = false;
  int64_t inputSamplingRate_ = 0;
  int64_t outputSamplingRate_ = 0;
  double currentTime_ = 0;
};

// The now-playing mark of the song rows: four bars that jump to random heights at each analysis
// update and fall back over 0.75 s.
class SongWaveformModel {
 public:
  static constexpr int kBands = 4;
  // Each update's heights: −30 − 70 r dB for r in [0, 1), from `random` (0 ... 2^31 − 1).
  void updateVisualizer(const std::vector<uint32_t>& randomNumbers);
  bool advance(double elapsedSeconds);
  // Every bar down to nothing (−200), as before the first update.
  void clear();
  float value(int band) const { return value_[band]; }
  float peak(int band) const { return peak_[band]; }

 private:
  float peak_[kBands] = {-200, -200, -200, -200};
  float value_[kBands] = {-200, -200, -200, -200};
  float easing_[kBands] = {0, 0, 0, 0};
};

}  // namespace meters
