// The equaliser's drawn controls: the curve over its grid (EqualizerGraphView), the spline
// editor's curve with its points (SplineEditView), the rotary knob (KxRotaryKnob) and the band
// slider (GainSliderView). Geometry, knob turning and spline rules are the models'; these paint
// at the device pixel ratio and turn mouse input into the models' gestures.
#pragma once

#include <QWidget>
#include <optional>

#include "settings/models/EqualizerCurveGeometry.h"
#include "settings/models/RotaryKnobModel.h"
#include "settings/models/SplineModel.h"

class QLabel;
class QSlider;

namespace settingsui {

// The graphic editor's curve: background, frame, grid (one column per band gap, the 0 dB line)
// and the smooth curve through the sliders' values; also the band row's scroll indicator, and a
// drag on it scrolls the row.
class EqualizerGraphView : public QWidget {
  Q_OBJECT
 public:
  static const QColor kBackground;
  static const QColor kGage;
  static const QColor kLine;
  // The curve's stroke, in pixels.
  static constexpr double kLineWidth = 1.0;
  static const QColor kIndicator;

  explicit EqualizerGraphView(QWidget* parent = nullptr);

  EqualizerCurveGeometry& geometry() { return geometry_; }
  void setMinFreq(double minHz, double maxHz);
  void setParams(std::vector<int64_t> freqs, std::vector<double> gains);
  void setGridNumber(int64_t gridNumber);
  int64_t gridNumber() const { return gridNumber_; }
  // The indicator's x and width, or none to hide it.
  void setScrollIndicator(std::optional<std::pair<double, double>> xAndWidth);

 signals:
  void handlePressed(double x);
  void handleMoved(double x);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  EqualizerCurveGeometry geometry_;
  int64_t gridNumber_ = 10;
  std::optional<std::pair<double, double>> indicator_;
};

// Strokes a curve path with the painter's pen.
void strokeCurve(QPainter& painter, const CurvePath& path);

class SplineEditView : public QWidget {
  Q_OBJECT
 public:
  // The spline's curve is stroked twice as wide as the graph view's.
  static constexpr double kLineWidth = 2.0;

  explicit SplineEditView(SplineModel& model, QWidget* parent = nullptr);
  SplineModel& model() { return model_; }
  std::optional<size_t> draggingIndex() const { return dragging_; }

 signals:
  // A point is dragged (settingDraggingWithPoint:withState:).
  void pointDragging(int index);
  // The points changed (settingDidChangeWithPointValues:).
  void pointsChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SplineModel& model_;
  std::optional<size_t> dragging_;
  bool backgroundDrag_ = false;
  bool moved_ = false;
  QPointF last_;
};

class KxRotaryKnob : public QWidget {
  Q_OBJECT
 public:
  explicit KxRotaryKnob(QWidget* parent = nullptr);
  RotaryKnobModel& model() { return model_; }
  double value() const { return model_.value(); }
  void setValue(double value, bool animated = false);
  // The rotation shown now, in degrees (it eases to the value's angle over 0.2 s).
  double shownAngle() const { return shown_; }
  QSize sizeHint() const override { return {72, 72}; }

 signals:
  // Sent while turning (value-changed) and at the end of every touch.
  void valueChanged();
  // The touch ended or was cancelled.
  void touchEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void showRotation();
  // A press that will get no release (the knob hidden or disabled, its window left).
  void cancelTouch();

  RotaryKnobModel model_;
  double shown_ = 0;
  uint64_t shownSerial_ = 0;
  bool tracking_ = false;
  int tapCount_ = 1;
};

class GainSliderView : public QWidget {
  Q_OBJECT
 public:
  explicit GainSliderView(QWidget* parent = nullptr);
  static GainSliderView* view(QWidget* parent = nullptr) { return new GainSliderView(parent); }

  double value() const;
  void setValue(double gainDb);
  QString title() const;
  void setTitle(const QString& title);
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  // The gauge behind the slider: 0 left end, 1 middle, 2 right end; any other, none.
  void setState(int64_t state) { state_ = state; update(); }
  int64_t state() const { return state_; }
  QSlider* slider() const { return slider_; }
  QLabel* valueLbl() const { return valueLbl_; }
  QLabel* titleLbl() const { return titleLbl_; }

  static constexpr int kBallSide = 22;
  static constexpr int kNarrowWidth = 33;
  // The gauge image of a state; empty for none.
  static QString gaugeImageName(int64_t state);
  // Where the gauge is drawn, in the view.
  QRect gaugeRect() const;
  // Where a band slider draws its thumb, in the slider.
  static QRect ballRect(const QSlider& slider);

 signals:
  void valueChanging(GainSliderView* view);
  void valueDidChange(GainSliderView* view);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void updateLabel();

  QSlider* slider_;
  QLabel* valueLbl_;
  QLabel* titleLbl_;
  int64_t tag_ = 0;
  int64_t state_ = 1;
};

}  // namespace settingsui
