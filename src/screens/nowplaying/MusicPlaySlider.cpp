/*
 * Handles the mouse itself while keeping QSlider's value, range and signals. A press on or near
 * the thumb opens a drag with setSliderDown(true), moves go through setSliderPosition() and the
 * release closes it, so the owner gets the usual sliderPressed, sliderMoved and sliderReleased. A
 * press elsewhere is a tap and goes to the delegate. cancelled_ marks a drag ended before its
 * release and lasts until that release or the next left press.
 */
#include "screens/nowplaying/MusicPlaySlider.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"

MusicPlaySlider::MusicPlaySlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setObjectName(QStringLiteral("oPlayTimeSlider"));
  setMinimum(0);
  setMaximum(0);
  setFixedHeight(kThumbSide + 10);
  setTrackGradientColor(playedTrackColor(), playedTrackColor(), ui::ColorStore::named(QStringLiteral("PlayTimer_BG")));
}

void MusicPlaySlider::setValueSeconds(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  setValue(int(std::clamp(ms, double(minimum()), double(maximum()))));
}

void MusicPlaySlider::setMaximumSeconds(double seconds) {
  // An unknown or negative duration gives an empty range. The cap keeps the milliseconds within a
  // 32-bit int, which ends near 2.147e9.
  const double ms = std::isfinite(seconds) && seconds > 0 ? std::min(std::round(seconds * 1000.0), 2.0e9) : 0.0;
  setMaximum(int(ms));
}

void MusicPlaySlider::setTrackGradientColor(const QColor& start, const QColor& end, const QColor& maximumTrack) {
  start_ = start;
  end_ = end;
  maximumTrack_ = maximumTrack;
  update();
}

QRect MusicPlaySlider::thumbRect() const {
  // The thumb's left edge travels the width less the thumb: 214 wide leaves 200, so half the range
  // puts it at 100. mouseMoveEvent() uses the same span to keep the thumb level with the pointer.
  const int span = std::max(1, width() - kThumbSide);
  const double fraction = maximum() > minimum() ? double(value() - minimum()) / double(maximum() - minimum()) : 0.0;
  const int x = int(std::lround(fraction * span));
  return QRect(x, (height() - kThumbSide) / 2, kThumbSide, kThumbSide);
}

void MusicPlaySlider::tapGesture(int x) {
  if (isSliderDown() || width() <= 0) return;
  // Here x counts over the full width: 50 of 200 on a 240 s song is 60 s.
  const double seconds = double(x) / width() * (maximumSeconds() - minimum() / 1000.0) + minimum() / 1000.0;
  setValueSeconds(seconds);
  if (delegate_) delegate_->musicPlaySliderDidChangeValue(*this, valueSeconds());
}

void MusicPlaySlider::cancelTracking() {
  // With no drag open cancelled_ must stay clear, or the next release would be taken for a late
  // one.
  if (!isSliderDown()) return;
  cancelled_ = true;
  // Keeps sliderReleased from going out, which the owner would take for a real release.
  const QSignalBlocker blocker(this);
  setSliderDown(false);
}

void MusicPlaySlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  cancelled_ = false;
  touchBeganPoint_ = touchMovePoint_ = event->position().toPoint();
  event->accept();
  // The margin makes the 14-point thumb a 26-point target.
  if (!thumbRect().adjusted(-6, -6, 6, 6).contains(touchBeganPoint_)) {
    tapGesture(touchBeganPoint_.x());
    return;
  }
  // The drag is ours, not the style's: the thumb moves as far as the pointer does along the track
  // from where it was taken, so taking it and moving straight off the track leave it in place.
  grabValue_ = value();
  setSliderDown(true);
}

void MusicPlaySlider::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (cancelled_ || !isSliderDown()) return;
  touchMovePoint_ = event->position().toPoint();
  const int span = std::max(1, width() - kThumbSide);
  // Measured from the press and added to grabValue_, not to the present value, so movement is not
  // lost when the owner sets the thumb back during the drag. With a span of 200 and a range of
  // 240000, 50 pixels are 60000 ms.
  const double moved = double(touchMovePoint_.x() - touchBeganPoint_.x()) / span * (maximum() - minimum());
  setSliderPosition(int(std::clamp(grabValue_ + std::round(moved), double(minimum()), double(maximum()))));
}

void MusicPlaySlider::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (cancelled_) {
    cancelled_ = false;
    return;
  }
  if (isSliderDown()) setSliderDown(false);
}

void MusicPlaySlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int trackY = int(std::lround((height() - kTrackHeight) / 2.0));
  const QRect track(0, trackY, width(), kTrackHeight);
  QLinearGradient gradient(track.topLeft(), track.topRight());
  gradient.setColorAt(0, start_);
  gradient.setColorAt(1, end_);
  painter.fillRect(track, gradient);
  const QRect thumb = thumbRect();
  const int split = thumb.center().x();
  // The gradient spans the whole track and is covered from the thumb's middle on, so its colours
  // do not shift as the thumb moves. The thumb is drawn last, over the join.
  painter.fillRect(QRect(split, trackY, width() - split, kTrackHeight), maximumTrack_);
  // The thumb is the "playing_slider_ball" image, dimmed while the bar cannot seek.
  if (!isEnabled()) painter.setOpacity(0.4);
  painter.drawPixmap(thumb.topLeft(), ui::ImageStore::named(QStringLiteral("playing_slider_ball"), thumb.size(),
                                                            painter.device()->devicePixelRatioF()));
}

