// The rotary knob's state machine: a value range mapped onto ±maxAngle degrees around upright
// (0 up, clockwise positive), turned by a finger around the centre or by a straight drag, reset
// to its default by a double tap, optionally held to steps of `minimumMemory` that are taken only
// once the finger has turned a whole step. The control (KxRotaryKnob) feeds it touch samples and
// sends a value-changed event whenever a call here answers true.
#pragma once

#include <cstdint>

struct KnobPoint {
  double x = 0;
  double y = 0;
};

// A rotation for the view to show: from one angle to another, eased over 0.2 s when animated.
struct KnobRotation {
  double fromDegrees = 0;
  double toDegrees = 0;
  bool animated = false;
};

class RotaryKnobModel {
 public:
  enum InteractionStyle : uint64_t { Rotating = 0, DragHorizontal = 1, DragVertical = 2 };
  static constexpr double kAnimationSeconds = 0.2;
  // A turn of more than this between two samples (across the gap at the bottom) moves nothing.
  static constexpr double kMaxJumpDegrees = 45.0;

  uint64_t interactionStyle = Rotating;
  double defaultValue = 0.5;
  bool resetsToDefault = true;
  bool continuous = true;
  double scalingFactor = 1.5;
  double maxAngle = 138.0;
  double minRequiredDistanceFromKnobCenter = 0;

  double minimumValue() const { return min_; }
  double maximumValue() const { return max_; }
  // Keeps the value inside the new range.
  void setRange(double minimum, double maximum);
  double value() const { return value_; }
  // Limited to the range; sends no event. The rotation to show is in lastRotation().
  void setValue(double value, bool animated = false);
  const KnobRotation& lastRotation() const { return rotation_; }
  // Counts the values set: a view shows lastRotation() once, when this has moved on.
  uint64_t rotationSerial() const { return rotationSerial_; }

  // Set the range first: the step's arc is computed from the range now.
  void setMinimumMemory(double step);
  double minimumMemory() const { return step_; }
  double minimumMemoryAngle() const { return stepAngle_; }
  double minimumMemoryRate() const { return stepRate_; }

  void setBoundsSize(double width, double height);
  double angle() const { return angle_; }
  bool isHighlighted() const { return highlighted_; }
  bool canReset() const { return canReset_; }

  double clampAngle(double degrees) const;
  double angleForValue(double value) const;
  double valueForAngle(double degrees) const;
  double angleBetweenCenterAndPoint(KnobPoint point) const;
  double squaredDistanceToCenter(KnobPoint point) const;
  bool shouldIgnoreTouchAtPoint(KnobPoint point) const;

  // Touch handling. begin answers whether the control tracks the touch; continueTracking
  // whether to send value-changed now; endTracking always sends it.
  bool beginTracking(KnobPoint point);
  bool continueTracking(KnobPoint point, int tapCount);
  bool endTracking(KnobPoint point, int tapCount);
  void cancelTracking();
  // One touch sample; whether the value changed.
  bool handleTouch(KnobPoint point, int tapCount);

 private:
  double min_ = 0;
  double max_ = 1;
  double value_ = 0.5;
  double step_ = 0;
  double stepAngle_ = 0;
  double stepRate_ = 1;
  double width_ = 0;
  double height_ = 0;
  double angle_ = 0;
  KnobPoint touchOrigin_;
  bool canReset_ = false;
  bool highlighted_ = false;
  KnobRotation rotation_;
  uint64_t rotationSerial_ = 0;
};
