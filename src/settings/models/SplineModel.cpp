/*
 * Keeps the control points as corners in view coordinates and converts them to and from normalised
 * values through geometry_. Settings wait in pending_ until the view has a size, then become
 * points; taps and drags edit those points, and createCurPoints yields the values from which the
 * static functions build bands and labels. Corners stay sorted by x, and their centres lie 5
 * further right and down, which explains the recurring offsets of 5 and 10.
 */
#include "settings/models/SplineModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/models/EqualizerEditing.h"
#include "settings/presets/EqualizerManager.h"

SplineModel::SplineModel() {
  geometry_.setMinFreq(kMinFreq, kMaxFreq);
  geometry_.setInsetX(kInsetX);
}

void SplineModel::setSize(double width, double height) {
  const double oldWidth = width_, oldHeight = height_;
  // Taken before the geometry changes, because the old size is needed to normalise the old
  // corners.
  const std::vector<CurvePoint> values = createCurPoints();
  width_ = width;
  height_ = height;
  geometry_.setSize(width, height);
  if (width <= 0 || height <= 0) return;
  if (pending_) {
    addSettingDefaults();
  } else if (corners_.empty()) {
    setDefault();
  } else if (oldWidth > 0 && oldHeight > 0) {
    // Points keep their relative place, as views with flexible margins do.
    for (size_t i = 0; i < corners_.size(); ++i)
      corners_[i] = {geometry_.xOfValue(values[i].x) - 5, values[i].y * geometry_.height() + geometry_.offset() - 5};
  }
}

void SplineModel::setParams(std::vector<int64_t> freqs, std::vector<double> gains) {
  // A second call before the first layout replaces the waiting setting.
  pending_ = std::make_pair(std::move(freqs), std::move(gains));
  if (width_ > 0 && height_ > 0) addSettingDefaults();
}

// Needs a filled pending_, which it empties so that later resizes scale the points instead of
// rebuilding them.
void SplineModel::addSettingDefaults() {
  auto [freqs, gains] = std::move(*pending_);
  pending_.reset();
  if (freqs.size() != gains.size() || freqs.empty()) {
    setDefault();
    return;
  }
  corners_.clear();
  for (size_t i = 0; i < freqs.size(); ++i) {
    const double x = std::clamp(geometry_.getXPosFromFreq(freqs[i]), geometry_.left(), geometry_.right()) - 5;
    const double y = std::clamp(geometry_.yOfGain(gains[i]), geometry_.minY(), geometry_.maxY()) - 5;
    // Insertion sorts by x, so bands may arrive in any order; those beyond kMaxPoints are dropped.
    addNewPointInPoint({x, y}, false);
  }
  if (corners_.size() < 2) {
    setDefault();
    return;
  }
  // The outermost points move to the edges whatever their bands' frequencies, since they stand for
  // the ends of the axis.
  corners_.front().x = minPoint().x;
  corners_.back().x = maxPoint().x - 10;
}

void SplineModel::setDefault() {
  corners_.clear();
  addNewPointInPoint(minPoint(), false);
  // maxPoint lies beyond the edge; addNewPointInPoint pulls it back so that its centre falls on
  // right().
  addNewPointInPoint(maxPoint(), false);
}

bool SplineModel::addNewPointInPoint(CurvePoint corner, bool withAreaCheck) {
  if (corners_.size() >= kMaxPoints) return false;
  // Finds the first point further right, so a corner with an equal x goes in after the existing
  // one.
  auto at = std::find_if(corners_.begin(), corners_.end(), [&](const CurvePoint& c) { return c.x > corner.x; });
  const size_t index = size_t(at - corners_.begin());
  if (withAreaCheck) {
    // No point further right means the tap was beyond the last point, which has to stay last.
    if (index == corners_.size()) return false;
    const CurvePoint before = index == 0 ? CurvePoint{geometry_.left(), height_ / 2} : center(index - 1);
    const CurvePoint after = center(index);
    // Height of the straight line between the neighbouring centres at corner.x. Between (100, 80)
    // and (200, 120), x 150 gives 100, so a y from 80 to 120 passes. Equal x values would divide
    // by zero.
    const double lineY = after.x == before.x
                             ? before.y
                             : before.y + (after.y - before.y) * (corner.x - before.x) / (after.x - before.x);
    if (std::abs(corner.y - lineY) > kAreaTolerance) return false;
  }
  if (corner.x + 5 > geometry_.right()) corner.x = maxPoint().x - 10;
  if (corner.y + 10 > height_) corner.y = height_ - 10;
  corners_.insert(corners_.begin() + ptrdiff_t(index), corner);
  return true;
}

// A corner at x 100 answers to x from 90 up to but not including 120. Where touch areas overlap,
// the leftmost point wins.
std::optional<size_t> SplineModel::pointAt(CurvePoint p) const {
  for (size_t i = 0; i < corners_.size(); ++i) {
    const CurvePoint& c = corners_[i];
    if (p.x >= c.x - kTouchInset && p.x < c.x + kPointSize + kTouchInset && p.y >= c.y - kTouchInset &&
        p.y < c.y + kPointSize + kTouchInset)
      return i;
  }
  return std::nullopt;
}

bool SplineModel::tap(CurvePoint position) {
  if (pointAt(position)) return false;
  return addNewPointInPoint(position, true);
}

void SplineModel::panBackground(double dy) {
  if (corners_.empty()) return;
  double top = center(0).y, bottom = top;
  for (size_t i = 0; i < corners_.size(); ++i) top = std::min(top, center(i).y), bottom = std::max(bottom, center(i).y);
  // One limited shift for all points preserves the curve's shape: if the highest centre is 5 below
  // the top limit, a drag of −20 moves everything by −5.
  const double moved = std::clamp(dy, geometry_.minY() - top, geometry_.maxY() - bottom);
  for (CurvePoint& c : corners_) c.y += moved;
}

void SplineModel::removeAt(size_t index) { corners_.erase(corners_.begin() + ptrdiff_t(index)); }

// The end points ignore dx. The caller has to go on with the returned index, because removing a
// left neighbour shifts the dragged point down by one.
size_t SplineModel::panPoint(size_t index, double dx, double dy) {
  if (index >= corners_.size()) return index;
  CurvePoint c = center(index);
  if (index == 0)
    c.x = geometry_.left();
  else if (index == corners_.size() - 1)
    c.x = geometry_.right() - 1;
  else
    c.x += dx;
  c.x = std::clamp(c.x, geometry_.left(), geometry_.right());
  c.y = std::clamp(c.y + dy, geometry_.minY(), geometry_.maxY());
  corners_[index] = {c.x - 5, c.y - 5};

  // Corners less than one point size apart count as overlapping. A middle point that runs over the
  // first becomes index 0 itself, and the next drag step pins it to the left edge.
  if (index > 0 && corners_[index].x < corners_[index - 1].x + kPointSize) {
    removeAt(index - 1);
    --index;
    if (corners_.size() == 1) addNewPointInPoint(maxPoint(), false);
  }
  if (index + 1 < corners_.size() && corners_[index].x + kPointSize > corners_[index + 1].x) {
    removeAt(index + 1);
    if (corners_.size() == 1) {
      addNewPointInPoint(minPoint(), false);
      ++index;
    }
  }
  return index;
}

CurvePoint SplineModel::normalizedCenter(size_t index) const {
  const CurvePoint c = center(index);
  return {geometry_.valueOfX(c.x), geometry_.height() > 0 ? (c.y - geometry_.offset()) / geometry_.height() : 0};
}

std::vector<CurvePoint> SplineModel::createCurPoints(bool centers) const {
  std::vector<CurvePoint> values;
  for (size_t i = 0; i < corners_.size(); ++i) {
    if (centers) {
      values.push_back(normalizedCenter(i));
    } else {
      const CurvePoint& c = corners_[i];
      values.push_back({geometry_.valueOfX(c.x),
                        geometry_.height() > 0 ? (c.y - geometry_.offset()) / geometry_.height() : 0});
    }
  }
  return values;
}

SplineModel::PointState SplineModel::stateOf(size_t index) const {
  // Tested first, so a lone point counts as First.
  if (index == 0) return First;
  if (index + 1 == corners_.size()) return Last;
  return Middle;
}

EqualizerCurveGeometry SplineModel::curve() const {
  // Works on a copy, so geometry_ itself never receives the point values.
  EqualizerCurveGeometry curve = geometry_;
  curve.clearParams();
  curve.setPointValues(createCurPoints());
  return curve;
}

double SplineModel::getFreqFromXPos(double x) {
  const double logMin = std::log2(kMinFreq), logMax = std::log2(kMaxFreq);
  // Interpolates in octaves, so equal distances are equal frequency ratios: 0.5 gives about 716
  // Hz, the geometric mean of 32 and 16000.
  return std::exp2(x * (logMax - logMin) + logMin);
}

std::shared_ptr<OvEqualizerSettings> SplineModel::createSettingsFromPoints(const std::vector<CurvePoint>& values) {
  auto settings = std::make_shared<OvEqualizerSettings>();
  std::vector<std::shared_ptr<OvBandParameter>> bands;
  for (const CurvePoint& v : values) {
    // The ends get their exact frequencies instead of converted ones: a dragged last point sits at
    // right() - 1 yet still means 16000 Hz.
    const double freq = v == values.front() ? kMinFreq : v == values.back() ? kMaxFreq : getFreqFromXPos(v.x);
    bands.push_back(
        std::make_shared<OvBandParameter>(float(freq), float(12 - 24 * v.y), EqualizerManager::kBandwidthOctaves));
  }
  settings->setBandData(std::move(bands));
  return settings;
}

std::string SplineModel::frequencyLabel(CurvePoint value, PointState state) {
  const double freq = state == First ? kMinFreq : state == Last ? kMaxFreq : getFreqFromXPos(value.x);
  char text[32];
  if (freq > 1000)
    std::snprintf(text, sizeof text, "%.2fkHz", freq / 1000);
  else
    std::snprintf(text, sizeof text, "%.0fHz", freq);
  // Frequencies just below 1000, such as 999.7, also round to this text, so the check is on the
  // text and not the number.
  if (std::string(text) == "1000Hz") return "1.00kHz";
  return text;
}

std::string SplineModel::gainLabel(CurvePoint value) { return signedValueText(12 - 24 * value.y, 1) + "dB"; }
