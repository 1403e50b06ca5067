// The spline editor's rules on a 300 × 110 view (curve area 5 … 105, frequency axis 15 … 285):
// adding by tap near the curve, dragging points and the background, points from settings, every
// point drawn inside the view, conversions and labels, and the editor's undo, flat and save
// against a recording play controller.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "settings/models/EqualizerEditorsTestSupport.h"
#include "settings/models/SplineEqualizerEditor.h"

using namespace eqtest;

namespace {

// Geometry shared by the tests. A point is stored by its corner, 5 left of and 5 above its centre,
// so expectations on corners and on centres differ by that amount. Over the 100 units of curve
// height the gain runs from +12 dB at centre y 5 to −12 dB at 105, which puts 0 dB at 55.
// Horizontally the axis is logarithmic in frequency.
constexpr double kW = 300, kH = 110;
constexpr double kLeft = SplineModel::kInsetX, kRight = kW - SplineModel::kInsetX;

// Giving the model a size is enough to lay out the flat pair of end points.
SplineModel flatModel() {
  SplineModel m;
  m.setSize(kW, kH);
  return m;
}

// A model with points whose centres are at these (x, y).
SplineModel modelWithCenters(const std::vector<CurvePoint>& centers) {
  SplineModel m = flatModel();
  std::vector<int64_t> freqs;
  std::vector<double> gains;
  for (auto c : centers) {
    // The centre becomes a fraction of the axis and then a whole frequency, so an inner point
    // comes back near the requested x, not exactly on it. Tests therefore read the real centre
    // before comparing.
    freqs.push_back(int64_t(std::round(SplineModel::getFreqFromXPos((c.x - kLeft) / (kRight - kLeft)))));
    // Inverse of the gain axis: y 55 gives 0 dB and y 30 gives 12 − 24 × 25 / 100 = 6 dB.
    gains.push_back(12 - 24 * (c.y - 5) / 100);
  }
  m.setParams(freqs, gains);
  return m;
}

}  // namespace

TEST(SplineModel, FlatIsTwoEndPointsAtZeroDecibels) {
  SplineModel m = flatModel();
  ASSERT_EQ(m.corners().size(), 2u);
  EXPECT_EQ(m.corners()[0], (CurvePoint{kLeft - 5, 50}));
  EXPECT_EQ(m.corners()[1], (CurvePoint{kRight - 5, 50}));
  auto settings = SplineModel::createSettingsFromPoints(m.createCurPoints());
  ASSERT_EQ(settings->bandData().size(), 2u);
  EXPECT_EQ(settings->bandData()[0]->frequency(), 32);
  EXPECT_EQ(settings->bandData()[1]->frequency(), 16000);
  for (const auto& b : settings->bandData()) EXPECT_FLOAT_EQ(b->gain(), 0);
}

TEST(SplineModel, TapsAddPointsOnlyNearTheCurveAndBeforeTheLastPoint) {
  struct Case {
    const char* name;
    CurvePoint tap;
    bool added;
  };
  // The chord of the flat pair runs at y = 55 (centres); a tap's corner is compared with it.
  const Case cases[] = {
      {"on the chord", {150, 55}, true},
      {"20 above", {150, 35}, true},
      {"21 above", {150, 34}, false},
      {"21 below", {150, 76}, false},
  };
  // The distance limit is inclusive: a tap at y 35 is 20 from the chord and is taken, one at 34 is
  // refused.
  for (const Case& c : cases) {
    SplineModel m = flatModel();
    EXPECT_EQ(m.tap(c.tap), c.added) << c.name;
    EXPECT_EQ(m.corners().size(), c.added ? 3u : 2u) << c.name;
    if (c.added) {
      // The tapped position becomes the new point's corner, so its centre lands 5 further right
      // and down.
      EXPECT_EQ(m.center(1), (CurvePoint{c.tap.x + 5, c.tap.y + 5})) << c.name;
    }
  }
  // A tap on a point's touch area is the point's, not the background's; nothing goes after
  // the last point.
  SplineModel m = flatModel();
  // The first point's corner is at x 10, so x 4 is left of the drawn point but still within its
  // wider touch area.
  EXPECT_FALSE(m.tap({4, 55}));
  EXPECT_FALSE(m.addNewPointInPoint({kW - 2, 55}, true));
  EXPECT_EQ(m.corners().size(), 2u);
}

TEST(SplineModel, NeverMoreThanFifteenPoints) {
  SplineModel m = flatModel();
  // Two end points already exist, so at most thirteen of these twenty attempts can succeed; the
  // results are ignored on purpose because the count and order are checked afterwards.
  for (int i = 1; i <= 20; ++i) m.addNewPointInPoint({double(i * 14), 50}, false);
  EXPECT_EQ(m.corners().size(), SplineModel::kMaxPoints);
  EXPECT_FALSE(m.tap({290, 50}));
  for (size_t i = 1; i < m.corners().size(); ++i) EXPECT_LE(m.corners()[i - 1].x, m.corners()[i].x);
}

TEST(SplineModel, EndPointsStayAtTheEdges) {
  SplineModel m = modelWithCenters({{0, 55}, {150, 30}, {299, 55}});
  ASSERT_EQ(m.corners().size(), 3u);
  // Only the vertical part of an end point's drag counts: 80 to the right is dropped, while −20
  // takes the centre from 55 to 35.
  m.panPoint(0, 80, -20);
  EXPECT_EQ(m.center(0).x, kLeft);
  EXPECT_EQ(m.center(0).y, 35);
  m.panPoint(2, -80, 500);
  // A dragged last point rests one unit inside the right edge, at x 284, yet the settings built
  // from the curve still put its band at 16000 Hz.
  EXPECT_EQ(m.center(2).x, kRight - 1);
  EXPECT_EQ(m.center(2).y, 105);  // held to maxY
  EXPECT_EQ(SplineModel::frequencyLabel(m.normalizedCenter(0), SplineModel::First), "32Hz");
  auto settings = SplineModel::createSettingsFromPoints(m.createCurPoints());
  EXPECT_EQ(settings->bandData().front()->frequency(), 32);
  EXPECT_EQ(settings->bandData().back()->frequency(), 16000);
}

TEST(SplineModel, DraggingOntoANeighbourRemovesIt) {
  struct Case {
    const char* name;
    size_t dragged;
    double dx;
    size_t remaining;
    size_t draggedAfter;
  };
  // In the first case 150 − 130 = 20 comes close enough to the first point at 15 to remove it, so
  // the dragged point becomes index 0. In the second, 100 + 100 lands on the third point at 200,
  // which goes, and the dragged one keeps index 1.
  const Case cases[] = {
      {"second of three onto the first", 1, -130, 2, 0},
      {"second of four onto the third", 1, 100, 3, 1},
      {"a small move", 1, 20, 3, 1},
  };
  for (const Case& c : cases) {
    // The model is picked from the case's name: "four" in the text gives four points, otherwise
    // three. Renaming a case can change what it tests.
    SplineModel m = c.remaining == 3 && std::string(c.name).find("four") != std::string::npos
                        ? modelWithCenters({{0, 55}, {100, 55}, {200, 55}, {299, 55}})
                        : modelWithCenters({{0, 55}, {150, 55}, {299, 55}});
    const CurvePoint draggedCenter = m.center(c.dragged);
    // Removing a neighbour can shift indices, so a caller has to go on with the returned index and
    // not the one it passed in.
    const size_t after = m.panPoint(c.dragged, c.dx, 0);
    EXPECT_EQ(m.corners().size(), c.remaining) << c.name;
    EXPECT_EQ(after, c.draggedAfter) << c.name;
    EXPECT_NEAR(m.center(after).x, draggedCenter.x + c.dx, 1e-9) << c.name;
    EXPECT_EQ(m.stateOf(after), after == 0 ? SplineModel::First : SplineModel::Middle) << c.name;
  }
}

TEST(SplineModel, BackgroundDragMovesTheWholeCurveWithinTheArea) {
  // The lowest centre is 20 above maxY (105): a drag of 50 down moves every point by 20.
  SplineModel m = modelWithCenters({{0, 55}, {150, 85}, {299, 40}});
  const auto before = m.corners();
  m.panBackground(50);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(m.corners()[i].y, before[i].y + 20, 1e-9);
  // The centres are now at 75, 105 and 60, so an upward drag stops after 55, when the highest one
  // reaches y 5. One shared shift keeps the curve's shape.
  m.panBackground(-500);
  double top = 1e9;
  for (size_t i = 0; i < m.corners().size(); ++i) top = std::min(top, m.center(i).y);
  EXPECT_NEAR(top, 5, 1e-9);
}

TEST(SplineModel, PointsFromSettings) {
  // Out of order: placed left to right.
  SplineModel m = flatModel();
  m.setParams({1000, 32, 16000, 250}, {3, 0, 0, -3});
  ASSERT_EQ(m.corners().size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_LT(m.corners()[i - 1].x, m.corners()[i].x);
  EXPECT_EQ(m.corners().front().x, kLeft - 5);
  EXPECT_EQ(m.corners().back().x, kRight - 5);
  // +3 dB at 1000 Hz: the third point's centre y.
  EXPECT_NEAR(m.center(2).y, (kH - 10) * (1 - 15.0 / 24) + 5, 1e-9);

  // More than fifteen bands: the first fifteen.
  std::vector<int64_t> freqs;
  std::vector<double> gains;
  for (int i = 0; i < 20; ++i) freqs.push_back(40 + i * 700), gains.push_back(0);
  m.setParams(freqs, gains);
  EXPECT_EQ(m.corners().size(), 15u);

  // Mismatched or empty: the flat pair.
  for (auto [f, g] : std::vector<std::pair<std::vector<int64_t>, std::vector<double>>>{{{32, 1000}, {1}}, {{}, {}}}) {
    m.setParams(f, g);
    ASSERT_EQ(m.corners().size(), 2u);
    EXPECT_EQ(m.corners()[0], (CurvePoint{kLeft - 5, 50}));
  }

  // Before the view has a size the setting waits for the first layout.
  SplineModel later;
  // The parameters are kept while there is no size to place them in; the first setSize then lays
  // out three points instead of the flat pair.
  later.setParams({32, 1000, 16000}, {0, 6, 0});
  EXPECT_TRUE(later.corners().empty());
  later.setSize(kW, kH);
  EXPECT_EQ(later.corners().size(), 3u);
}

TEST(SplineModel, EveryPointIsDrawnInsideTheViewWhereTheCurvePassesAndIsHitThere) {
  struct Size {
    double width, height;
  };
  // The editor screen at phone and tablet widths, the view's least height, the pixel-ratio-2 strip.
  const Size sizes[] = {{355, 478}, {355, 300}, {320, 120}, {768, 420}, {300, 110}, {170, 70}};
  struct Edit {
    const char* name;
    std::function<void(SplineModel&)> apply;
  };
  const Edit edits[] = {
      {"flat", [](SplineModel&) {}},
      {"bands at and beyond both ends of both axes",
       [](SplineModel& m) { m.setParams({10, 500, 2000, 24000}, {30, 12, -12, -30}); }},
      {"end points dragged out of the view",
       [](SplineModel& m) {
         m.setParams({32, 1000, 16000}, {0, 0, 0});
         // The distances exceed the width and height of the larger views too, so the limits are
         // what decide where the end points stop.
         m.panPoint(0, -500, -500);
         m.panPoint(2, 500, 500);
       }},
      {"a middle point dragged past the right end",
       [](SplineModel& m) {
         m.setParams({32, 200, 16000}, {0, 0, 0});
         m.panPoint(1, 5000, 0);
       }},
      {"the background dragged down", [](SplineModel& m) {
         m.setParams({32, 250, 4000, 16000}, {6, -3, 9, 0});
         m.panBackground(1000);
       }},
      {"laid out at another size first", [](SplineModel& m) {
         const double w = m.width(), h = m.height();
         m.setParams({32, 250, 4000, 16000}, {12, -12, 12, -12});
         // Growing the view and shrinking it back means positions must be worked out again for
         // each size; corners left over from the larger layout would fall outside the final one.
         m.setSize(w * 2, h * 3);
         m.setSize(w, h);
       }},
  };
  // Each edit runs on a fresh model at each size, and the trace text names both, since a limit may
  // hold on a tall view and fail on the 70-high strip.
  for (const Size& size : sizes) {
    for (const Edit& edit : edits) {
      SplineModel m;
      m.setSize(size.width, size.height);
      edit.apply(m);
      const std::string where = std::string(edit.name) + " at " + std::to_string(int(size.width)) + "x" +
                                std::to_string(int(size.height));
      const std::vector<CurvePoint> drawn = m.curve().curvePoints();
      // Drawn points are indexed by corner index below, so a differing count has to end the test
      // first.
      ASSERT_EQ(drawn.size(), m.corners().size()) << where;
      for (size_t i = 0; i < m.corners().size(); ++i) {
        const CurvePoint c = m.corners()[i];
        EXPECT_GE(c.x, 0) << where << " point " << i;
        EXPECT_GE(c.y, 0) << where << " point " << i;
        EXPECT_LE(c.x + SplineModel::kPointSize, size.width) << where << " point " << i;
        EXPECT_LE(c.y + SplineModel::kPointSize, size.height) << where << " point " << i;
        // Bounds are checked on the corner plus the point's size, whereas the curve has to pass
        // through the centre.
        EXPECT_NEAR(drawn[i].x, m.center(i).x, 1e-9) << where << " point " << i;
        EXPECT_NEAR(drawn[i].y, m.center(i).y, 1e-9) << where << " point " << i;
        // Hit testing at a point's own centre must find that point, even where edits have pushed
        // it close to a neighbour.
        EXPECT_EQ(m.pointAt(m.center(i)), i) << where << " point " << i;
      }
      // The end points' touch areas reach no further than the view's sides.
      EXPECT_GE(m.corners().front().x - SplineModel::kTouchInset, 0) << where;
      EXPECT_LE(m.corners().back().x + SplineModel::kPointSize + SplineModel::kTouchInset, size.width) << where;
    }
  }
}

TEST(SplineModel, ConversionsAndLabels) {
  // Halfway along a logarithmic axis is the geometric mean of the ends: √(32 × 16000) ≈ 715.5.
  EXPECT_NEAR(SplineModel::getFreqFromXPos(0.5), 715.5, 0.05);
  auto settings = SplineModel::createSettingsFromPoints({{0, 0.5}, {0.5, 0.25}, {1, 0.5}});
  // The stored key is the whole part of the frequency, so 715.5 is filed under "715" and not
  // "716".
  EXPECT_EQ(EqualizerManager::settingsToDictionary(*settings, "x").count("715"), 1u);
  EXPECT_FLOAT_EQ(settings->bandData()[1]->gain(), 6);

  struct Case {
    double hz;
    const char* label;
  };
  for (const Case& c : {Case{999.7, "1.00kHz"}, Case{1500, "1.50kHz"}, Case{250, "250Hz"}, Case{16000, "16.00kHz"}}) {
    // Inverse of the frequency axis, where 5 is log2 of 32. It lets the cases be written in Hz;
    // 999.7 must switch to kHz, or rounding would print "1000Hz".
    const double x = (std::log2(c.hz) - 5) / (std::log2(16000) - 5);
    EXPECT_EQ(SplineModel::frequencyLabel({x, 0}, SplineModel::Middle), c.label) << c.hz;
  }
  // For an end point the label follows the state and ignores x, which at 0.5 would otherwise be
  // about 715 Hz.
  EXPECT_EQ(SplineModel::frequencyLabel({0.5, 0}, SplineModel::Last), "16.00kHz");
  EXPECT_EQ(SplineModel::gainLabel({0, 0.5}), "0.0dB");
  EXPECT_EQ(SplineModel::gainLabel({0, 0.25}), "+6.0dB");
  EXPECT_EQ(SplineModel::gainLabel({0, 1}), "-12.0dB");
}

namespace {

// Same wiring as the graphic editor's fixture, with the model sized in the constructor. Without a
// size the points from startEditing would wait for a layout and corners would be empty.
class SplineEditor : public testing::Test {
 protected:
  SplineEditor()
      : store(writeFixedPresets(), testsupport::makeTempDir("eq-documents")),
        player(store),
        session(store, player),
        editor(session) {
    editor.model().setSize(kW, kH);
  }
  EqualizerManager store;
  RecordingPlayer player;
  EqualizerEditSession session;
  SplineEqualizerEditor editor;
};

}  // namespace

TEST_F(SplineEditor, EditsAreAppliedAtOnceAndUndoReturnsToTheStoredPreset) {
  player.current = store.getSettingsWithIndexPath({0, 0});
  editor.startEditing({0, 0});
  EXPECT_EQ(editor.model().corners().size(), 10u);
  EXPECT_TRUE(player.applied.empty());

  // Point 4 is Bass's 500 Hz band at 0 dB. Moving it up 30 takes the centre from y 55 to 25, which
  // is 12 − 24 × 0.2 = +7.2 dB.
  const size_t dragged = editor.model().panPoint(4, 0, -30);
  // Dragging refreshes the labels for the returned index, and pointsDidChange follows it; the
  // whole gesture reaches the player once.
  editor.pointDragging(dragged);
  editor.pointsDidChange();
  ASSERT_EQ(player.applied.size(), 1u);
  EXPECT_EQ(player.current->bandData().size(), 10u);
  EXPECT_EQ(editor.gainLabel(), SplineModel::gainLabel(editor.model().normalizedCenter(dragged)));
  EXPECT_NE(editor.gainLabel(), "0.0dB");

  editor.undo();
  // Undo also clears the labels, as no point is being dragged any more.
  EXPECT_EQ(editor.frequencyLabel(), "0Hz");
  EXPECT_EQ(editor.gainLabel(), "0.0dB");
  // Starts at 0 so that a missing 32 Hz band fails the check for +6 instead of passing unnoticed.
  float at32 = 0;
  for (const auto& band : player.current->bandData())
    if (band->frequency() == 32) at32 = band->gain();
  EXPECT_FLOAT_EQ(at32, 6);
  EXPECT_TRUE(player.selections.empty());

  editor.flat();
  EXPECT_EQ(editor.model().corners().size(), 2u);
  EXPECT_EQ(player.current->bandData().size(), 2u);
}

TEST_F(SplineEditor, SaveStoresWhatThePlayerHasAndSelectsIt) {
  player.current = store.getSettingsWithIndexPath({0, 0});
  editor.startEditing({0, 0});
  editor.model().tap({150, 50});
  editor.pointsDidChange();
  // Taken before saving, because save selects the new preset and the recording player then
  // replaces current with the store's settings. Read afterwards, it would compare the stored
  // preset with itself.
  const auto applied = player.current;
  EXPECT_EQ(editor.save("Curve"), (EqualizerIndexPath{1, 0}));
  EXPECT_EQ(player.selections, (std::vector<EqualizerIndexPath>{{1, 0}}));
  EXPECT_EQ(store.getNameWithIndexPath({1, 0}), "Curve");
  EXPECT_EQ(store.getSettingsWithIndexPath({1, 0})->bandData().size(), applied->bandData().size());
  EXPECT_EQ(session.title(), "Curve");
}
