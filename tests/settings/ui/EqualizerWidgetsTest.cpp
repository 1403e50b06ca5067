// The equaliser's drawn controls turn mouse input into their models' gestures: the knob turns,
// resets on a double click and steps by the wheel; the spline view adds a point on a click near
// the curve and drags points, telling its owner each time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "settings/ui/equalizer/EqualizerViews.h"
#include "shell/FormFactor.h"
#include "ui/kit/Anim.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"

using namespace settingsui;

namespace {

void send(QWidget* w, QEvent::Type type, QPointF at) {
  QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

QPointF onCircle(double degrees) {
  const double r = degrees * M_PI / 180;
  return {36 + 30 * std::sin(r), 36 - 30 * std::cos(r)};
}

// The graph view strokes its curve one pixel wide, the spline view two: summed down a column clear
// of the grid and the frame, the curve's colour over the panel's adds up to that many pixels.
TEST(EqualizerCurveViews, TheCurvesAreStrokedOneAndTwoPixelsWide) {
  auto ink = [](QWidget& view) {
    const QImage image = view.grab().toImage();
    const double panel = EqualizerGraphView::kBackground.blueF(), line = EqualizerGraphView::kLine.blueF();
    double least = 1e9;
    for (int x = view.width() / 5; x < view.width() * 4 / 5; x += 7) {
      double sum = 0;
      for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) != EqualizerGraphView::kGage)  // the grid and the frame
          sum += std::max(0.0, (image.pixelColor(x, y).blueF() - panel) / (line - panel));
      least = std::min(least, sum);
    }
    return least;
  };
  {
    EqualizerGraphView graph;
    graph.resize(300, 110);
    QResizeEvent resize(graph.size(), QSize());
    QApplication::sendEvent(&graph, &resize);
    graph.setParams({31, 250, 2000, 16000}, {6, 6, 6, 6});
    EXPECT_NEAR(ink(graph), 1.0, 0.2) << "graph view";
  }
  {
    SplineModel model;
    SplineEditView spline(model);
    spline.resize(300, 110);
    QResizeEvent resize(spline.size(), QSize());
    QApplication::sendEvent(&spline, &resize);
    model.setParams({32, 16000}, {6, 6});
    EXPECT_NEAR(ink(spline), 2.0, 0.3) << "spline view";
  }
}

}  // namespace

TEST(KxRotaryKnob, TurnsResetsOnADoubleClickAndStepsByTheWheel) {
  KxRotaryKnob knob;
  knob.resize(72, 72);
  QResizeEvent resize(knob.size(), QSize());
  QApplication::sendEvent(&knob, &resize);
  knob.model().setRange(-12, 12);
  knob.model().defaultValue = 0;
  knob.setValue(0);
  int changes = 0, ends = 0;
  QObject::connect(&knob, &KxRotaryKnob::valueChanged, [&] { ++changes; });
  QObject::connect(&knob, &KxRotaryKnob::touchEnded, [&] { ++ends; });

  send(&knob, QEvent::MouseButtonPress, onCircle(0));
  send(&knob, QEvent::MouseMove, onCircle(20));
  send(&knob, QEvent::MouseMove, onCircle(40));
  send(&knob, QEvent::MouseButtonRelease, onCircle(40));
  EXPECT_NEAR(knob.value(), 40 * 24.0 / 276, 1e-6);
  EXPECT_NEAR(knob.shownAngle(), 40, 1e-6);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(changes, 3);

  // The second click of a double click resets when it ends.
  send(&knob, QEvent::MouseButtonPress, onCircle(40));
  send(&knob, QEvent::MouseButtonRelease, onCircle(40));
  send(&knob, QEvent::MouseButtonDblClick, onCircle(40));
  send(&knob, QEvent::MouseButtonRelease, onCircle(40));
  EXPECT_EQ(knob.value(), 0);

  QWheelEvent wheel(QPointF(36, 36), knob.mapToGlobal(QPointF(36, 36)), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&knob, &wheel);
  EXPECT_NEAR(knob.value(), 1.0, 1e-9);  // two notches of a 48th of 24 dB
}

// The balance knob (steps of 0.03) after a double-click reset: a plain click sets no value, so
// the knob shows no turn again, neither animated nor at once.
TEST(KxRotaryKnob, AClickAfterAResetDoesNotPlayTheResetAgain) {
  const bool instant = ui::Anim::isInstant();
  ui::Anim::setInstant(false);
  KxRotaryKnob knob;
  knob.resize(72, 72);
  QResizeEvent resize(knob.size(), QSize());
  QApplication::sendEvent(&knob, &resize);
  knob.model().setRange(-1, 1);
  knob.model().defaultValue = 0;
  knob.model().setMinimumMemory(0.03);
  knob.setValue(0.5);
  send(&knob, QEvent::MouseButtonPress, onCircle(69));
  send(&knob, QEvent::MouseButtonRelease, onCircle(69));
  send(&knob, QEvent::MouseButtonDblClick, onCircle(69));
  send(&knob, QEvent::MouseButtonRelease, onCircle(69));
  EXPECT_EQ(knob.value(), 0);
  EXPECT_GT(ui::Anim::runningCount(), 0) << "the reset turns the knob back";
  ui::Anim::finishAll();
  EXPECT_NEAR(knob.shownAngle(), 0, 1e-9);

  send(&knob, QEvent::MouseButtonPress, onCircle(0));
  send(&knob, QEvent::MouseButtonRelease, onCircle(0));
  EXPECT_EQ(knob.value(), 0);
  EXPECT_EQ(ui::Anim::runningCount(), 0) << "the reset's turn played again";
  EXPECT_NEAR(knob.shownAngle(), 0, 1e-9);
  ui::Anim::setInstant(instant);
}

// A press that gets no release (the knob hidden, disabled or its window left mid-drag) ends as a
// cancelled touch: the highlight goes, what was turned stays and is kept once, and a late release
// or move does nothing.
TEST(KxRotaryKnob, APressThatIsCancelledEndsTheTouch) {
  struct Case {
    const char* name;
    std::function<void(KxRotaryKnob&)> cancel;
  };
  const Case cases[] = {
      {"hidden", [](KxRotaryKnob& k) { k.hide(); }},
      {"disabled", [](KxRotaryKnob& k) { k.setEnabled(false); }},
      {"window left", [](KxRotaryKnob& k) {
         QEvent change(QEvent::ActivationChange);
         QApplication::sendEvent(&k, &change);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KxRotaryKnob knob;
    knob.resize(72, 72);
    QResizeEvent resize(knob.size(), QSize());
    QApplication::sendEvent(&knob, &resize);
    knob.model().setRange(-12, 12);
    knob.setValue(0);
    knob.show();
    int changes = 0, ends = 0;
    QObject::connect(&knob, &KxRotaryKnob::valueChanged, [&] { ++changes; });
    QObject::connect(&knob, &KxRotaryKnob::touchEnded, [&] { ++ends; });
    send(&knob, QEvent::MouseButtonPress, onCircle(0));
    send(&knob, QEvent::MouseMove, onCircle(30));
    ASSERT_TRUE(knob.model().isHighlighted());
    const double turned = knob.value();
    c.cancel(knob);
    EXPECT_FALSE(knob.model().isHighlighted());
    EXPECT_EQ(ends, 1);
    knob.setEnabled(true);
    knob.show();
    const int changesBefore = changes;
    send(&knob, QEvent::MouseMove, onCircle(60));
    send(&knob, QEvent::MouseButtonRelease, onCircle(60));
    EXPECT_EQ(knob.value(), turned);
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(ends, 1);
  }
}

// A band slider stands on the gauge image of its place in the row (the row's ends have their
// own, an unknown place none) and its thumb is the ball image, where the slider's value puts it.
TEST(GainSliderView, TheGaugeOfItsPlaceAndTheBallThumb) {
  struct Case {
    int64_t state;
    const char* image;  // nullptr: no gauge
  } cases[] = {{0, "equ_gage_left"}, {1, "equ_gage"}, {2, "equ_gage_right"}, {3, nullptr}};
  for (const Case& c : cases) {
    GainSliderView view;
    view.resize(GainSliderView::kNarrowWidth, 240);
    view.setState(c.state);
    view.setValue(12);  // the ball at the top, clear of the gauge's lower half
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(GainSliderView::gaugeImageName(c.state), c.image ? QString::fromLatin1(c.image) : QString());
    QImage painted(view.size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::white);
    view.render(&painted, {}, {}, QWidget::DrawChildren);
    const QRect gauge = view.gaugeRect();
    ASSERT_GT(gauge.height(), 100);
    QImage expected = painted;
    expected.fill(Qt::white);
    if (c.image)
      QPainter(&expected).drawPixmap(gauge, ui::ImageStore::named(QString::fromLatin1(c.image), gauge.size(), 1.0));
    const QRect lower(gauge.left(), gauge.center().y() + 20, gauge.width(), gauge.bottom() - gauge.center().y() - 20);
    EXPECT_EQ(painted.copy(lower), expected.copy(lower)) << c.state;
    if (c.image) {
      EXPECT_NE(expected.copy(lower), [&] {
        QImage blank = expected.copy(lower);
        blank.fill(Qt::white);
        return blank;
      }()) << "the art is there: " << c.image;
    }
    // The ball's blue middle where the slider's handle is, at the top.
    const QRect ball = GainSliderView::ballRect(*view.slider()).translated(view.slider()->pos());
    EXPECT_EQ(painted.pixelColor(ball.center()), QColor(0, 131, 255)) << c.state;
    EXPECT_LT(ball.center().y(), gauge.center().y()) << c.state;
  }
}

// In the wide layout a band slider's value and title are the larger type, and the slider is wide
// enough for its widest value; the narrow layout keeps the narrow row.
TEST(GainSliderView, TheWideLayoutsLabelsAreTheLargerType) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    shell::setPad(wide);
    GainSliderView view;
    view.setValue(-12);
    view.show();
    QApplication::processEvents();
    const int pixels = ui::TypeScale::pixels(wide ? 17 : 12);
    EXPECT_EQ(view.valueLbl()->font().pixelSize(), pixels);
    EXPECT_EQ(view.titleLbl()->font().pixelSize(), pixels);
    if (wide)
      EXPECT_GE(view.valueLbl()->width(), QFontMetrics(view.valueLbl()->font()).horizontalAdvance(view.valueLbl()->text()));
    else
      EXPECT_EQ(view.width(), GainSliderView::kNarrowWidth);
  }
  shell::setPad(false);
}

TEST(SplineEditView, AClickNearTheCurveAddsAPointAndADragMovesOne) {
  SplineModel model;
  SplineEditView view(model);
  view.resize(300, 110);
  QResizeEvent resize(view.size(), QSize());
  QApplication::sendEvent(&view, &resize);
  ASSERT_EQ(model.corners().size(), 2u);
  int changed = 0;
  std::vector<int> dragging;
  QObject::connect(&view, &SplineEditView::pointsChanged, [&] { ++changed; });
  QObject::connect(&view, &SplineEditView::pointDragging, [&](int index) { dragging.push_back(index); });

  send(&view, QEvent::MouseButtonPress, {150, 50});
  send(&view, QEvent::MouseButtonRelease, {150, 50});
  ASSERT_EQ(model.corners().size(), 3u);
  EXPECT_EQ(changed, 1);

  // Drag the new point up by 30, from its centre at y 55.
  send(&view, QEvent::MouseButtonPress, {155, 55});
  send(&view, QEvent::MouseMove, {155, 40});
  ASSERT_TRUE(view.draggingIndex());
  // The point held is drawn as every point is, in the curve's colour.
  EXPECT_EQ(view.grab().toImage().pixelColor(155, 40), EqualizerGraphView::kLine);
  send(&view, QEvent::MouseMove, {155, 25});
  send(&view, QEvent::MouseButtonRelease, {155, 25});
  EXPECT_EQ(model.center(1).y, 25);
  EXPECT_EQ(dragging, (std::vector<int>{1, 1}));
  EXPECT_EQ(changed, 4);
  EXPECT_FALSE(view.draggingIndex());

  // A click far from the curve adds nothing.
  send(&view, QEvent::MouseButtonPress, {100, 100});
  send(&view, QEvent::MouseButtonRelease, {100, 100});
  EXPECT_EQ(model.corners().size(), 3u);
}
