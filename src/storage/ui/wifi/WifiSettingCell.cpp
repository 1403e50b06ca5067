/*
 * Decides which parts a network row shows and paints them. The row's values travel as a
 * QVariantMap: toMap writes the keys and paint reads the same ones back, so a key renamed on one
 * side alone would silently read as empty, zero or false. paint first turns the type and the two
 * states into part flags, then draws the parts those flags allow, working inward from both ends so
 * that the title gets the room left over.
 */
#include "storage/ui/wifi/WifiSettingCell.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "ui/kit/Appearance.h"
#include "ui/kit/TextBreaks.h"
#include "ui/stores/ImageStore.h"

namespace storageui {
namespace {

QColor titleColor() { return QApplication::palette().color(QPalette::Text); }

void paintLock(QPainter& painter, const QRectF& box) {
  painter.save();
  painter.setPen(QPen(titleColor(), 1.6));
  painter.setBrush(Qt::NoBrush);
  const QRectF shackle(box.left() + box.width() * 0.2, box.top(), box.width() * 0.6, box.height() * 0.7);
  // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so this is
  // the upper half of the ellipse; the two lines carry its ends down to the body.
  painter.drawArc(shackle, 0, 180 * 16);
  painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), box.top() + box.height() * 0.45));
  painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), box.top() + box.height() * 0.45));
  painter.setPen(Qt::NoPen);
  painter.setBrush(titleColor());
  painter.drawRoundedRect(QRectF(box.left(), box.top() + box.height() * 0.45, box.width(), box.height() * 0.55), 2, 2);
  painter.restore();
}

}  // namespace

// A flag the type has no place for is dropped: type 2 with both flags true gives title and check,
// but no lock. A map without "cellType" reads as 0 and so ends in the description.
WifiSettingCellParts wifiSettingCellParts(int64_t cellType, bool lockFlag, bool connectFlag) {
  WifiSettingCellParts parts;
  switch (cellType) {
    case 1:
      parts.title = true;
      parts.lock = lockFlag;
      parts.signal = true;
      parts.check = connectFlag;
      break;
    case 2:
      parts.title = true;
      parts.check = connectFlag;
      break;
    default:
      parts.description = true;
      break;
  }
  return parts;
}

QVariantMap WifiSettingCellData::toMap() const {
  QVariantMap map;
  map["cellType"] = qint64(cellType);
  map["title"] = title;
  map["description"] = description;
  map["lock"] = lock;
  map["connected"] = connected;
  map["signalImage"] = signalImage;
  return map;
}

void WifiSettingCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                    const ui::CellState& state) const {
  const QVariantMap map = data.toMap();
  const WifiSettingCellParts parts = wifiSettingCellParts(map.value("cellType").toLongLong(), map.value("lock").toBool(),
                                                          map.value("connected").toBool());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A description row keeps the plain background even when it is selected.
  painter.fillRect(rect, state.selected && !parts.description ? ui::Appearance::selectedRowFill()
                                                             : QApplication::palette().color(QPalette::Base));
  const QRectF inner = QRectF(rect).adjusted(15, 0, -15, 0);
  if (parts.description) {
    painter.setPen(ui::Appearance::secondaryText());
    painter.drawText(inner.adjusted(0, 6, 0, -6), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     ui::textbreaks::forLayout(map.value("description").toString(), painter.font(), inner.width()));
  }
  // The check stands left of the title; lock and signal at the right end.
  const double cy = rect.center().y() + 0.5;
  if (parts.check) {
    painter.setPen(QPen(ui::Appearance::accent(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = inner.left();
    painter.drawPolyline(QPolygonF({QPointF(x, cy), QPointF(x + 5, cy + 5), QPointF(x + 14, cy - 6)}));
  }
  // The free right edge, moved left by each part drawn. In a row 320 wide at x = 0 it starts at
  // 305; the signal fills 287 to 305 and moves it to 277, the lock fills 266 to 277 and moves it
  // to 256.
  double right = inner.right();
  if (parts.signal) {
    const QRect box(int(right) - 18, int(cy) - 8, 18, 16);
    painter.drawPixmap(box, ui::ImageStore::named(map.value("signalImage").toString(), box.size(),
                                                  painter.device()->devicePixelRatioF()));
    right -= 28;
  }
  if (parts.lock) {
    paintLock(painter, QRectF(right - 11, cy - 8, 11, 15));
    right -= 21;
  }
  if (parts.title) {
    painter.setPen(titleColor());
    // The 24 pixels for the check are kept even without one, so titles line up across rows.
    const QRectF titleRect(inner.left() + 24, rect.top(), right - inner.left() - 24, rect.height());
    const QFontMetrics fm(painter.font());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(map.value("title").toString(), Qt::ElideRight, int(titleRect.width())));
  }
  // QRect's bottom() is top + height - 1, so the line lies on the row's own last pixel row.
  painter.fillRect(QRectF(inner.left(), rect.bottom(), rect.right() - inner.left(), 1), ui::Appearance::separator());
  painter.restore();
}

}  // namespace storageui
