/*
 * Paints the three kinds of row from left to right. Each paint unpacks its content from the
 * QVariant, fills the background and draws the picture, whose right edge decides where the text
 * starts. Whatever stands at the right end (nothing, an arrow, a check box or the duration)
 * decides where the text stops. The renderers keep no state of a row, only a loader pointer they
 * don't own, so one renderer can paint row after row.
 */
#include "playback/ui/NASCellRenderers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "playback/ui/NASImages.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"

namespace playbackui {

namespace {

constexpr int kMargin = 10;

// Without a device to ask, one point counts as one pixel.
double ratioOf(const QPainter& painter) { return painter.device() ? painter.device()->devicePixelRatioF() : 1.0; }

void paintBackground(QPainter& painter, const QRect& rect, const ui::CellState& state) {
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  // QRect::bottom() is top + height - 1, so this line lies on the row's own last point. It is
  // drawn after the selection fill, which would otherwise cover it.
  painter.fillRect(QRect(rect.left() + kMargin, rect.bottom(), rect.width() - kMargin, 1), ui::Appearance::separator());
}

// The loaded picture of `item`, else the placeholder image; returns the box's right edge.
int paintPicture(QPainter& painter, const QRect& rect, mediacell::MediaCellLoader* loader,
                 const std::shared_ptr<BaseMediaItem>& item, const std::string& placeholder) {
  // In a 60-point row at 0,0 the centre is y 29, so the box covers y 7 to 50 and x 10 to 53.
  // Callers add the margin to the returned 53 and start their text at 63.
  const QRect box(rect.left() + kMargin, rect.center().y() - kNASIconPoints / 2, kNASIconPoints, kNASIconPoints);
  const double ratio = ratioOf(painter);
  QPixmap picture;
  // The loader is asked in device pixels: 44 points at a ratio of 1.5 make 66.
  if (item && loader) picture = loader->artwork(item, int(std::lround(kNASIconPoints * ratio)));
  // A null picture covers a row without an item, a missing loader and artwork that isn't there
  // yet. A later repaint asks the loader again.
  if (picture.isNull()) picture = nasImage(placeholder, box.size(), ratio);
  painter.drawPixmap(box, picture);
  return box.right();
}

void paintText(QPainter& painter, const ui::CellState& state, const QRect& box, const QFont& font, const QColor& color,
               const QString& text) {
  painter.setFont(font);
  painter.setPen(color);
  ui::rowtext::draw(painter, state, box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

int paintArrow(QPainter& painter, const QRect& rect) {
  const QColor color = QApplication::palette().color(QPalette::PlaceholderText);
  painter.setFont(ui::TypeScale::font(17));
  painter.setPen(color);
  // In a row 300 wide right() is 299, so the arrow starts at 277 and the text must end before the
  // returned 267.
  const QRect arrow(rect.right() - kMargin - 12, rect.top(), 12, rect.height());
  painter.drawText(arrow, Qt::AlignCenter, QStringLiteral("\u203A"));
  return arrow.left() - kMargin;
}

}  // namespace

void NASDeviceCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                  const ui::CellState& state) const {
  const auto cell = data.value<NASDeviceCellContent>();
  paintBackground(painter, rect, state);
  // A server's row is its icon and its name; only a folder's row has an arrow.
  const int left = paintPicture(painter, rect, loader_, cell.iconItem, cell.image) + kMargin;
  const int right = rect.right() - kMargin;
  paintText(painter, state, QRect(left, rect.top(), right - left, rect.height()), ui::TypeScale::font(17, true),
            QApplication::palette().color(QPalette::Text), QString::fromStdString(cell.title));
}

void NASFolderCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                  const ui::CellState& state) const {
  const auto cell = data.value<NASFolderCellContent>();
  paintBackground(painter, rect, state);
  const int left = paintPicture(painter, rect, loader_, cell.artworkItem, cell.image) + kMargin;
  // Set by one of the two branches below, as the arrow and the check box take the same place and
  // leave different room for the text.
  int right = 0;
  if (cell.checkBoxHidden) {
    right = paintArrow(painter, rect);
  } else {
    // In a row 300 wide and 60 high the box starts at x 265, y 17, and the text gets up to 255.
    const QRect check(rect.right() - kMargin - 24, rect.center().y() - 12, 24, 24);
    painter.drawPixmap(check, ui::ImageStore::named(QString::fromStdString(nasFolderCheckImage(cell.checked, false)),
                                                    check.size(), ratioOf(painter)));
    right = check.left() - kMargin;
  }
  paintText(painter, state, QRect(left, rect.top(), right - left, rect.height()), ui::TypeScale::font(17, true),
            QApplication::palette().color(QPalette::Text), QString::fromStdString(cell.title));
}

void NASSongCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                const ui::CellState& state) const {
  const auto cell = data.value<NASSongCellContent>();
  paintBackground(painter, rect, state);
  const QPalette palette = QApplication::palette();
  const int left = paintPicture(painter, rect, loader_, cell.item, cell.image) + kMargin;
  const QFont small = ui::TypeScale::font(10);
  // Measured from a fixed sample, not from the track's own text, so titles end at the same place
  // in each row, playing or not.
  const int durationWidth = QFontMetrics(small).horizontalAdvance(QStringLiteral("00:00")) + 4;
  const QRect durationBox(rect.right() - kMargin - durationWidth, rect.top(), durationWidth, rect.height());
  if (cell.playing) {
    // The playing mark in place of the duration.
    mediacell::paintPlayingMark(painter, durationBox, state);
  } else {
    painter.setFont(small);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.drawText(durationBox, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(cell.playbackText));
  }
  const int right = durationBox.left() - kMargin;
  // Of 60 points the title's share is 36: its box runs from 4 to 36, the subtitle's from 36 to 54,
  // leaving 6 free above the separator.
  const int titleHeight = rect.height() * 3 / 5;
  paintText(painter, state, QRect(left, rect.top() + 4, right - left, titleHeight - 4), ui::TypeScale::font(17, true),
            palette.color(QPalette::Text), QString::fromStdString(cell.title));
  paintText(painter, state, QRect(left, rect.top() + titleHeight, right - left, rect.height() - titleHeight - 6), small,
            palette.color(QPalette::PlaceholderText), QString::fromStdString(cell.subtitle));
}

// The mark is a widget made by the shared cell code, with the given parent; paint only draws its
// painted counterpart.
QWidget* NASSongCellRenderer::makePlayingMark(QWidget* parent) const { return mediacell::makeSongWaveformMark(parent); }

}  // namespace playbackui
