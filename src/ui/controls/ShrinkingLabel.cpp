#include "ui/controls/ShrinkingLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/stores/TypeScale.h"

ShrinkingLabel::ShrinkingLabel(const QString& text, const QFont& font, double minimumScale, QWidget* parent)
    : QLabel(text, parent), base_(font), minimumScale_(minimumScale) {
  setFont(font);
  setWordWrap(false);
}

QFont ShrinkingLabel::fittedFont() const {
  QFont font = base_;
  const bool pixels = base_.pointSizeF() <= 0;
  const double base = pixels ? double(base_.pixelSize()) : base_.pointSizeF();
  const double width = contentsRect().width();
  const double natural = QFontMetricsF(base_).horizontalAdvance(text());
  if (natural <= width || natural <= 0 || base <= 0) return font;
  // Never below the smallest share; pixel sizes are whole, so that share is rounded up.
  const double least = pixels ? std::ceil(base * minimumScale_) : base * minimumScale_;
  const auto apply = [&](double size) {
    if (pixels)
      font = ui::TypeScale::withPixels(base_, int(std::max(least, std::ceil(size))));
    else
      font = ui::TypeScale::scaled(base_, std::max(least, size) / base);
  };
  // Text width scales with the size: one step to the size that fits ...
  apply(base * width / natural);
  // ... then down while the rounding of glyph advances leaves it a little wide.
  const double step = pixels ? 1.0 : 0.25;
  for (double size = pixels ? font.pixelSize() : font.pointSizeF();
       QFontMetricsF(font).horizontalAdvance(text()) > width && size - step >= least; size -= step)
    apply(size - step);
  return font;
}

double ShrinkingLabel::shownPointSize() const {
  const QFont font = fittedFont();
  return font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
}

QSize ShrinkingLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ShrinkingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont font = fittedFont();
  painter.setFont(font);
  painter.setPen(palette().color(foregroundRole()));
  const QRect box = contentsRect();
  painter.drawText(box, int(alignment()) | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, box.width()));
}
