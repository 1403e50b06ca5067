/*
 * Paints the two row kinds of the quick-function list from the values in a QVariantMap. Both paint
 * methods save the painter, lay down a shared background and separator, draw their texts over it
 * and restore the painter, so the font and pen of one row do not reach the next. The function row
 * places its action text first, because the name and place get only the width left between the
 * icon and that text.
 */
#include "extras/ui/quick/QuickListCells.h"

#include <QApplication>
#include <QPainter>

#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"

namespace quickui {
namespace {

// The fill goes first, so the separator stays visible on a selected row.
void paintQuickRowBase(QPainter& painter, const QRect& rect, const ui::CellState& state) {
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  painter.setPen(ui::Appearance::separator());
  painter.drawLine(rect.left() + 15, rect.bottom(), rect.right(), rect.bottom());
}

}  // namespace

void OvCreateQuickTableViewCell::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                       const ui::CellState& state) const {
  painter.save();
  paintQuickRowBase(painter, rect, state);
  painter.setFont(ui::TypeScale::font(15));
  painter.setPen(ui::Appearance::accent());
  const QRect inner = rect.adjusted(15, 0, -15, 0);
  ui::rowtext::draw(painter, state, inner, Qt::AlignVCenter | Qt::AlignLeft, data.toMap().value("title").toString());
  painter.restore();
}

void OvQuickListTableViewCell::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                     const ui::CellState& state) const {
  const QVariantMap map = data.toMap();
  painter.save();
  paintQuickRowBase(painter, rect, state);
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRect icon(rect.left() + 15, rect.center().y() - kIconSide / 2, kIconSide, kIconSide);
  painter.drawPixmap(icon, ui::ImageStore::named(map.value("icon").toString(), {kIconSide, kIconSide}, ratio));

  // The action on the right, the name and the place in the room left of it.
  painter.setFont(ui::TypeScale::font(13));
  const QString action = map.value("action").toString();
  // Measured after setFont, since fontMetrics() describes the painter's current font.
  const int actionWidth = painter.fontMetrics().horizontalAdvance(action);
  const QRect actionRect(rect.right() - 15 - actionWidth, rect.top(), actionWidth, rect.height());
  painter.setPen(ui::Appearance::secondaryText());
  painter.drawText(actionRect, Qt::AlignVCenter | Qt::AlignRight, action);

  const int left = icon.right() + 12;
  // For a rect at x 0, 320 wide, with a 40-wide action: icon.right() is 46, so left is 58; the
  // action starts at 319 - 15 - 40 = 264, and the texts get 264 - 12 - 58 = 194.
  const QRect texts(left, rect.top() + 8, actionRect.left() - 12 - left, rect.height() - 16);
  painter.setFont(ui::TypeScale::font(17, true));
  painter.setPen(state.enabled ? ui::Appearance::text() : ui::Appearance::secondaryText());
  // In a 64-high row the texts are 48 high: the name takes 48 * 3 / 5 = 28 and the place below it
  // 48 * 2 / 5 = 19, both rounded down.
  ui::rowtext::draw(painter, state, QRect(texts.left(), texts.top(), texts.width(), texts.height() * 3 / 5),
                    Qt::AlignLeft | Qt::AlignVCenter, map.value("name").toString());
  painter.setFont(ui::TypeScale::font(12));
  painter.setPen(ui::Appearance::secondaryText());
  ui::rowtext::draw(painter, state, QRect(texts.left(), texts.top() + texts.height() * 3 / 5, texts.width(), texts.height() * 2 / 5),
                    Qt::AlignLeft | Qt::AlignVCenter, map.value("path").toString(), Qt::ElideMiddle);
  painter.restore();
}

}  // namespace quickui
