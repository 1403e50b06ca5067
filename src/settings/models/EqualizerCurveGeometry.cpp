/*
 * Maps equaliser bands or normalised points to view coordinates and builds the path through them.
 * path() takes its points from curvePoints(), which uses the same x and y mappings as the public
 * calls. The results are computed on each call from the stored size, offset, inset and frequency
 * range, so the setters may come in any order, but must precede the query they are meant to
 * affect.
 */
#include "settings/models/EqualizerCurveGeometry.h"

#include <cmath>

EqualizerCurveGeometry::EqualizerCurveGeometry()
    : logMin_(std::log2(kDefaultMinFreq)), logMax_(std::log2(kDefaultMaxFreq)) {}

void EqualizerCurveGeometry::setSize(double width, double viewHeight) {
  width_ = width;
  viewHeight_ = viewHeight;
}

// Both limits must be above zero to have a finite logarithm.
void EqualizerCurveGeometry::setMinFreq(double minHz, double maxHz) {
  logMin_ = std::log2(minHz);
  logMax_ = std::log2(maxHz);
}

bool EqualizerCurveGeometry::setParams(std::vector<int64_t> freqs, std::vector<double> gains) {
  if (freqs.size() != gains.size()) return false;
  freqs_ = std::move(freqs);
  gains_ = std::move(gains);
  return true;
}

void EqualizerCurveGeometry::clearParams() {
  freqs_.clear();
  gains_.clear();
}

double EqualizerCurveGeometry::getXPosFromFreq(int64_t frequencyHz) const {
  const double span = logMax_ - logMin_;
  // Zero and negative frequencies have no logarithm and land infinitely far left; an axis of no
  // length would divide by zero and answers 0.
  if (span == 0 || frequencyHz <= 0) return frequencyHz <= 0 ? -INFINITY : 0;
  // With the default range, 1000 Hz gives (9.97 - 5) / 8.97, about 0.55 of the axis. Frequencies
  // outside the range land beyond its ends.
  return xOfValue((std::log2(double(frequencyHz)) - logMin_) / span);
}

double EqualizerCurveGeometry::yOfGain(double gainDb) const {
  // View y grows downwards. With a view height of 110 and an offset of 5, 0 dB gives 105 - 0.5 *
  // 100 = 55.
  return maxY() - (gainDb + kMaxGainDb) / (2 * kMaxGainDb) * height();
}

std::vector<CurvePoint> EqualizerCurveGeometry::curvePoints() const {
  std::vector<CurvePoint> points;
  // Bands take precedence; the normalised points show only once clearParams() has emptied them.
  if (!freqs_.empty() && !gains_.empty()) {
    for (size_t i = 0; i < freqs_.size() && i < gains_.size(); ++i)
      points.push_back({getXPosFromFreq(freqs_[i]), yOfGain(gains_[i])});
  } else {
    for (const CurvePoint& value : pointValues_) points.push_back({xOfValue(value.x), value.y * height() + offset_});
  }
  return points;
}

CurvePath EqualizerCurveGeometry::path() const {
  const std::vector<CurvePoint> points = curvePoints();
  if (points.size() == 2) return linePathWithPoints(points);
  return interpolateCGPointsWithHermite(points).value_or(CurvePath{});
}

CurvePath EqualizerCurveGeometry::linePathWithPoints(const std::vector<CurvePoint>& points) {
  CurvePath path;
  path.straight = true;
  path.points = points;
  return path;
}

std::optional<CurvePath> EqualizerCurveGeometry::interpolateCGPointsWithHermite(const std::vector<CurvePoint>& p) {
  const size_t n = p.size();
  if (n < 2) return std::nullopt;
  CurvePath path;
  path.points.push_back(p[0]);
  for (size_t i = 0; i + 1 < n; ++i) {
    // Each tangent is half the distance between a point's two neighbours, built from two half
    // steps; an end point has just the one. A segment's end tangent equals the next one's start
    // tangent, so the joins are smooth.
    const CurvePoint forward{(p[i + 1].x - p[i].x) * 0.5, (p[i + 1].y - p[i].y) * 0.5};
    CurvePoint t0 = forward;
    if (i > 0) t0 = {(p[i].x - p[i - 1].x) * 0.5 + forward.x, (p[i].y - p[i - 1].y) * 0.5 + forward.y};
    CurvePoint t1 = forward;
    if (i < n - 2) t1 = {forward.x + (p[i + 2].x - p[i + 1].x) * 0.5, forward.y + (p[i + 2].y - p[i + 1].y) * 0.5};
    // The tangents pass through single precision, as the drawn curve's did.
    t0 = {double(float(t0.x)), double(float(t0.y))};
    t1 = {double(float(t1.x)), double(float(t1.y))};
    // A third of the tangent turns Hermite form into Bézier controls: for (0,0), (10,10), (20,0)
    // the first segment's are about (1.67, 1.67) and (6.67, 10).
    path.segments.push_back({{p[i].x + t0.x / 3, p[i].y + t0.y / 3},
                             {p[i + 1].x - t1.x / 3, p[i + 1].y - t1.y / 3},
                             p[i + 1]});
  }
  return path;
}

std::vector<double> EqualizerCurveGeometry::gridLineXs(double width, int64_t gridNumber) {
  std::vector<double> xs;
  // One or less would divide by zero or by a negative count below.
  if (gridNumber <= 1) return xs;
  for (int64_t i = 1; i <= gridNumber - 1; ++i) xs.push_back(width / double(gridNumber - 1) * double(i));
  return xs;
}
