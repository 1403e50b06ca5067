/*
 * Paints one folder row straight from its cell data, back to front: selection fill, separator,
 * folder glyph, arrow and then the name in the width that is left. Positions are derived from the
 * row rectangle, so the glyph grows with the row height while margins and arrow stay fixed.
 */
#include "screens/library/FolderCellRenderer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"

namespace screens {

namespace {

constexpr int kMargin = 10;
// The room the section index takes at a row's right edge, as the song rows leave it.
constexpr int kIndexTitlesWidth = 20;

// A folder drawn, not looked up: icon themes differ too much in what "folder" looks like.
void paintFolderGlyph(QPainter& painter, const QRectF& box) {
  const QColor fill(120, 170, 230);
  // The folder takes 78 percent of the box height and is centred: in a box 100 high it is 78 high
  // and starts 11 below the top. The body begins 15 percent down and covers the tab's lower half.
  const double w = box.width(), h = box.height() * 0.78;
  const double top = box.top() + (box.height() - h) / 2;
  QPainterPath tab;
  tab.addRoundedRect(QRectF(box.left(), top, w * 0.45, h * 0.3), 2, 2);
  QPainterPath body;
  body.addRoundedRect(QRectF(box.left(), top + h * 0.15, w, h * 0.85), 3, 3);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(tab, fill.darker(115));
  painter.fillPath(body, fill);
  painter.restore();
}

}  // namespace

void FolderCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                               const ui::CellState& state) const {
  const auto cell = data.value<FolderCellData>();
  const QPalette palette = QApplication::palette();
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  painter.fillRect(QRect(rect.left() + kMargin, rect.bottom(), rect.width() - kMargin, 1), ui::Appearance::separator());
  // The right edge moves in by 10 when the index is hidden and by 30 when it shows, so the arrow
  // does not lie under the index.
  const int right = rect.right() - (cell.indexTitlesHidden ? kMargin : kIndexTitlesWidth + kMargin);
  // Six pixels stay free above and below: a row 52 high gives a side of 40 and a glyph box 32
  // wide.
  const int side = rect.height() - 12;
  const int x = rect.left() + kMargin;
  paintFolderGlyph(painter, QRectF(x + side * 0.1, rect.top() + 6, side * 0.8, side));
  const QFont font = ui::TypeScale::font(painter.font(), 15);
  painter.setFont(font);
  painter.setPen(palette.color(QPalette::PlaceholderText));
  painter.drawText(QRect(right - 12, rect.top(), 12, rect.height()), Qt::AlignCenter, QStringLiteral("\u203A"));
  const int textLeft = x + side + kMargin;
  // The arrow takes 12 of the 19 pixels and 7 are a gap. In a very narrow row the width stops at 0
  // instead of going negative.
  const int textWidth = std::max(0, right - 19 - textLeft);
  painter.setPen(palette.color(QPalette::Text));
  ui::rowtext::draw(painter, state, QRect(textLeft, rect.top(), textWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    cell.name);
}

}  // namespace screens
