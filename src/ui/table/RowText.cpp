/*
 * Draws a row's text on one line: whole if it fits, else scrolling or elided. draw() works out the
 * line's box and baseline and offers a cut text to drawCut(), which notes it for the list and
 * draws it only when the row's state calls for that; otherwise draw() paints the elided text. The
 * scroll position is computed from the row's seconds alone, so nothing is kept between paints.
 */
#include "ui/table/RowText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>

#include "ui/table/CellRenderer.h"

namespace ui::rowtext {

int offsetAt(double seconds, double width) {
  if (seconds <= 0 || width <= 0) return 0;
  // A text 99.5 px wide travels 100 + 60 = 160 px in 8 s, a cycle of 10 s with the rest; at 5 s it
  // has moved 60 px. After the full travel the second copy stands where the first began, so the
  // return to 0 does not show.
  const double travel = std::ceil(width) + kGap;
  const double cycle = kRestSeconds + travel / kPointsPerSecond;
  const double phase = std::fmod(seconds, cycle) - kRestSeconds;
  if (phase <= 0) return 0;
  return int(std::min(travel, std::floor(phase * kPointsPerSecond)));
}

bool drawCut(QPainter& painter, const CellState& state, const QRect& box, int baseline, const QString& whole) {
  const bool noted = state.notes && state.notes->wantsCuts;
  if (!noted && state.tickSeconds < 0) return false;
  const double width = QFontMetricsF(painter.font()).horizontalAdvance(whole);
  // Noted before the returns below, so a resting text is reported too, though the caller draws it.
  if (noted) state.notes->cuts.push_back({box, whole, width});
  const int offset = state.tickSeconds < 0 ? 0 : offsetAt(state.tickSeconds, width);
  if ((offset == 0 && !state.ticker) || box.width() <= 0 || box.height() <= 0) return false;
  if (state.ticker) {
    // As a ticker label: the text and its second copy cut by the box, nothing faded.
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    // Must equal the travel in offsetAt(), or the text would jump when the cycle starts over.
    const double second = std::ceil(width) + kGap;
    painter.drawText(QPointF(box.left() - offset, baseline), whole);
    if (offset > 0) painter.drawText(QPointF(box.left() + second - offset, baseline), whole);
    painter.restore();
    return true;
  }
  // Drawn into an image of the box so that the edges fade.
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Sized in device pixels, while the ratio set next keeps the drawing below in the box's own
  // units.
  QImage strip((box.size() * ratio), QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(ratio);
  strip.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the strip is drawn. It starts with default
    // settings, so the font and pen are copied over.
    QPainter text(&strip);
    text.setFont(painter.font());
    text.setPen(painter.pen());
    text.setOpacity(painter.opacity());
    const int y = baseline - box.top();
    const double second = std::ceil(width) + kGap;
    text.drawText(QPointF(-offset, y), whole);
    text.drawText(QPointF(second - offset, y), whole);
    // A narrower box has no room for two 12 px fades side by side, so its edges stay sharp.
    if (box.width() > 2 * kFadePx) {
      // Keeps what is drawn in proportion to the gradient's alpha; in a 120 px box the text is
      // opaque from 12 to 108 px.
      text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      QLinearGradient alpha(0, 0, box.width(), 0);
      const double edge = double(kFadePx) / box.width();
      alpha.setColorAt(0, QColor(0, 0, 0, 0));
      alpha.setColorAt(edge, Qt::black);
      alpha.setColorAt(1 - edge, Qt::black);
      alpha.setColorAt(1, QColor(0, 0, 0, 0));
      text.fillRect(QRect(QPoint(0, 0), box.size()), alpha);
    }
  }
  painter.drawImage(box.topLeft(), strip);
  return true;
}

void draw(QPainter& painter, const CellState& state, const QRect& box, int flags, const QString& text,
          Qt::TextElideMode elide) {
  const QFontMetrics metrics(painter.font());
  if (metrics.horizontalAdvance(text) <= box.width()) {
    painter.drawText(box, flags | Qt::TextSingleLine, text);
    return;
  }
  // The line's baseline where drawText(box, flags) puts it.
  int top = box.top();
  // For a 16 px line in a 30 px box at 0, bottom alignment gives top 14 and centring gives 7.
  if (flags & Qt::AlignBottom)
    top = box.bottom() + 1 - metrics.height();
  else if (flags & Qt::AlignVCenter)
    top = box.top() + (box.height() - metrics.height()) / 2;
  const QRect line(box.left(), top, box.width(), metrics.height());
  if (drawCut(painter, state, line, top + metrics.ascent(), text)) return;
  // A cut text starts at the left whatever the flags ask, as the scrolling one does; the vertical
  // flags stay.
  painter.drawText(box, (flags & ~(Qt::AlignRight | Qt::AlignHCenter)) | Qt::AlignLeft | Qt::TextSingleLine,
                   metrics.elidedText(text, elide, box.width()));
}

}  // namespace ui::rowtext
