/*
 * Paints one device row: the icon at the left, the name in the space that remains and, if wanted,
 * a separator. The icon comes from the loader when the content names an item for it, otherwise
 * from the program's images, so the row is complete at each paint. Only the content passed in and
 * the cell state vary the result.
 */
#include "playback/ui/NetworkDeviceCellRenderer.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "playback/ui/NASImages.h"
#include "playback/ui/models/NetworkDeviceUpdate.h"
#include "screens/cells/MediaCellLoader.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"

namespace playbackui {

// The dialog sizes its table with the same constant; a different height here would make the two
// disagree.
int NetworkDeviceCellRenderer::height() const { return NetworkDeviceSections::kCellHeight; }

void NetworkDeviceCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                      const ui::CellState& state) const {
  const auto cell = data.value<NetworkDeviceCellContent>();
  constexpr int kMargin = 12;
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRect icon(rect.left() + kMargin, rect.center().y() - kNetworkDeviceIconPoints / 2, kNetworkDeviceIconPoints,
                   kNetworkDeviceIconPoints);
  QPixmap picture;
  // Rounded to whole device pixels: 32 points at a ratio of 1.25 ask for 40.
  if (cell.iconItem && loader_) picture = loader_->artwork(cell.iconItem, int(std::lround(icon.width() * ratio)));
  if (picture.isNull()) picture = nasImage(cell.image, icon.size(), ratio);
  painter.drawPixmap(icon, picture);
  const QFont font = ui::TypeScale::font(15);
  painter.setFont(font);
  painter.setPen(QApplication::palette().color(QPalette::Text));
  // In a row 300 wide the icon ends at x 43, so the text starts at 55 and is 232 wide, keeping a
  // margin at both ends.
  const QRect text(icon.right() + kMargin, rect.top(), rect.right() - icon.right() - 2 * kMargin, rect.height());
  ui::rowtext::draw(painter, state, text, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(cell.title));
  if (!cell.separateHidden)
    painter.fillRect(QRect(rect.left() + kMargin, rect.bottom(), rect.width() - 2 * kMargin, 1), ui::Appearance::separator());
}

}  // namespace playbackui
