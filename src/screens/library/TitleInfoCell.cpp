/*
 * Paints one list row: an optional icon, a bold title, an optional info line below it and a
 * separator. The free rectangle is narrowed step by step, first by the margins, then the section
 * index, then the icon, so the text is laid out in what remains.
 */
#include "screens/library/TitleInfoCell.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include "screens/cells/MediaCellRenderers.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"

namespace screens {

namespace {

constexpr int kTitleMargin = 12;

}  // namespace

void TitleInfoCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                  const ui::CellState& state) const {
  // A variant holding another type gives a default-constructed cell rather than an error.
  const auto cell = data.value<TitleInfoCellData>();
  const QPalette palette = QApplication::palette();
  // Filled first so that the icon, text and separator lie over it.
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  QRect inner = rect.adjusted(kTitleMargin, 4, -kTitleMargin, -4);
  // The section index lies over the row's right edge while it shows.
  if (!cell.indexTitlesHidden) inner.setRight(inner.right() - mediacell::kIndexTitlesWidth);
  if (!cell.iconName.isEmpty()) {
    const QRect icon(inner.left(), rect.top() + (rect.height() - kIconSide) / 2, kIconSide, kIconSide);
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(icon, ui::ImageStore::named(cell.iconName, icon.size(), ratio));
    // QRect::right() is the last pixel inside, hence the 1: an icon 30 wide at 12 ends at 41, and
    // the text starts at 54.
    inner.setLeft(icon.right() + 1 + kTitleMargin);
  }
  const QFont font = painter.font();
  const QFont titleFont = ui::TypeScale::font(font, 17, true);
  const QFont infoFont = ui::TypeScale::font(font, 14);
  const int titleHeight = QFontMetrics(titleFont).height();
  const int infoHeight = cell.info.isEmpty() ? 0 : QFontMetrics(infoFont).height() + 2;
  // Centres both lines as one block. With a row 60 high at 0, inner is 52 high from 4; a title of
  // 20 and info of 17 + 2 give 4 + 13 / 2 = 10, so the info starts at 32. Without info the title
  // starts at 20.
  const int top = inner.top() + (inner.height() - titleHeight - infoHeight) / 2;
  // A row that cannot be chosen is greyed; its info line takes the title's colour either way.
  const QColor textColour = state.enabled ? palette.color(QPalette::Text) : ui::ColorStore::named(QStringLiteral("grayOutTextColor"));
  painter.setFont(titleFont);
  painter.setPen(textColour);
  ui::rowtext::draw(painter, state, QRect(inner.left(), top, inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    cell.title);
  if (!cell.info.isEmpty()) {
    painter.setFont(infoFont);
    ui::rowtext::draw(painter, state, QRect(inner.left(), top + titleHeight + 2, inner.width(), infoHeight - 2),
                      Qt::AlignLeft | Qt::AlignVCenter, cell.info);
  }
  // The row's fonts are derived from the painter's, so the original goes back for whatever is
  // painted next.
  painter.setFont(font);
  painter.fillRect(QRect(rect.left() + kTitleMargin, rect.bottom(), rect.width() - kTitleMargin, 1), ui::Appearance::separator());
}

}  // namespace screens
