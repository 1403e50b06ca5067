/*
 * Paints text rows and section headers with the painter it is handed. Both renderers take colours
 * from the application's palette, ask the kit for a font based on the painter's own, and elide
 * each text to a box inset 12 px at the sides. Neither saves the painter, so the font and pen they
 * set stay on it for whatever is painted next.
 */
#include "ui/table/CellRenderer.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include "ui/kit/Appearance.h"

namespace ui {
namespace {

// A step of the kit's type scale in the painter's family (the application's).
QFont scaled(const QPainter& painter, Appearance::TextStyle style, bool bold = false) {
  return Appearance::font(painter.font(), style, bold);
}

}  // namespace

void TextCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                             const CellState& state) const {
  const QPalette palette = QApplication::palette();
  if (state.selected) painter.fillRect(rect, palette.color(QPalette::Highlight));
  QString title, subtitle;
  // The data is either a map or a value read as plain text; a map without a subtitle is painted
  // like plain text, as one vertically centred line.
  if (data.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = data.toMap();
    title = map.value(QStringLiteral("title")).toString();
    subtitle = map.value(QStringLiteral("subtitle")).toString();
  } else {
    title = data.toString();
  }
  const QColor text = palette.color(state.enabled ? QPalette::Active : QPalette::Disabled,
                                    state.selected ? QPalette::HighlightedText : QPalette::Text);
  const QRect inner = rect.adjusted(12, 2, -12, -2);
  painter.setPen(text);
  const QFont font = scaled(painter, Appearance::TextStyle::Body);
  // Set before measuring, since fontMetrics() answers for the painter's current font; in a rect
  // 200 px wide the title is elided to 176 px.
  painter.setFont(font);
  if (subtitle.isEmpty()) {
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, inner.width()));
  } else {
    const QRect top(inner.left(), inner.top(), inner.width(), inner.height() / 2);
    const QRect bottom(inner.left(), top.bottom(), inner.width(), inner.height() - top.height());
    painter.drawText(top, Qt::AlignBottom | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, inner.width()));
    painter.setFont(scaled(painter, Appearance::TextStyle::Caption));
    painter.setPen(palette.color(QPalette::Disabled, QPalette::Text));
    painter.drawText(bottom, Qt::AlignTop | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(subtitle, Qt::ElideRight, inner.width()));
    painter.setFont(font);
  }
  painter.setPen(palette.color(QPalette::Mid));
  // bottom() is the last pixel row inside the rect (y 43 for a 44 px row at 0), so the line stays
  // within its own row.
  painter.drawLine(rect.left() + 12, rect.bottom(), rect.right(), rect.bottom());
}

void HeaderRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                           const CellState&) const {
  const QPalette palette = QApplication::palette();
  painter.fillRect(rect, palette.color(QPalette::AlternateBase));
  painter.setFont(scaled(painter, Appearance::TextStyle::Body, true));
  painter.setPen(palette.color(QPalette::Text));
  const QRect inner = rect.adjusted(12, 0, -12, 0);
  painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(data.toString(), Qt::ElideRight, inner.width()));
}

}  // namespace ui
