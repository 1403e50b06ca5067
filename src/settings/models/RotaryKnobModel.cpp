/*
 * Turns touch samples into a knob value, working in degrees and converting through the pair
 * angleForValue and valueForAngle. Each new value goes through setValue, which limits it to the
 * range and records the rotation to draw. A touch runs from beginTracking, which stores the
 * reference angle or drag origin, through handleTouch for each sample, to endTracking or
 * cancelTracking. The range has to be set before the step, because the step's arc is derived from
 * it.
 */
#include "settings/models/RotaryKnobModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void RotaryKnobModel::setRange(double minimum, double maximum) {
  min_ = minimum;
  max_ = maximum;
  setValue(value_);
}

void RotaryKnobModel::setValue(double value, bool animated) {
  const double old = value_;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; a reversed range pins the value at min_.
  value_ = std::clamp(value, min_, std::max(min_, max_));
  rotation_ = {angleForValue(old), angleForValue(value_), animated};
  ++rotationSerial_;
}

// The rate is the first power of ten that lifts the step above 1, so steps can be counted in
// integers: 0.03 gives 100. On a range of −1 to 1 its arc is 0.03 / 2 * 276 = 4.14 degrees.
void RotaryKnobModel::setMinimumMemory(double step) {
  for (double rate : {10.0, 100.0, 1000.0, 10000.0}) {
    if (rate * step > 1) {
      stepRate_ = rate;
      break;
    }
  }
  step_ = step;
  stepAngle_ = max_ != min_ ? step / (max_ - min_) * maxAngle * 2 : 0;
}

void RotaryKnobModel::setBoundsSize(double width, double height) {
  width_ = width;
  height_ = height;
}

double RotaryKnobModel::clampAngle(double degrees) const { return std::clamp(degrees, -maxAngle, maxAngle); }

double RotaryKnobModel::angleForValue(double value) const {
  if (max_ == min_) return 0;
  return 2 * maxAngle * ((value - min_) / (max_ - min_) - 0.5);
}

double RotaryKnobModel::valueForAngle(double degrees) const {
  return (degrees / (2 * maxAngle) + 0.5) * (max_ - min_) + min_;
}

double RotaryKnobModel::angleBetweenCenterAndPoint(KnobPoint point) const {
  const double cx = width_ / 2, cy = height_ / 2;
  // Passing x before the upward distance puts 0 at the top and makes clockwise positive.
  return clampAngle(std::atan2(point.x - cx, cy - point.y) * 180.0 / std::numbers::pi);
}

double RotaryKnobModel::squaredDistanceToCenter(KnobPoint point) const {
  const double dx = point.x - width_ / 2, dy = point.y - height_ / 2;
  return dx * dx + dy * dy;
}

bool RotaryKnobModel::shouldIgnoreTouchAtPoint(KnobPoint point) const {
  return squaredDistanceToCenter(point) < minRequiredDistanceFromKnobCenter * minRequiredDistanceFromKnobCenter;
}

bool RotaryKnobModel::beginTracking(KnobPoint point) {
  if (interactionStyle != Rotating) {
    touchOrigin_ = point;
    angle_ = angleForValue(value_);
  } else {
    if (shouldIgnoreTouchAtPoint(point)) return false;
    angle_ = angleBetweenCenterAndPoint(point);
  }
  highlighted_ = true;
  canReset_ = false;
  return true;
}

bool RotaryKnobModel::continueTracking(KnobPoint point, int tapCount) {
  return handleTouch(point, tapCount) && continuous;
}

bool RotaryKnobModel::endTracking(KnobPoint point, int tapCount) {
  highlighted_ = false;
  // Set before handleTouch, since beginTracking cleared it: a double tap therefore resets on
  // release, not during the touch.
  canReset_ = true;
  handleTouch(point, tapCount);
  return true;
}

void RotaryKnobModel::cancelTracking() { highlighted_ = false; }

bool RotaryKnobModel::handleTouch(KnobPoint point, int tapCount) {
  if (tapCount >= 2 && resetsToDefault && canReset_) {
    setValue(defaultValue, true);
    return false;
  }
  if (interactionStyle != Rotating) {
    const double distance =
        interactionStyle == DragVertical ? touchOrigin_.y - point.y : point.x - touchOrigin_.x;
    // Distance counts from the touch's origin and angle_ stays fixed during a drag, so samples do
    // not accumulate. At 1.5 degrees per unit, 92 units turn the knob 138 degrees.
    setValue(valueForAngle(clampAngle(clampAngle(angle_) + distance * scalingFactor)));
    return true;
  }
  if (shouldIgnoreTouchAtPoint(point)) return false;
  const double a = angleBetweenCenterAndPoint(point);
  const double d = a - angle_;
  const bool stepped = step_ > 0 && std::abs(a) < maxAngle;
  // Small movements add up until they make a whole step.
  if (stepped && std::abs(d) < stepAngle_) return false;
  // Stored before the jump check, so that after a rejected jump the next sample is measured from
  // the finger's new place.
  angle_ = a;
  if (std::abs(d) > kMaxJumpDegrees) return false;
  double v = value_ + d * (max_ - min_) / (2 * maxAngle);
  if (stepped) {
    const double r = stepRate_;
    const int64_t s = std::llround(step_ * r);
    const int64_t n = int64_t(std::trunc(v * r));
    // Integer division drops the part beyond a whole step, towards zero: with step 0.03 and rate
    // 100, 0.5 becomes 50, then 48, then 0.48.
    v = s == 0 ? 0 : double((n / s) * s) / r;
  }
  setValue(v);
  return true;
}
