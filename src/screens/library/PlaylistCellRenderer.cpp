/*
 * Paints the two kinds of playlist rows from the QVariant each is handed. A playlist row places
 * its artwork from the left and its mark from the right, and the texts get the width left between
 * them. The create row draws its plus sign with lines instead of an image. Both share
 * paintBackground and wrap their work in save and restore, so pens, fonts and opacity do not leak
 * into the next row.
 */
#include "screens/library/PlaylistCellRenderer.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"

namespace screens {

namespace {

constexpr int kMargin = 10;
constexpr int kArtworkSide = 48;

// Falls back to 1.0 when the painter has no device to ask.
double ratioOf(const QPainter& painter) { return painter.device() ? painter.device()->devicePixelRatioF() : 1.0; }

// The separator is inset on the left only: in a row 320 wide starting at 0 it covers x 10 to 319.
// A row that is not selectable gets no selection fill even when the table marks it selected.
void paintBackground(QPainter& painter, const QRect& rect, const ui::CellState& state, bool selectable) {
  if (state.selected && selectable)
    painter.fillRect(rect, ui::Appearance::selectedRowFill());
  painter.fillRect(QRect(rect.left() + kMargin, rect.bottom(), rect.width() - kMargin, 1), ui::Appearance::separator());
}

}  // namespace

void PlaylistCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                 const ui::CellState& state) const {
  const auto cell = data.value<PlaylistCellData>();
  painter.save();
  paintBackground(painter, rect, state, cell.enabled);
  const QRect art(rect.left() + kMargin, rect.center().y() - kArtworkSide / 2, kArtworkSide, kArtworkSide);
  // The loader is asked for a side in whole device pixels, so the size is scaled by the device
  // ratio and rounded.
  const int side = int(std::lround(mediacell::kArtworkPoints * ratioOf(painter)));
  // Without a loader, an item or a loaded picture the pixmap is null, and the placeholder takes
  // its place.
  QPixmap pixmap = loader_ && cell.item ? loader_->artwork(cell.item, side) : QPixmap();
  if (pixmap.isNull())
    pixmap = ui::ImageStore::named(QStringLiteral("noimage_s"), art.size(), ratioOf(painter));
  painter.drawPixmap(art, pixmap);

  const int right = rect.right() - kMargin;
  const QRect mark(right - mediacell::kCheckSide, rect.center().y() - mediacell::kCheckSide / 2, mediacell::kCheckSide,
                   mediacell::kCheckSide);
  // Dimmed when it cannot be chosen: title, info and check mark alike. The dimmed text is the
  // palette's greyed text: the light grey of the designs (209, 209, 214) reads at 1.5:1 on the
  // white row, so the playlist's name could not be read.
  const QColor text = QApplication::palette().color(cell.enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
  if (cell.checkBox) {
    painter.setOpacity(cell.enabled ? 1.0 : 0.3);
    mediacell::paintCheckMark(painter, mark, cell.checkOn, state);
    // The opacity must be back at 1.0 before the texts are drawn: a disabled row's text is already
    // greyed by its colour and would otherwise fade twice.
    painter.setOpacity(1.0);
  } else {
    painter.setPen(ui::Appearance::sectionText());
    painter.drawText(mark, Qt::AlignCenter, QStringLiteral("\u203a"));
  }
  const int left = art.right() + kMargin;
  // The texts end one margin before the mark. In a row starting at x 0 the artwork covers 10 to
  // 57, so they begin at 67.
  const int width = mark.left() - kMargin - left;
  const QFont title = ui::TypeScale::font(painter.font(), 17, true);
  painter.setFont(title);
  painter.setPen(text);
  const QFontMetrics titleMetrics(title);
  ui::rowtext::draw(painter, state, QRect(left, rect.top() + 10, width, titleMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, cell.title);
  const QFont info = ui::TypeScale::font(title, 10);
  painter.setFont(info);
  const QFontMetrics infoMetrics(info);
  // The title hangs from the top edge and the info line is measured up from the bottom, so a
  // larger font in either moves them closer together.
  ui::rowtext::draw(painter, state, QRect(left, rect.bottom() - 10 - infoMetrics.height(), width, infoMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, cell.info);
  painter.restore();
}

void CreatePlaylistCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                       const ui::CellState& state) const {
  painter.save();
  paintBackground(painter, rect, state, true);
  // In a row 56 high starting at 0 the centre is y 27, so the 36-point box covers y 9 to 44.
  const QRect plus(rect.left() + kMargin, rect.center().y() - 18, 36, 36);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ui::Appearance::accent(), 2));
  // Shrunk by one on each side so that the pen, 2 wide, stays inside the box.
  painter.drawRoundedRect(plus.adjusted(1, 1, -1, -1), 4, 4);
  painter.drawLine(plus.center().x(), plus.top() + 9, plus.center().x(), plus.bottom() - 9);
  painter.drawLine(plus.left() + 9, plus.center().y(), plus.right() - 9, plus.center().y());
  const QFont font = ui::TypeScale::font(painter.font(), 15, true);
  painter.setFont(font);
  painter.setPen(ui::Appearance::accent());
  painter.drawText(QRect(plus.right() + kMargin, rect.top(), rect.width() - plus.width() - 3 * kMargin, rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, data.toString());
  painter.restore();
}

}  // namespace screens
