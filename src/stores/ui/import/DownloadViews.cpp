/*
 * Computes and paints the progress ring, and keeps the state of the download button that contains
 * it. setProgressStatus turns a status number into flags saying which part shows, and paint reads
 * those flags to draw the icon, the spinner or the ring. The percentage is passed on to the ring
 * separately from the status. Painting changes no state, so the spinner's step comes from the
 * caller.
 */
#include "stores/ui/import/DownloadViews.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/stores/ImageStore.h"

namespace storesui {

// The sizes follow from the width; the height only places the centre. For a 48 by 48 view with
// line width 3, the bars are 4 by 12 at x 18 and 26, and the radius is 24 - 1.5 - 6 = 16.5.
DownloadRingGeometry DownloadProgressView::geometry(double w, double h) const {
  DownloadRingGeometry g;
  g.centre = QPointF(w / 2, h / 2);
  // Two bars, each w/12 wide and w/4 high, w/6 apart at their left edges, around the middle.
  const double m = w / 2 - w / 8;
  g.pauseBars[0] = QRectF(m, m, w / 12, w / 4);
  g.pauseBars[1] = QRectF(m + w / 6, m, w / 12, w / 4);
  g.lineWidth = circuleLineWidth_;
  g.radius = w / 2 - circuleLineWidth_ / 2 - 2 * circuleLineWidth_;
  // Clamped first, so 25 gives 90 degrees and 130 gives a full 360.
  g.progressSweep = 360.0 * std::clamp(progressValue_, 0.0, 100.0) / 100.0;
  return g;
}

void DownloadProgressView::paint(QPainter& painter, const QRectF& rect, const QColor& background) const {
  const DownloadRingGeometry g = geometry(rect.width(), rect.height());
  painter.save();
  painter.translate(rect.topLeft());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, 0, rect.width(), rect.height()), background);
  if (isValidCancel_) {
    for (const QRectF& bar : g.pauseBars) painter.fillRect(bar, barColor());
  }
  // In a very small view the radius falls below zero: width 12 with line width 3 gives 6 - 1.5 - 6
  // = -1.5, and no ring is drawn.
  if (g.radius > 0) {
    const QRectF circle(g.centre.x() - g.radius, g.centre.y() - g.radius, 2 * g.radius, 2 * g.radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(trackColor(), g.lineWidth));
    painter.drawEllipse(circle);
    if (g.progressSweep > 0) {
      painter.setPen(QPen(progressColor(), g.lineWidth, Qt::SolidLine, Qt::FlatCap));
      // Qt counts angles anticlockwise from three o'clock in 1/16 degrees.
      painter.drawArc(circle, 90 * 16, -int(std::lround(g.progressSweep * 16)));
    }
  }
  painter.restore();
}

DownloadActionView::DownloadActionView() { setProgressStatus(0); }

void DownloadActionView::setProgressStatus(int64_t state) {
  switch (state) {
    case 0:
      hasDownloadIV_ = true;
      downloadIVShown_ = true;
      indicatorAnimating_ = false;
      progressShown_ = false;
      break;
    case 1:
      downloadIVShown_ = false;
      hasIndicatorView_ = true;
      // Counted only on the change from still to turning, so repeated waiting states leave the
      // count alone.
      if (!indicatorAnimating_) {
        indicatorAnimating_ = true;
        ++indicatorStarts_;
      }
      progressShown_ = false;
      break;
    case 2:
      downloadIVShown_ = false;
      indicatorAnimating_ = false;
      // The ring is set up once, the first time it is needed; later settings of its line width or
      // bars are kept.
      if (!hasProgressView_) {
        hasProgressView_ = true;
        progressView_.setIsValidCancel(true);
        progressView_.setCirculeLineWidth(3);
      }
      progressShown_ = true;
      break;
    case 3:
      downloadIVShown_ = false;
      indicatorAnimating_ = false;
      progressShown_ = false;
      break;
    // An unknown state returns before the assignment below, so both the parts and the stored
    // status stay as they were.
    default: return;
  }
  progressStatus_ = state;
}

void DownloadActionView::setProgressValue(int64_t percent) {
  progressValue_ = percent;
  progressView_.setProgressValue(double(percent));
}

void DownloadActionView::touchesEnded() {
  if (delegate_) delegate_->didTapDownloadAction();
}

void DownloadActionView::paint(QPainter& painter, const QRectF& rect, const QColor& background, int spinnerStep) const {
  if (isDownloadIVShown()) {
    const QSize side(int(rect.width()), int(rect.height()));
    painter.drawPixmap(rect.toRect(), ui::ImageStore::named(QStringLiteral("listicon_download_on"), side,
                                                            painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
  }
  if (indicatorAnimating_) {
    // The grey spinner: twelve spokes, the brightest turning a spoke a step.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    const double outer = std::min(rect.width(), rect.height()) / 2 - 6, inner = outer / 2;
    for (int i = 0; i < 12; ++i) {
      // Steps since a spoke was the brightest. At step 2 spoke 2 has age 0 and full opacity, spoke
      // 1 has age 1, and spoke 3 has age 11, about 0.15. Adding 12 keeps the remainder from going
      // negative.
      const int age = (spinnerStep - i + 12) % 12;
      QColor spoke(128, 128, 128);
      spoke.setAlphaF(1.0 - age / 13.0);
      painter.setPen(QPen(spoke, 2, Qt::SolidLine, Qt::RoundCap));
      // Spokes are 30 degrees apart, with spoke 0 at the top and the rest following clockwise.
      const double a = i * M_PI / 6;
      painter.drawLine(QPointF(inner * std::sin(a), -inner * std::cos(a)), QPointF(outer * std::sin(a), -outer * std::cos(a)));
    }
    painter.restore();
  }
  if (isProgressViewShown()) progressView_.paint(painter, rect, background);
}

}  // namespace storesui
