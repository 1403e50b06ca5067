#include "screens/cells/MediaCellRenderers.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>
#include <map>
#include <utility>

#include "library/model/BaseMediaItem.h"
#include "library/model/RowStandInItem.h"
#include "screens/cells/CellTextCache.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellText.h"
#include "screens/meters/RateMeterView.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"

namespace mediacell {

namespace {

constexpr int kMargin = 10;

// A size of the type scale in the painter's family (the application's).
QFont scaled(const QPainter& painter, double points, bool bold = false) {
  return ui::TypeScale::font(painter.font(), points, bold);
}

double ratioOf(const QPainter& painter) { return painter.device() ? painter.device()->devicePixelRatioF() : 1.0; }

void paintArtwork(QPainter& painter, const QRect& box, MediaCellLoader* loader,
                  const std::shared_ptr<BaseMediaItem>& item) {
  const int side = int(std::lround(kArtworkPoints * ratioOf(painter)));
  QPixmap pixmap = loader ? loader->artwork(item, side) : QPixmap();
  if (pixmap.isNull()) {
    // The one "no artwork" picture every screen shows (the album header, the mini player).
    painter.drawPixmap(box, ui::ImageStore::named(QStringLiteral("noimage_s"), box.size(), ratioOf(painter)));
    return;
  }
  painter.drawPixmap(box, pixmap);
}

// A small rounded badge; returns its width.
int paintBadge(QPainter& painter, CellTextCache& texts, int x, int baseline, const QString& text, const QColor& color) {
  const QFont font = scaled(painter, 10, true);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const CellTextCache::Text& laidOut = texts.text(text, font);
  const QRect box(x, baseline - metrics.ascent() - 1, laidOut.advance() + 6, metrics.height() + 1);
  fillBadgeBox(painter, box, color);
  painter.setPen(Qt::white);
  drawAligned(painter, box, Qt::AlignCenter, laidOut);
  return box.width();
}

void paintSelection(QPainter& painter, const QRect& rect, const ui::CellState& state) {
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  // A one-row fill covers the same pixels as the line; Qt hands a line's many short spans to
  // its thread pool, which cost more than the drawing.
  painter.fillRect(QRect(rect.left() + kMargin, rect.bottom(), rect.width() - kMargin, 1), ui::Appearance::separator());
}

}  // namespace

QRect playingMarkBox(const QRect& box) {
  // Bars rise from the box's middle line, so the mark's top half holds them.
  return QRect(box.center().x() - kPlayingMarkWidth / 2, box.center().y() - kPlayingMarkHeight / 4, kPlayingMarkWidth,
               kPlayingMarkHeight);
}

void paintPlayingMark(QPainter& painter, const QRect& box, const ui::CellState& state) {
  if (state.notes) {
    // The list lays its animated mark over this box.
    state.notes->playingMark = playingMarkBox(box);
    return;
  }
  // Painted outside a list (a drag image): an icon, not a note glyph, whose face and size would
  // vary with the fonts a desktop has.
  constexpr int kMarkSide = 14;
  const QRect mark(box.center().x() - kMarkSide / 2, box.center().y() - kMarkSide / 2, kMarkSide, kMarkSide);
  painter.drawPixmap(mark, ui::ImageStore::named(QStringLiteral("icon_now_playing"), {kMarkSide, kMarkSide},
                                                 painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
}

QWidget* makeSongWaveformMark(QWidget* parent) { return new meters::SongWaveformView(parent); }

QWidget* SongCellRenderer::makePlayingMark(QWidget* parent) const { return makeSongWaveformMark(parent); }

void fillBadgeBox(QPainter& painter, const QRect& box, const QColor& color) {
  if (painter.testRenderHint(QPainter::Antialiasing)) {
    // Edges blended by coverage: moved, the outline's curves do not blend the same.
    QPainterPath path;
    path.addRoundedRect(box, 1, 1);
    painter.fillPath(path, color);
    return;
  }
  // A path keeps its conversion for the paint engine; building and converting a new one for
  // every badge was most of a badge's cost (two on every row painted). Badges come in a few
  // sizes, kept at the origin and filled moved by whole pixels, which covers the same pixels.
  static std::map<std::pair<int, int>, QPainterPath> outlines;
  const auto size = std::make_pair(box.width(), box.height());
  auto it = outlines.find(size);
  if (it == outlines.end()) {
    if (outlines.size() >= 256) outlines.clear();
    QPainterPath path;
    path.addRoundedRect(QRect(QPoint(0, 0), box.size()), 1, 1);
    it = outlines.emplace(size, std::move(path)).first;
  }
  painter.translate(box.topLeft());
  painter.fillPath(it->second, color);
  painter.translate(-box.topLeft());
}

void SongCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                             const ui::CellState& state) const {
  const auto cell = data.value<SongCellData>();
  paintSelection(painter, rect, state);
  if (!cell.item) return;
  const BaseMediaItem& item = *cell.item;
  if (loader_) loader_->needMetadata(cell.item);
  const QPalette palette = QApplication::palette();
  const int right = rect.right() - (cell.indexTitlesHidden ? kMargin : kIndexTitlesWidth + kMargin);
  int x = rect.left() + kMargin;
  const int artSide = rect.height() - 12;
  if (cell.showArtwork) {
    paintArtwork(painter, QRect(x, rect.top() + 6, artSide, artSide), loader_, cell.item);
    x += artSide + kMargin;
  }
  if (dynamic_cast<const RowStandInItem*>(&item)) {
    // A row not read yet: its title where the title goes, nothing that would say more of the
    // song (no badge, length or greyed title of a song that cannot play).
    const QFont title = scaled(painter, 17, true);
    painter.setFont(title);
    painter.setPen(palette.color(QPalette::Text));
    drawAtBaseline(painter, x, rect.top() + 8 + QFontMetrics(title).ascent(),
                   texts_.text(QString::fromStdString(item.title().value_or("")), title, std::max(0, right - x)), state);
    return;
  }
  if (!cell.showArtwork) {
    const QFont font = scaled(painter, 10);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAligned(painter, QRect(x, rect.top(), 28, rect.height()), Qt::AlignCenter,
                texts_.text(QString::number(cell.number), font));
    x += 28 + kMargin;
  }

  // Right column: check mark or arrow, duration or the playing mark, favourite.
  int textRight = right;
  if (cell.checkBox) {
    painter.setOpacity(cell.checkEnabled ? 1.0 : 0.3);
    const QRect check(textRight - 20, rect.center().y() - 10, 20, 20);
    painter.setPen(QPen(ui::Appearance::badgeFill(cell.checkOn), 2));
    painter.drawEllipse(check.adjusted(1, 1, -1, -1));
    if (cell.checkOn) drawAligned(painter, check, Qt::AlignCenter, texts_.text(QStringLiteral("\u2713"), painter.font()));
    painter.setOpacity(1.0);
    textRight -= 27;
  } else if (!cell.arrowHidden) {
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAligned(painter, QRect(textRight - 12, rect.top(), 12, rect.height()), Qt::AlignCenter,
                texts_.text(QStringLiteral("\u203A"), painter.font()));
    textRight -= 19;
  }
  const QFont small = scaled(painter, 10);
  painter.setFont(small);
  const QString duration = QString::fromStdString(durationText(item.playbackDuration()));
  const int durationWidth = texts_.text(QStringLiteral("00:00"), small).advance();
  const QRect durationBox(textRight - durationWidth, rect.top(), durationWidth, rect.height());
  if (cell.playing) {
    paintPlayingMark(painter, durationBox, state);
  } else {
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAligned(painter, durationBox, Qt::AlignRight | Qt::AlignVCenter, texts_.text(duration, small));
  }
  textRight -= durationWidth + 8;
  if (item.favorite() >= 1) {
    const QRect slot(textRight - 20, rect.center().y() - 10, 20, 20);
    painter.drawPixmap(slot, ui::ImageStore::named(QStringLiteral("icon_list_favorite"), slot.size(), ratioOf(painter)));
    textRight -= 20;
  }

  // Title, info line and badges.
  const int textWidth = std::max(0, textRight - x);
  const QFont title = scaled(painter, 17, true);
  painter.setFont(title);
  // A song that cannot play is greyed, still readable.
  painter.setPen(greyTitle(item) ? ui::Appearance::unplayableTitle() : palette.color(QPalette::Text));
  const QFontMetrics titleMetrics(title);
  const int titleBaseline = rect.top() + 8 + titleMetrics.ascent();
  drawAtBaseline(painter, x, titleBaseline, texts_.text(QString::fromStdString(item.title().value_or("")), title, textWidth),
                 state);
  int lineBaseline = titleBaseline + 18;
  const QColor badge = ui::Appearance::badgeFill(highResBadges(item));
  int bx = x;
  bx += paintBadge(painter, texts_, bx, lineBaseline, QString::fromStdString(formatBadgeText(item)), badge) + 4;
  bx += paintBadge(painter, texts_, bx, lineBaseline, QString::fromStdString(samplingBadgeText(item)), badge) + 6;
  if (!cell.artistHidden) {
    const QFont info = scaled(painter, 10);
    painter.setFont(info);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    const QString text = cell.info.isNull() ? QString::fromStdString(songInfoText(item)) : cell.info;
    drawAtBaseline(painter, bx, lineBaseline, texts_.text(text, info, std::max(0, textRight - bx)), state);
  }
}

void AlbumCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                              const ui::CellState& state) const {
  const auto cell = data.value<AlbumCellData>();
  paintSelection(painter, rect, state);
  if (!cell.item) return;
  const BaseMediaItem& item = *cell.item;
  const QPalette palette = QApplication::palette();
  const int right = rect.right() - (cell.indexTitlesHidden ? kMargin : kIndexTitlesWidth + kMargin);
  const int artSide = rect.height() - 12;
  paintArtwork(painter, QRect(rect.left() + kMargin, rect.top() + 6, artSide, artSide), loader_, cell.item);
  const int x = rect.left() + 2 * kMargin + artSide;
  const int width = std::max(0, right - x);
  const QFont title = scaled(painter, 17, true);
  painter.setFont(title);
  painter.setPen(palette.color(QPalette::Text));
  const QFontMetrics titleMetrics(title);
  int baseline = rect.top() + 10 + titleMetrics.ascent();
  drawAtBaseline(painter, x, baseline, texts_.text(QString::fromStdString(item.albumTitle().value_or("")), title, width),
                 state);
  const QFont line = scaled(painter, 17);
  painter.setFont(line);
  if (!cell.artistHidden) {
    baseline += 19;
    drawAtBaseline(painter, x, baseline, texts_.text(QString::fromStdString(item.albumArtist().value_or("")), line, width),
                   state);
  }
  const QFont info = scaled(painter, 10);
  painter.setFont(info);
  painter.setPen(palette.color(QPalette::PlaceholderText));
  baseline += 17;
  const QString counts = QString::fromStdString(totalSongPlaybackText(cell.songCount, cell.totalPlaybackDuration));
  drawAtBaseline(painter, x, baseline, texts_.text(counts, info, width), state);
}

}  // namespace mediacell
