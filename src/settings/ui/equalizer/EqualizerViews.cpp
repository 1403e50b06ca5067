/*
 * Draws the equaliser's curve, spline editor, rotary knob and band slider, and turns mouse, wheel
 * and key input into value changes. The curve, spline and knob widgets leave the arithmetic to a
 * geometry or model object: they give it their size on resize, pass pointer positions or movements
 * to it where they edit a value, and paint from what it holds. The knob and the band slider signal
 * a change in progress apart from the end of a gesture. Values set from code through their
 * setValue emit nothing, so they are not mistaken for input.
 */
#include "settings/ui/equalizer/EqualizerViews.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "settings/models/EqualizerEditing.h"
#include "ui/kit/Anim.h"
#include "shell/FormFactor.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {

// The curve's own dark panel, grid and line: the line brighter than the accent so it stands
// out on that panel (4.3:1).
const QColor EqualizerGraphView::kBackground(28, 33, 45);
const QColor EqualizerGraphView::kGage(72, 82, 104);
const QColor EqualizerGraphView::kLine(65, 124, 254);
// The band row's scroll indicator on the curve's panel.
const QColor EqualizerGraphView::kIndicator(150, 160, 180);

// Uses the pen and render hints the caller has set. It leaves the painter without a brush, so a
// caller that fills shapes afterwards must set one again.
void strokeCurve(QPainter& painter, const CurvePath& path) {
  if (path.points.empty()) return;
  // An open curve: a brush would fill the area it closes.
  painter.setBrush(Qt::NoBrush);
  // The segments hold two control points and an end but no start: each begins where the one before
  // it ended, and the first begins here.
  QPainterPath p(QPointF(path.points[0].x, path.points[0].y));
  if (path.straight) {
    for (size_t i = 1; i < path.points.size(); ++i) p.lineTo(path.points[i].x, path.points[i].y);
  } else {
    for (const CurveSegment& s : path.segments)
      p.cubicTo(s.control1.x, s.control1.y, s.control2.x, s.control2.y, s.end.x, s.end.y);
  }
  painter.drawPath(p);
}

// ---- EqualizerGraphView ----------------------------------------------------------------------

EqualizerGraphView::EqualizerGraphView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("oGraphView"));
  setMinimumHeight(100);
}

void EqualizerGraphView::setMinFreq(double minHz, double maxHz) {
  geometry_.setMinFreq(minHz, maxHz);
  update();
}

void EqualizerGraphView::setParams(std::vector<int64_t> freqs, std::vector<double> gains) {
  // The geometry answers whether a repaint is needed, so setting parameters it reports as no
  // change costs no drawing.
  if (geometry_.setParams(std::move(freqs), std::move(gains))) update();
}

void EqualizerGraphView::setGridNumber(int64_t gridNumber) {
  gridNumber_ = gridNumber;
  update();
}

void EqualizerGraphView::setScrollIndicator(std::optional<std::pair<double, double>> xAndWidth) {
  indicator_ = xAndWidth;
  update();
}

// The curve is laid out for a given size, so the geometry must learn of it before the paint that
// follows a resize.
void EqualizerGraphView::resizeEvent(QResizeEvent*) { geometry_.setSize(width(), height()); }

void EqualizerGraphView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF r = rect();
  painter.fillRect(r, kBackground);
  painter.setPen(QPen(kGage, 1));
  // A one-pixel pen straddles its path, so the half-pixel inset keeps the frame inside the widget:
  // at a width of 200 the right side runs along 199.5.
  painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  // A grid line at the far right edge would fall just outside and vanish. At a width of 200, x =
  // 200 is drawn at 199 instead.
  for (double x : EqualizerCurveGeometry::gridLineXs(r.width(), gridNumber_))
    painter.fillRect(QRectF(std::min(x, r.width() - 1), 0, 1, r.height()), kGage);
  painter.fillRect(QRectF(0, r.height() * 0.5, r.width(), 1), kGage);
  // Turned on after the frame and grid, which stay sharp one-pixel lines, and before the curve,
  // which needs smoothing.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kLine, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  strokeCurve(painter, geometry_.path());
  if (indicator_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kIndicator);
    // A bar 4 high that starts 12 above the bottom edge: in a view 100 high it covers 88 to 92. It
    // is drawn last, so it lies over the curve.
    painter.drawRoundedRect(QRectF(indicator_->first, r.height() - 12, indicator_->second, 4), 2, 2);
  }
}

void EqualizerGraphView::mousePressEvent(QMouseEvent* event) { emit handlePressed(event->position().x()); }

// Without mouse tracking, which is Qt's default, moves arrive only while a button is held, so this
// reports drags. Only x is passed on, in the view's own coordinates.
void EqualizerGraphView::mouseMoveEvent(QMouseEvent* event) { emit handleMoved(event->position().x()); }

// ---- SplineEditView --------------------------------------------------------------------------

SplineEditView::SplineEditView(SplineModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("splineView"));
  setMinimumHeight(120);
}

void SplineEditView::resizeEvent(QResizeEvent*) {
  model_.setSize(width(), height());
  update();
}

void SplineEditView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(EqualizerGraphView::kBackground);
  painter.drawRoundedRect(rect(), 5, 5);
  // The gauge behind the curve: octaves and the 0 dB line, drawn along the axis the curve uses.
  // A gauge image stretched over a window of any size would stand its lines off the curve's
  // frequencies.
  painter.setPen(QPen(EqualizerGraphView::kGage, 1));
  const EqualizerCurveGeometry& g = model_.geometry();
  // Rounded because antialiasing is on: a one-pixel line at x = 40.5 would be smeared over columns
  // 40 and 41.
  for (int64_t hz : {63, 125, 250, 500, 1000, 2000, 4000, 8000})
    painter.fillRect(QRectF(std::round(g.getXPosFromFreq(hz)), g.minY(), 1, g.maxY() - g.minY()), EqualizerGraphView::kGage);
  painter.fillRect(QRectF(0, std::round(g.yOfGain(0)), width(), 1), EqualizerGraphView::kGage);
  painter.setPen(QPen(EqualizerGraphView::kLine, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  strokeCurve(painter, model_.curve().path());
  painter.setPen(Qt::NoPen);
  for (size_t i = 0; i < model_.corners().size(); ++i) {
    // The corner is the top left of the point's square, not its centre, which is why the ellipse
    // below starts at it without an offset.
    const CurvePoint c = model_.corners()[i];
    painter.setBrush(EqualizerGraphView::kLine);
    painter.drawEllipse(QRectF(c.x, c.y, SplineModel::kPointSize, SplineModel::kPointSize));
  }
}

// Decides here what the whole gesture will move: the point under the pointer, or the background
// when there is none. Clearing moved_ lets the release tell a tap from a drag.
void SplineEditView::mousePressEvent(QMouseEvent* event) {
  last_ = event->position();
  moved_ = false;
  if (auto index = model_.pointAt({last_.x(), last_.y()})) {
    dragging_ = *index;
    backgroundDrag_ = false;
  } else {
    dragging_.reset();
    backgroundDrag_ = true;
  }
  update();
}

void SplineEditView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  // Measured from the last event, not from the press: a press at y = 50 followed by moves to 53
  // and 51 passes on 3 and then -2.
  const QPointF d = p - last_;
  last_ = p;
  // An event without movement must not set moved_, or a plain tap would end as a drag.
  if (d.isNull()) return;
  moved_ = true;
  if (dragging_) {
    // The model returns the index to go on with, which need not be the one passed in, so it is
    // stored for the next move and the signal.
    dragging_ = model_.panPoint(*dragging_, d.x(), d.y());
    emit pointDragging(int(*dragging_));
  } else if (backgroundDrag_) {
    // Only the vertical part counts; dragging the background sideways moves nothing.
    model_.panBackground(d.y());
  } else {
    return;
  }
  update();
  emit pointsChanged();
}

void SplineEditView::mouseReleaseEvent(QMouseEvent* event) {
  // A tap counts only on the background, and only when the model accepts it. Pressing a point and
  // letting go without moving emits nothing, while a finished drag reports once more.
  if (!moved_ && backgroundDrag_) {
    const QPointF p = event->position();
    if (model_.tap({p.x(), p.y()})) emit pointsChanged();
  } else if (moved_) {
    emit pointsChanged();
  }
  dragging_.reset();
  backgroundDrag_ = false;
  update();
}

// ---- KxRotaryKnob ----------------------------------------------------------------------------

KxRotaryKnob::KxRotaryKnob(QWidget* parent) : QWidget(parent) {
  setMinimumSize(56, 56);
  shown_ = model_.angleForValue(model_.value());
  // The starting angle is set directly above, so its serial counts as shown and showRotation waits
  // for a newer one.
  shownSerial_ = model_.rotationSerial();
}

// Emits no signal, unlike the mouse and wheel handlers, so a value set from code does not come
// back as a user's change.
void KxRotaryKnob::setValue(double value, bool animated) {
  model_.setValue(value, animated);
  showRotation();
}

// Brings the drawn angle to the model's last rotation. The model numbers its rotations, and the
// number last shown is kept so that the same one is not played twice.
void KxRotaryKnob::showRotation() {
  // A touch that set no value (a click after a reset) shows nothing again.
  if (model_.rotationSerial() == shownSerial_) return;
  shownSerial_ = model_.rotationSerial();
  const KnobRotation r = model_.lastRotation();
  if (!r.animated) {
    // A turn still running would go on writing shown_ and pull the mark away from the angle set
    // here.
    ui::Anim::stopAll(this);
    shown_ = r.toDegrees;
    update();
    return;
  }
  // Ease in to the middle angle, then out to the end.
  const double mid = (r.fromDegrees + r.toDegrees) / 2;
  const int half = int(RotaryKnobModel::kAnimationSeconds * 1000 / 2);
  ui::Anim::stopAll(this);
  ui::Anim::run(
      this, half, r.fromDegrees, mid, [this](const QVariant& v) { shown_ = v.toDouble(), update(); },
      [this, mid, to = r.toDegrees](bool finished) {
        // If the first half was cut short, starting the second would turn the knob towards an
        // angle that no longer applies.
        if (!finished) return;
        ui::Anim::run(
            this, half, mid, to, [this](const QVariant& v) { shown_ = v.toDouble(), update(); },
            [this, to](bool) { shown_ = to, update(); }, QEasingCurve::OutQuad);
      },
      QEasingCurve::InQuad);
  if (ui::Anim::isInstant()) shown_ = r.toDegrees;
}

void KxRotaryKnob::resizeEvent(QResizeEvent*) { model_.setBoundsSize(width(), height()); }

void KxRotaryKnob::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The sizes follow from the shorter side. In a widget of 60 by 60 the side is 56, the arc's
  // square 52 and the knob 40 across, with its mark from 15 to 6 above the centre.
  const double side = std::min(width(), height()) - 4;
  const QPointF c(width() / 2.0, height() / 2.0);
  // The arc of the range.
  QPen arc(ui::Appearance::inactiveFill(), 3, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(arc);
  const QRectF arcRect(c.x() - side / 2 + 2, c.y() - side / 2 + 2, side - 4, side - 4);
  const double maxAngle = model_.maxAngle;
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so 90 is the top.
  // With a maxAngle of 135 the arc starts at -45 and spans 270, leaving a gap at the bottom.
  painter.drawArc(arcRect, int((90 - maxAngle) * 16), int(2 * maxAngle * 16));
  painter.setPen(QPen(ui::Appearance::accent(), 3, Qt::SolidLine, Qt::RoundCap));
  // The span is negative because shown_ grows clockwise: at 45 degrees it is -720, and the
  // coloured arc runs from the top to the mark.
  painter.drawArc(arcRect, 90 * 16, int(-shown_ * 16));
  // The knob and its mark, rotated.
  const double knob = side - 16;
  painter.setPen(QPen(ui::Appearance::inactiveFill(), 1));
  painter.setBrush(model_.isHighlighted() ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
  painter.drawEllipse(c, knob / 2, knob / 2);
  // With the origin moved to the centre and the axes turned, the mark can be drawn as if the knob
  // pointed straight up.
  painter.translate(c);
  painter.rotate(shown_);
  painter.setPen(QPen(ui::Appearance::text(), 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(0, -knob / 2 + 5), QPointF(0, -knob / 2 + 14));
}

void KxRotaryKnob::mousePressEvent(QMouseEvent* event) {
  // The model may refuse a press, and the moves and the release are then ignored. The repaint
  // shows its highlight.
  tracking_ = model_.beginTracking({event->position().x(), event->position().y()});
  update();
}

void KxRotaryKnob::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends this event in place of the second press, so the press is handled from here. The count
  // goes to the model with the moves and the release, and returns to 1 when the gesture ends.
  tapCount_ = 2;
  mousePressEvent(event);
}

void KxRotaryKnob::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_) return;
  if (model_.continueTracking({event->position().x(), event->position().y()}, tapCount_)) {
    showRotation();
    emit valueChanged();
  }
}

void KxRotaryKnob::mouseReleaseEvent(QMouseEvent* event) {
  if (!tracking_) return;
  tracking_ = false;
  // The model needs the tap count, so it is reset only afterwards. Listeners get the final value
  // first and then the end of the gesture, even when nothing moved.
  model_.endTracking({event->position().x(), event->position().y()}, tapCount_);
  tapCount_ = 1;
  showRotation();
  emit valueChanged();
  emit touchEnded();
}

void KxRotaryKnob::wheelEvent(QWheelEvent* event) {
  // The wheel is the desktop's counterpart of a short drag: each notch moves one step (or a 48th
  // of the range without steps), and the turn ends as a drag ends.
  const double step = model_.minimumMemory() > 0 ? model_.minimumMemory()
                                                 : (model_.maximumValue() - model_.minimumValue()) / 48;
  // Qt reports 120 for one notch of a usual wheel. The division drops fractions: 240 gives 2, -120
  // gives -1, and 60 gives 0 and is ignored.
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0) return;
  // Without steps, a range from -12 to 12 moves by 24 / 48 = 0.5 a notch, so two notches add 1.
  model_.setValue(model_.value() + notches * step, false);
  showRotation();
  emit valueChanged();
  emit touchEnded();
}

void KxRotaryKnob::cancelTouch() {
  if (!tracking_) return;
  // Cleared first thing, so a release that still arrives is ignored and touchEnded is not sent
  // twice for one gesture.
  tracking_ = false;
  tapCount_ = 1;
  model_.cancelTracking();
  update();
  // What the drag set so far stays, and is kept as a finished gesture is.
  emit touchEnded();
}

void KxRotaryKnob::hideEvent(QHideEvent* event) {
  // A knob hidden in the middle of a drag may never get the release, so the gesture is ended here.
  cancelTouch();
  QWidget::hideEvent(event);
}

void KxRotaryKnob::changeEvent(QEvent* event) {
  // Being disabled or losing the active window can also cut a drag off from its release. Being
  // enabled or activated again leaves a gesture alone.
  if ((event->type() == QEvent::EnabledChange && !isEnabled()) ||
      (event->type() == QEvent::ActivationChange && !isActiveWindow()))
    cancelTouch();
  QWidget::changeEvent(event);
}

// ---- GainSliderView --------------------------------------------------------------------------

namespace {

// The band slider's own look: no track (the gauge behind it shows the scale), the thumb the
// "equ_ball" image at the handle's place.
class BallSlider final : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  // Replaces only the drawing; dragging, keys and range are still QSlider's, so the ball has to
  // follow the handle's real place.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect ball = GainSliderView::ballRect(*this);
    painter.drawPixmap(ball, ui::ImageStore::named(QStringLiteral("equ_ball"), ball.size(), devicePixelRatioF()));
  }
};

}  // namespace

// Asks the style where the handle is, from an option filled by hand because QSlider's own
// initStyleOption is protected.
QRect GainSliderView::ballRect(const QSlider& slider) {
  QStyleOptionSlider option;
  option.initFrom(&slider);
  option.orientation = slider.orientation();
  option.minimum = slider.minimum();
  option.maximum = slider.maximum();
  option.sliderPosition = slider.sliderPosition();
  option.sliderValue = slider.value();
  // A vertical slider has its maximum at the top unless inverted, which the style knows as upside
  // down. Without this the ball would move against the handle.
  option.upsideDown = slider.orientation() == Qt::Vertical ? !slider.invertedAppearance() : slider.invertedAppearance();
  const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
  // The added 1 makes up for QRect rounding its centre down: with a side of 20 and a handle centre
  // of 30 the ball covers 21 to 40, whose centre is again 30.
  return QRect(handle.center().x() - kBallSide / 2 + 1, handle.center().y() - kBallSide / 2 + 1, kBallSide, kBallSide);
}

// A state outside 0 to 2 gives an empty name, and paintEvent then draws no gauge.
QString GainSliderView::gaugeImageName(int64_t state) {
  switch (state) {
    case 0: return QStringLiteral("equ_gage_left");
    case 1: return QStringLiteral("equ_gage");
    case 2: return QStringLiteral("equ_gage_right");
    default: return {};
  }
}

QRect GainSliderView::gaugeRect() const {
  // Behind the slider, over the view's whole width, its marks at the ball's travel.
  const QRect s = slider_->geometry();
  return QRect(0, s.top(), width(), s.height());
}

void GainSliderView::paintEvent(QPaintEvent*) {
  const QString name = gaugeImageName(state_);
  if (name.isEmpty()) return;
  QPainter painter(this);
  const QRect gauge = gaugeRect();
  painter.drawPixmap(gauge, ui::ImageStore::named(name, gauge.size(), devicePixelRatioF()));
}

void GainSliderView::showEvent(QShowEvent* event) {
  // The wide layout's labels are the larger type, and its sliders as wide as their widest value.
  const bool wide = shell::isPad();
  const QFont labels = ui::TypeScale::font(font(), wide ? 17 : 12);
  valueLbl_->setFont(labels);
  titleLbl_->setFont(labels);
  // The text measured is a longest one for a range of 12 dB either way with one decimal, so the
  // slider keeps its width as the value changes.
  setFixedWidth(wide ? std::max(kNarrowWidth, QFontMetrics(labels).horizontalAdvance(QStringLiteral("+12.0")) + 4)
                     : kNarrowWidth);
  QWidget::showEvent(event);
}

GainSliderView::GainSliderView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GainSliderView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  valueLbl_ = new QLabel(this);
  valueLbl_->setObjectName(QStringLiteral("valueLbl"));
  valueLbl_->setAlignment(Qt::AlignCenter);
  slider_ = new BallSlider(Qt::Vertical, this);
  slider_->setFixedWidth(kBallSide + 4);
  slider_->setObjectName(QStringLiteral("slider"));
  // Tenths of a decibel over the range a band takes.
  slider_->setRange(-120, 120);
  slider_->setMinimumHeight(120);
  titleLbl_ = new QLabel(this);
  titleLbl_->setObjectName(QStringLiteral("titleLbl"));
  titleLbl_->setAlignment(Qt::AlignCenter);
  layout->addWidget(valueLbl_);
  layout->addWidget(slider_, 1, Qt::AlignHCenter);
  layout->addWidget(titleLbl_);
  const QFont small = ui::TypeScale::font(font(), 12);
  valueLbl_->setFont(small);
  titleLbl_->setFont(small);
  setFixedWidth(kNarrowWidth);
  // The label follows any change, but valueChanging is sent only while the handle is held; the
  // release then sends valueDidChange.
  connect(slider_, &QSlider::valueChanged, this, [this] {
    updateLabel();
    if (slider_->isSliderDown()) emit valueChanging(this);
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    updateLabel();
    emit valueDidChange(this);
  });
  // Keys and clicks on the track move it without a drag: each step is a whole gesture.
  connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
    // Qt emits this signal before the slider takes its new value, so the report is queued to run
    // once value() is up to date. A drag's own SliderMove is left to the release.
    if (action != QAbstractSlider::SliderMove)
      QMetaObject::invokeMethod(this, [this] { emit valueDidChange(this); }, Qt::QueuedConnection);
  });
  updateLabel();
}

double GainSliderView::value() const { return slider_->value() / 10.0; }

void GainSliderView::setValue(double gainDb) {
  // Blocking the signals keeps a value set from code from being reported. It also silences the
  // handler that updates the label, hence the call below.
  const QSignalBlocker block(slider_);
  // Rounds to the nearest tenth: -3.26 becomes -33, shown as -3.3. The slider limits it to its
  // range, so 15 becomes 120, or 12 dB.
  slider_->setValue(int(std::lround(gainDb * 10)));
  updateLabel();
}

QString GainSliderView::title() const { return titleLbl_->text(); }
void GainSliderView::setTitle(const QString& title) { titleLbl_->setText(title); }

// Reads the value back from the slider, so the label shows the rounded and limited number, not the
// one asked for.
void GainSliderView::updateLabel() { valueLbl_->setText(QString::fromStdString(signedValueText(value(), 1))); }

}  // namespace settingsui
