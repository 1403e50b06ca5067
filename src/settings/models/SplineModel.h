// The spline editor's curve: 2 to 15 control points, 10 × 10 each and kept left to right, over a
// logarithmic axis from 32 Hz to 16000 Hz and a gain axis from +12 dB (top) to −12 dB (bottom).
// A tap near the curve adds a point, dragging a point moves it (the end points stay at the
// edges) and drops a neighbour it runs over, dragging the background moves the whole curve up or
// down. Points are stored by their top-left corners in view coordinates; what the editor hands
// on are their normalised centres, through the geometry's one mapping (the frequency axis inset
// so the end points lie inside the view). Pure; SplineEditView draws it and feeds it gestures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/graph/OvEqualizerSettings.h"
#include "settings/models/EqualizerCurveGeometry.h"

class SplineModel {
 public:
  static constexpr size_t kMaxPoints = 15;
  static constexpr double kPointSize = 10;
  static constexpr double kMinFreq = 32;
  static constexpr double kMaxFreq = 16000;
  // How far a tap may lie above or below the chord between its neighbours.
  static constexpr double kAreaTolerance = 20;
  // Each point's touch area reaches this far beyond its edges.
  static constexpr double kTouchInset = 10;
  // The frequency axis stops this far inside each side, so the end points and their touch
  // areas lie wholly inside the view. A desktop widget clips what lies outside it: end points
  // placed half outside, as on the phone, would be drawn cut in half and could be grabbed only
  // by their inner half.
  static constexpr double kInsetX = kPointSize / 2 + kTouchInset;

  enum PointState { First = 0, Middle = 1, Last = 2 };

  SplineModel();

  // Lays the points out for a new size (keeping their relative positions); the first size builds
  // them from the pending setting, or flat.
  void setSize(double width, double height);
  double width() const { return width_; }
  double height() const { return height_; }
  // The end points' corners at 0 dB (maxPoint's x is one point size beyond the last corner).
  CurvePoint minPoint() const { return {geometry_.left() - 5, height_ / 2 - 5}; }
  CurvePoint maxPoint() const { return {geometry_.right() + 5, height_ / 2 - 5}; }
  const EqualizerCurveGeometry& geometry() const { return geometry_; }

  // Rebuilds the points from a setting's bands, in the given order (now when there is a size,
  // else at the first one).
  void setParams(std::vector<int64_t> freqs, std::vector<double> gains);
  // Two end points at 0 dB.
  void setDefault();
  // Adds a point with its top-left corner at `corner`; with the area check (taps) only near the
  // curve and never after the last point. False when nothing was added.
  bool addNewPointInPoint(CurvePoint corner, bool withAreaCheck);

  // The point whose touch area holds `position`, or none (the background).
  std::optional<size_t> pointAt(CurvePoint position) const;
  // A tap on the background: a point there, with the area check.
  bool tap(CurvePoint position);
  // A drag step of the background by `dy`: every point moves, no centre leaving the curve area.
  void panBackground(double dy);
  // A drag step of point `index`; answers the dragged point's index afterwards (a neighbour it
  // overlapped is removed).
  size_t panPoint(size_t index, double dx, double dy);

  const std::vector<CurvePoint>& corners() const { return corners_; }
  CurvePoint center(size_t index) const { return {corners_[index].x + 5, corners_[index].y + 5}; }
  // Normalised centres: x 0 … 1 over the frequency axis, y 0 (+12 dB) … 1 (−12 dB) over the curve area.
  std::vector<CurvePoint> createCurPoints(bool centers = true) const;
  CurvePoint normalizedCenter(size_t index) const;
  PointState stateOf(size_t index) const;
  // The geometry with the current points set, for drawing.
  EqualizerCurveGeometry curve() const;

  // Frequency of a normalised x: 32 Hz at 0, 16000 Hz at 1.
  static double getFreqFromXPos(double x);
  // One band per point; the first point stands for 32 Hz and the last for 16000 Hz.
  static std::shared_ptr<OvEqualizerSettings> createSettingsFromPoints(const std::vector<CurvePoint>& values);
  // The dragged point's labels: "250Hz", "1.50kHz" ("1000Hz" reads "1.00kHz"); "+3.5dB", "0.0dB".
  static std::string frequencyLabel(CurvePoint value, PointState state);
  static std::string gainLabel(CurvePoint value);

 private:
  void addSettingDefaults();
  void removeAt(size_t index);

  double width_ = 0;
  double height_ = 0;
  EqualizerCurveGeometry geometry_;
  std::vector<CurvePoint> corners_;
  std::optional<std::pair<std::vector<int64_t>, std::vector<double>>> pending_;
};
