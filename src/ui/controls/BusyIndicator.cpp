/*
 * Draws a ring of fading spokes and turns it by timer. Showing the widget starts the timer and
 * hiding it stops the timer. Each tick calls advance(), which moves step_ and asks for a repaint,
 * and paintEvent works out every spoke's opacity from its distance to step_.
 */
#include "ui/controls/BusyIndicator.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>

#include "ui/kit/Appearance.h"

namespace ui {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), color_(Appearance::accent()) {
  setObjectName(QStringLiteral("oIndicator"));
  setFixedSize(kSide, kSide);
  // A full turn a second.
  timer_.setInterval(1000 / kSpokes);
  connect(&timer_, &QTimer::timeout, this, &BusyIndicator::advance);
}

void BusyIndicator::advance() {
  step_ = (step_ + 1) % kSpokes;
  update();
}

void BusyIndicator::setColor(const QColor& color) {
  color_ = color;
  update();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  painter.translate(width() / 2.0, height() / 2.0);
  QColor colour = color_;
  QPen pen(colour, std::max(2.0, side / 12), Qt::SolidLine, Qt::RoundCap);
  for (int i = 0; i < kSpokes; ++i) {
    // The spokes behind the bright one fade, so the turn reads as motion.
    const int behind = (step_ - i + kSpokes) % kSpokes;
    // Opacity drops a tenth per spoke, but not below 0.15: 1.0 for the bright one, 0.5 at 5
    // behind, 0.15 from 9 on. Adding kSpokes above keeps the remainder from going negative: step 2
    // and spoke 5 give 9.
    colour.setAlphaF(std::max(0.15, 1.0 - behind / double(kSpokes - 2)));
    pen.setColor(colour);
    painter.setPen(pen);
    painter.save();
    painter.rotate(i * 360.0 / kSpokes);
    painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.42));
    painter.restore();
  }
}

void BusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace ui
