// The curve geometry and the rotary knob as tables: frequency and gain to view coordinates, the
// smooth path's control points, the grid; the knob's angles, steps, jumps, resets and drags.
#include <gtest/gtest.h>

#include <cmath>

#include "settings/models/EqualizerCurveGeometry.h"
#include "settings/models/RotaryKnobModel.h"

namespace {

// The frequency axis keeps its default of 32 to 16000 Hz, and the expected coordinates below rely
// on that.
EqualizerCurveGeometry geometryOf(double width, double height) {
  EqualizerCurveGeometry g;
  g.setSize(width, height);
  return g;
}

}  // namespace

// Frequency is laid out on a log2 scale over the full width, so each octave is equally wide. 1000
// Hz is log2 9.966, which gives 300 × 4.966 / 8.966, about 166.2.
TEST(EqualizerCurveGeometry, FrequenciesAndGainsLandOnTheAxes) {
  EqualizerCurveGeometry g = geometryOf(300, 110);
  struct Case {
    int64_t hz;
    double x;
  };
  for (const Case& c : {Case{32, 0}, Case{16000, 300}, Case{1000, 300 * (std::log2(1000) - 5) / (std::log2(16000) - 5)}})
    EXPECT_NEAR(g.getXPosFromFreq(c.hz), c.x, 1e-9) << c.hz;
  // A frequency below the minimum is extrapolated, not clamped: 25 Hz lands about 12 units left of
  // the edge. Once the minimum is lowered to 25, the same frequency becomes x = 0.
  EXPECT_LT(g.getXPosFromFreq(25), 0);
  g.setMinFreq(25, 16000);
  EXPECT_NEAR(g.getXPosFromFreq(25), 0, 1e-9);

  // +12 on minY, 0 half-way, −12 on maxY; beyond ±12 outside, unclipped.
  EXPECT_DOUBLE_EQ(g.yOfGain(12), g.minY());
  // The gain axis runs from y = 5 to y = 105 at this height, and y grows downwards, so 0 dB sits
  // at 55.
  EXPECT_DOUBLE_EQ(g.yOfGain(0), 55);
  EXPECT_DOUBLE_EQ(g.yOfGain(-12), g.maxY());
  EXPECT_GT(g.yOfGain(-15), g.maxY());
}

TEST(EqualizerCurveGeometry, MismatchedParamsKeepThePreviousCurve) {
  EqualizerCurveGeometry g = geometryOf(300, 110);
  ASSERT_TRUE(g.setParams({32, 16000}, {6, -6}));
  // Three frequencies with two gains are refused as a whole. Neither list may be replaced alone,
  // or a band would be paired with the wrong gain.
  EXPECT_FALSE(g.setParams({32, 1000, 16000}, {1, 2}));
  EXPECT_EQ(g.freqs(), (std::vector<int64_t>{32, 16000}));
  EXPECT_EQ(g.gains(), (std::vector<double>{6, -6}));
}

TEST(EqualizerCurveGeometry, TwoPointsAreAStraightLineOneIsNothing) {
  EqualizerCurveGeometry g = geometryOf(300, 110);
  // The two bands sit at both ends of both axes: 32 Hz at +12 becomes (0, 5) and 16000 Hz at −12
  // becomes (300, 105).
  g.setParams({32, 16000}, {12, -12});
  CurvePath path = g.path();
  EXPECT_TRUE(path.straight);
  EXPECT_EQ(path.points, (std::vector<CurvePoint>{{0, 5}, {300, 105}}));

  g.setParams({1000}, {0});
  path = g.path();
  EXPECT_TRUE(path.points.empty());
  EXPECT_TRUE(path.segments.empty());

  // Without bands the normalised points are drawn, scaled into the curve area.
  g.clearParams();
  g.setPointValues({{0, 0}, {1, 1}});
  EXPECT_EQ(g.path().points, (std::vector<CurvePoint>{{0, 5}, {300, 105}}));
}

// An inner point's tangent is half the distance between its neighbours, an end point's is half the
// distance to its only neighbour, and control points lie a third of a tangent away. In "three",
// the first tangent is (30, 60) / 2 = (15, 30), so the first control point is (5, 10). The middle
// tangent is (90, 0) / 2 = (45, 0), which puts controls at (15, 60) and (45, 60) around (30, 60).
TEST(EqualizerCurveGeometry, HermiteControlPointsUseOneSidedEndTangents) {
  struct Case {
    const char* name;
    std::vector<CurvePoint> points;
    std::vector<CurveSegment> segments;
  };
  const Case cases[] = {
      {"three",
       {{0, 0}, {30, 60}, {90, 0}},
       {{{5, 10}, {15, 60}, {30, 60}}, {{45, 60}, {80, 10}, {90, 0}}}},
      {"four",
       {{0, 0}, {30, 30}, {60, 0}, {90, 30}},
       {{{5, 5}, {20, 30}, {30, 30}}, {{40, 30}, {50, 0}, {60, 0}}, {{70, 0}, {85, 25}, {90, 30}}}},
  };
  for (const Case& c : cases) {
    auto path = EqualizerCurveGeometry::interpolateCGPointsWithHermite(c.points);
    ASSERT_TRUE(path) << c.name;
    EXPECT_FALSE(path->straight);
    ASSERT_EQ(path->segments.size(), c.segments.size()) << c.name;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_NEAR(path->segments[i].control1.x, c.segments[i].control1.x, 1e-6) << c.name << i;
      EXPECT_NEAR(path->segments[i].control1.y, c.segments[i].control1.y, 1e-6) << c.name << i;
      EXPECT_NEAR(path->segments[i].control2.x, c.segments[i].control2.x, 1e-6) << c.name << i;
      EXPECT_NEAR(path->segments[i].control2.y, c.segments[i].control2.y, 1e-6) << c.name << i;
      // The end is compared exactly because a segment must finish on the given point itself, while
      // control points come from arithmetic and get a tolerance.
      EXPECT_EQ(path->segments[i].end, c.segments[i].end) << c.name << i;
    }
  }
  EXPECT_FALSE(EqualizerCurveGeometry::interpolateCGPointsWithHermite({{1, 1}}));
}

TEST(EqualizerCurveGeometry, TangentsPassThroughSinglePrecision) {
  // 0.1 has no exact float: the control point carries the float's value, not the double's.
  auto path = EqualizerCurveGeometry::interpolateCGPointsWithHermite({{0, 0}, {0.2, 0}});
  ASSERT_TRUE(path);
  // The tangent is 0.2 / 2, narrowed to float and widened again before the division by three. The
  // comparison is exact on purpose, since a tolerance such as 1e-6 would hide the difference.
  EXPECT_EQ(path->segments[0].control1.x, double(float(0.1)) / 3);
  EXPECT_NE(path->segments[0].control1.x, 0.1 / 3);
}

TEST(EqualizerCurveGeometry, GridHasOneLineFewerThanBandsTheLastOnTheRightEdge) {
  // The spacing is the width divided by one less than the band count: 280 / 14 = 20. Lines
  // therefore start at 20, with none on the left edge. One band or none leaves no interval to
  // divide, so the result is empty.
  const auto fifteen = EqualizerCurveGeometry::gridLineXs(280, 15);
  ASSERT_EQ(fifteen.size(), 14u);
  EXPECT_DOUBLE_EQ(fifteen.front(), 20);
  EXPECT_DOUBLE_EQ(fifteen.back(), 280);
  EXPECT_EQ(EqualizerCurveGeometry::gridLineXs(280, 10).size(), 9u);
  EXPECT_TRUE(EqualizerCurveGeometry::gridLineXs(280, 1).empty());
  EXPECT_TRUE(EqualizerCurveGeometry::gridLineXs(280, 0).empty());
}

// ---------------------------------------------------------------------------------------------

namespace {

// A 100 × 100 knob; points on a circle of radius 40 around its centre at `degrees`.
KnobPoint at(double degrees) {
  // Zero degrees points straight up and angles grow clockwise, as y grows downwards: 90° gives
  // (90, 50).
  const double r = degrees * M_PI / 180;
  return {50 + 40 * std::sin(r), 50 - 40 * std::cos(r)};
}

RotaryKnobModel balanceKnob() {
  RotaryKnobModel knob;
  knob.setBoundsSize(100, 100);
  knob.setRange(-1, 1);
  knob.setValue(0);
  knob.defaultValue = 0;
  knob.setMinimumMemory(0.03);
  return knob;
}

}  // namespace

// The arc spans 276°, from −138° to 138°, with the middle of the range at the top. In the default
// range of 0 to 1, 0.75 lies a quarter of the arc past the top: 69°.
TEST(RotaryKnobModel, ValuesMapOntoTheArc) {
  RotaryKnobModel knob;
  struct Case {
    double value, degrees;
  };
  for (const Case& c : {Case{0.5, 0}, Case{0, -138}, Case{1, 138}, Case{0.75, 69}}) {
    EXPECT_DOUBLE_EQ(knob.angleForValue(c.value), c.degrees) << c.value;
    EXPECT_DOUBLE_EQ(knob.valueForAngle(c.degrees), c.value) << c.degrees;
  }
  knob.setRange(-1, 1);
  // A value outside the range is clamped before it is turned into a rotation, so 7 ends at 138°
  // and not beyond the arc.
  knob.setValue(7);
  EXPECT_EQ(knob.value(), 1);
  EXPECT_DOUBLE_EQ(knob.lastRotation().toDegrees, 138);
  EXPECT_FALSE(knob.lastRotation().animated);
}

TEST(RotaryKnobModel, StepSetUpPicksTheRateAndTheArcOfOneStep) {
  RotaryKnobModel knob = balanceKnob();
  // The rate is a power of ten that makes the step a whole number here: 0.03 × 100 = 3, and
  // further down 0.5 × 10 = 5.
  EXPECT_EQ(knob.minimumMemoryRate(), 100);
  EXPECT_NEAR(knob.minimumMemoryAngle(), 4.14, 1e-9);
  // A step too small for every rate keeps the rate it had.
  knob.setMinimumMemory(0.00001);
  EXPECT_EQ(knob.minimumMemoryRate(), 100);
  knob.setMinimumMemory(0.5);
  EXPECT_EQ(knob.minimumMemoryRate(), 10);
}

TEST(RotaryKnobModel, SmallTurnsAddUpToAStep) {
  RotaryKnobModel knob = balanceKnob();
  ASSERT_TRUE(knob.beginTracking(at(10)));
  // Three degrees is less than the 4.14° of one step, so the reference angle stays at 10. Were it
  // moved to 13, the next 2° would again be too little and a slow turn would never change the
  // value. Measured from 10, the move to 15 is 5°, worth 0.036, which lands on 0.03.
  EXPECT_FALSE(knob.continueTracking(at(13), 1));
  EXPECT_EQ(knob.value(), 0);
  EXPECT_NEAR(knob.angle(), 10, 1e-9);
  EXPECT_TRUE(knob.continueTracking(at(15), 1));
  EXPECT_NEAR(knob.angle(), 15, 1e-9);
  EXPECT_DOUBLE_EQ(knob.value(), 0.03);
}

TEST(RotaryKnobModel, SteppedValuesMoveTowardZeroExceptAtTheArcEnds) {
  struct Case {
    double start, turnTo, expected;
  };
  // 0.25 turned to 69° gives 0.5 unstepped, which lands on 0.48; 0.5 turned by 5° gives 0.536,
  // which lands on 0.51; the same below zero. At the arc's end no step applies.
  const Case cases[] = {{0.25, 69, 0.48}, {-0.25, -69, -0.48}, {0.5, 74, 0.51},
                        {-0.5, -74, -0.51}, {0.9, 150, 1.0}};
  for (const Case& c : cases) {
    RotaryKnobModel knob = balanceKnob();
    knob.setValue(c.start);
    // Touching at the knob's own angle makes the turn equal to the difference between the two
    // angles.
    ASSERT_TRUE(knob.beginTracking(at(knob.angleForValue(c.start))));
    EXPECT_TRUE(knob.continueTracking(at(c.turnTo), 1));
    EXPECT_NEAR(knob.value(), c.expected, 1e-9) << c.start << " to " << c.turnTo;
  }
}

TEST(RotaryKnobModel, AJumpAcrossTheBottomMovesNothingButMovesTheReference) {
  RotaryKnobModel knob;
  knob.setBoundsSize(100, 100);
  ASSERT_TRUE(knob.beginTracking(at(130)));
  const double before = knob.value();
  // The raw difference is −260°, which would throw the value almost across its range. Only the
  // reference follows the finger, so the next 10° counts from −130 and adds 10 / 276.
  EXPECT_FALSE(knob.continueTracking(at(-130), 1));
  EXPECT_EQ(knob.value(), before);
  EXPECT_NEAR(knob.angle(), -130, 1e-9);
  EXPECT_TRUE(knob.continueTracking(at(-120), 1));
  EXPECT_NEAR(knob.value(), before + 10.0 / 276, 1e-9);
}

TEST(RotaryKnobModel, DoubleTapResetsAtTheEndOfTheSecondTap) {
  RotaryKnobModel knob;
  knob.setBoundsSize(100, 100);
  knob.setValue(0.8);
  knob.defaultValue = 0;
  const KnobPoint p = at(knob.angleForValue(0.8));
  ASSERT_TRUE(knob.beginTracking(p));
  // The second argument is the tap count. A first tap, although it ends on the knob, leaves the
  // value alone.
  EXPECT_TRUE(knob.endTracking(p, 1));
  EXPECT_NEAR(knob.value(), 0.8, 1e-9);
  ASSERT_TRUE(knob.beginTracking(p));
  // canReset is clear while the second tap is down.
  knob.continueTracking(p, 2);
  EXPECT_NEAR(knob.value(), 0.8, 1e-9);
  EXPECT_TRUE(knob.endTracking(p, 2));
  EXPECT_EQ(knob.value(), 0);
  EXPECT_TRUE(knob.lastRotation().animated);
  // The reset is animated from the angle of the old value, 82.8° for 0.8, so the turn starts where
  // the knob was shown.
  EXPECT_NEAR(knob.lastRotation().fromDegrees, knob.angleForValue(0.8), 1e-9);

  // A knob that does not reset keeps its value.
  RotaryKnobModel fixed;
  fixed.setBoundsSize(100, 100);
  fixed.resetsToDefault = false;
  fixed.setValue(0.8);
  fixed.beginTracking(p);
  fixed.endTracking(p, 1);
  fixed.beginTracking(p);
  fixed.endTracking(p, 2);
  EXPECT_NEAR(fixed.value(), 0.8, 1e-9);
}

TEST(RotaryKnobModel, DragStylesTurnByScaledDistanceFromTheTouch) {
  struct Case {
    uint64_t style;
    KnobPoint to;
    double degrees;
  };
  // At this size one unit of drag turns the knob by 1.5°, with up and right positive: 20 up gives
  // 30°, 10 left gives −15°. The last case, 550 up, would be 825° and stops at the end of the arc.
  const Case cases[] = {{RotaryKnobModel::DragVertical, {50, 30}, 30},
                        {RotaryKnobModel::DragHorizontal, {40, 50}, -15},
                        {RotaryKnobModel::DragVertical, {50, -500}, 138}};
  for (const Case& c : cases) {
    RotaryKnobModel knob;
    knob.setBoundsSize(100, 100);
    knob.interactionStyle = c.style;
    ASSERT_TRUE(knob.beginTracking({50, 50}));
    EXPECT_TRUE(knob.continueTracking(c.to, 1));
    EXPECT_NEAR(knob.angleForValue(knob.value()), c.degrees, 1e-9) << c.style;
  }
}

TEST(RotaryKnobModel, TrackingEventsAndTheDeadCentre) {
  RotaryKnobModel knob;
  knob.setBoundsSize(100, 100);
  knob.minRequiredDistanceFromKnobCenter = 20;
  // This touch is about 7 units from the centre, inside the required 20, so tracking is refused.
  // The next one is 40 away and is accepted.
  EXPECT_FALSE(knob.beginTracking({55, 55}));
  ASSERT_TRUE(knob.beginTracking(at(0)));
  EXPECT_TRUE(knob.isHighlighted());
  // Not continuous: no event while moving, but always one at the end, even without a change.
  knob.continuous = false;
  EXPECT_FALSE(knob.continueTracking(at(10), 1));
  EXPECT_TRUE(knob.endTracking(at(10), 1));
  EXPECT_FALSE(knob.isHighlighted());
  ASSERT_TRUE(knob.beginTracking(at(10)));
  // Cancelling ends the touch without a final event and clears both the highlight and the
  // readiness to reset.
  knob.cancelTracking();
  EXPECT_FALSE(knob.isHighlighted());
  EXPECT_FALSE(knob.canReset());
}
