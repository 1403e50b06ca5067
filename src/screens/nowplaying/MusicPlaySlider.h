// The slider inside the seek bar: seconds (milliseconds inside), a 5-point track painted as a
// gradient up to the thumb and a plain colour after it, a click off the thumb that jumps there,
// and the points where a drag began and moved, which the seek bar uses to refine the drag.
#pragma once

#include <QColor>
#include <QPoint>
#include <QSlider>

class MusicPlaySlider;

class MusicPlaySliderDelegate {
 public:
  virtual ~MusicPlaySliderDelegate() = default;
  virtual void musicPlaySliderDidChangeValue(MusicPlaySlider& slider, double value) {}
};

// A slider over seconds (milliseconds inside) with a 5-point track painted as a gradient up to
// the thumb and a plain colour after it; a click off the thumb jumps there.
class MusicPlaySlider : public QSlider {
  Q_OBJECT
 public:
  static constexpr int kTrackHeight = 5;
  static constexpr int kThumbSide = 14;
  // The played part of the seek bar and of the renderer's volume: the designs' blue, flat. No
  // text lies on either track, so the palette's darker accent (kept for text on white) is not
  // needed here; as a mark the blue reads at 3.6:1 on white.
  static QColor playedTrackColor() { return QColor(0, 131, 255); }

  explicit MusicPlaySlider(QWidget* parent = nullptr);
  void setDelegate(MusicPlaySliderDelegate* delegate) { delegate_ = delegate; }

  double valueSeconds() const { return value() / 1000.0; }
  // Where the thumb stands: during a drag it leads the value, which follows only after the
  // slider has told of the move.
  double positionSeconds() const { return sliderPosition() / 1000.0; }
  void setValueSeconds(double seconds);
  double maximumSeconds() const { return maximum() / 1000.0; }
  void setMaximumSeconds(double seconds);
  void setTrackGradientColor(const QColor& start, const QColor& end, const QColor& maximumTrack);

  QPoint touchBeganPoint() const { return touchBeganPoint_; }
  QPoint touchMovePoint() const { return touchMovePoint_; }
  // A tap at x (the slider's own coordinates): ignored while the thumb is dragged.
  void tapGesture(int x);
  // Ends a drag without its release reaching anyone; the pointer is ignored until it is let go.
  void cancelTracking();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect thumbRect() const;

  MusicPlaySliderDelegate* delegate_ = nullptr;
  QPoint touchBeganPoint_, touchMovePoint_;
  QColor start_, end_, maximumTrack_;
  bool cancelled_ = false;
  int grabValue_ = 0;
};

