// The geometry of an equaliser curve drawn over a logarithmic frequency axis and a linear gain
// axis from +12 dB (top) to -12 dB (bottom): frequencies to x, gains to y, the curve's points and
// the smooth path through them (a Catmull-Rom curve with one-sided end tangents, as cubic
// Bézier segments), and the grid of the graphic editor. Pure; the views paint what it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct CurvePoint {
  double x = 0;
  double y = 0;
  bool operator==(const CurvePoint&) const = default;
};

// A cubic segment from the previous end point to `end`.
struct CurveSegment {
  CurvePoint control1;
  CurvePoint control2;
  CurvePoint end;
};

// Either a straight polyline through `points` or a start point with cubic segments.
struct CurvePath {
  bool straight = false;
  std::vector<CurvePoint> points;  // straight: every point; curved: the start point only
  std::vector<CurveSegment> segments;
};

class EqualizerCurveGeometry {
 public:
  static constexpr double kMaxGainDb = 12.0;
  static constexpr double kDefaultOffset = 5.0;
  static constexpr double kDefaultMinFreq = 32.0;
  static constexpr double kDefaultMaxFreq = 16000.0;

  EqualizerCurveGeometry();

  void setSize(double width, double viewHeight);
  double width() const { return width_; }
  double viewHeight() const { return viewHeight_; }
  double offset() const { return offset_; }
  void setOffset(double offset) { offset_ = offset; }
  // The curve area: between minY (+12 dB) and maxY (-12 dB).
  double height() const { return viewHeight_ - 2 * offset_; }
  double minY() const { return offset_; }
  double maxY() const { return minY() + height(); }
  // The frequency axis runs from left() to right(); a view that draws marks on its ends insets it.
  void setInsetX(double insetX) { insetX_ = insetX; }
  double left() const { return insetX_; }
  double right() const { return width_ - insetX_; }
  // Normalised x (0 … 1) to view x and back, the one mapping for drawing and editing.
  double xOfValue(double valueX) const { return left() + valueX * (right() - left()); }
  double valueOfX(double x) const { return right() > left() ? (x - left()) / (right() - left()) : 0; }

  void setMinFreq(double minHz, double maxHz);
  double logMin() const { return logMin_; }
  double logMax() const { return logMax_; }

  // Stored only when both have the same count; false (the old curve kept) otherwise.
  bool setParams(std::vector<int64_t> freqs, std::vector<double> gains);
  void clearParams();
  const std::vector<int64_t>& freqs() const { return freqs_; }
  const std::vector<double>& gains() const { return gains_; }
  // Normalised points: x 0 (left) … 1 (right), y 0 (+12 dB) … 1 (-12 dB).
  void setPointValues(std::vector<CurvePoint> values) { pointValues_ = std::move(values); }
  const std::vector<CurvePoint>& pointValues() const { return pointValues_; }

  double getXPosFromFreq(int64_t frequencyHz) const;
  double yOfGain(double gainDb) const;

  // The curve's points in view coordinates: from the bands when there are any, else from the
  // normalised points; gains beyond ±12 dB fall outside the curve area unclipped.
  std::vector<CurvePoint> curvePoints() const;
  // The path drawn: a straight line for exactly two points, the smooth curve otherwise (nothing
  // for fewer than two).
  CurvePath path() const;

  static CurvePath linePathWithPoints(const std::vector<CurvePoint>& points);
  static std::optional<CurvePath> interpolateCGPointsWithHermite(const std::vector<CurvePoint>& points);

  // The x of the graphic editor's vertical grid lines: gridNumber - 1 equal columns over the
  // width, a line at each column's right edge (the last on the right edge).
  static std::vector<double> gridLineXs(double width, int64_t gridNumber);

 private:
  double width_ = 0;
  double viewHeight_ = 0;
  double offset_ = kDefaultOffset;
  double insetX_ = 0;
  double logMin_;
  double logMax_;
  std::vector<int64_t> freqs_;
  std::vector<double> gains_;
  std::vector<CurvePoint> pointValues_;
};
