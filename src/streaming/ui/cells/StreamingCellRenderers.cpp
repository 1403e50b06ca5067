/*
 * Paints the rows of the streaming lists and fills their grid tiles. Each paint() copies its cell
 * value out of the QVariant, draws ground and separator, then lays out the content. In the song
 * rows x moves right past the picture or number while right moves left past arrow, check mark and
 * duration, so the title's width is known only after both sides are placed. Pictures are asked of
 * the loader during painting, and a null pixmap means the placeholder is drawn. The helpers change
 * the painter's pen and font and do not restore them, so font and pen are set again before each
 * text.
 */
#include "streaming/ui/cells/StreamingCellRenderers.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStandardItem>
#include <algorithm>
#include <cmath>

#include "library/model/BaseMediaItem.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "streaming/ui/cells/StreamingImageLoader.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/table/GridView.h"
#include "ui/stores/TypeScale.h"

namespace streamingcell {

namespace {

// Left inset of the separators, and the usual gap between the columns of a row.
constexpr int kCellMargin = 10;
using mediacell::drawAligned;
using mediacell::drawAtBaseline;

// The base is whatever font the painter holds at the call, perhaps one set earlier in the same
// paint, so size and weight are given each time.
QFont faceOf(const QPainter& painter, double points, bool bold = false) {
  return ui::TypeScale::font(painter.font(), points, bold);
}

// A painter that is not active has no device; the ratio then falls back to 1.
double pixelRatio(const QPainter& painter) { return painter.device() ? painter.device()->devicePixelRatioF() : 1.0; }

// The selection is filled first, as it would otherwise cover the separator. QRect::bottom() is the
// last pixel row inside the rectangle, so the line stays within its own row.
void paintRowGround(QPainter& painter, const QRect& rect, const ui::CellState& state) {
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  painter.fillRect(QRect(rect.left() + kCellMargin, rect.bottom(), rect.width() - kCellMargin, 1),
                   ui::Appearance::separator());
}

// The picture at `address`, or the placeholder, framed by a thin grey border.
void paintPicture(QPainter& painter, const QRect& box, StreamingImageLoader* loader, const QString& address,
                  const QString& placeholder) {
  const double ratio = pixelRatio(painter);
  // The loader is asked for device pixels, not layout units: a box 44 wide at ratio 1.5 asks for
  // 66. Drawing into the box scales whatever size comes back.
  QPixmap pixmap = loader ? loader->pixmap(address, int(std::lround(box.width() * ratio))) : QPixmap();
  if (pixmap.isNull())
    painter.drawPixmap(box, ui::ImageStore::named(placeholder, box.size(), ratio));
  else
    painter.drawPixmap(box, pixmap);
  // The frame is inset by half the pen's width (0.125 of 0.25), so the stroke stays inside the
  // box. drawRect also fills with the current brush, so the painter must arrive without one or the
  // picture would be covered.
  painter.setPen(QPen(QColor(88, 88, 90), 0.25));
  painter.drawRect(QRectF(box).adjusted(0.125, 0.125, -0.125, -0.125));
}

// Returns the width taken, 0 for an empty text, so that the caller can move on by it; the gap
// after the badge is the caller's. A text 24 wide gives a box of 30, 3 on each side. The box hangs
// on the baseline, from one pixel above the ascent. Font and pen are left changed, the pen white.
int paintBadgeText(QPainter& painter, mediacell::CellTextCache& texts, int x, int baseline, const QString& text,
                   const QColor& color) {
  if (text.isEmpty()) return 0;
  const QFont font = faceOf(painter, 10, true);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const auto& laidOut = texts.text(text, font);
  const QRect box(x, baseline - metrics.ascent() - 1, laidOut.advance() + 6, metrics.height() + 1);
  mediacell::fillBadgeBox(painter, box, color);
  painter.setPen(Qt::white);
  drawAligned(painter, box, Qt::AlignCenter, laidOut);
  return box.width();
}

// The title of a song that cannot play.
QColor dimmedTitle() { return ui::Appearance::unplayableTitle(); }

// Fills the 12 pixels left of `right`. Callers then take off 19, which leaves a gap of 7 before
// the next column.
void paintArrow(QPainter& painter, mediacell::CellTextCache& texts, const QRect& rect, int right) {
  painter.setPen(QApplication::palette().color(QPalette::PlaceholderText));
  QFont font = faceOf(painter, 15);
  painter.setFont(font);
  drawAligned(painter, QRect(right - 12, rect.top(), 12, rect.height()), Qt::AlignCenter,
              texts.text(QStringLiteral("\u203A"), font));
}

}  // namespace

int SearchCellRenderer::height() const { return SpotifySearchCellTableViewCell::kHeight; }

void SearchCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                               const ui::CellState& state) const {
  // A variant that holds another type yields a default cell: an empty title with the arrow shown.
  const auto cell = data.value<SpotifySearchCellTableViewCell>();
  paintRowGround(painter, rect, state);
  int right = rect.right() - kCellMargin;
  if (!cell.arrowHidden) {
    paintArrow(painter, texts_, rect, right);
    right -= 19;
  }
  const QFont font = faceOf(painter, cell.fontSize);
  painter.setFont(font);
  painter.setPen(QApplication::palette().color(QPalette::Text));
  // The title starts 5 pixels to the right of the separator's left end. Its width is held at zero
  // or more, since a very narrow row would make right - x negative.
  const int x = rect.left() + 15;
  drawAligned(painter, QRect(x, rect.top(), std::max(0, right - x), rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
              texts_.text(cell.title, font, std::max(0, right - x)), state);
}

int SongListCellRenderer::height() const { return SpotifySongListCell::kHeight; }

void SongListCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                 const ui::CellState& state) const {
  const auto cell = data.value<SpotifySongListCell>();
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  // paintRowGround is not used because its line is always inset; with bottomLine set the line runs
  // the full width of the row.
  if (cell.bottomLine) painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), ui::Appearance::separator());
  else painter.fillRect(QRect(rect.left() + kCellMargin, rect.bottom(), rect.width() - kCellMargin, 1),
                        ui::Appearance::separator());
  const QPalette palette = QApplication::palette();
  int x = rect.left() + kCellMargin;
  // At the row height of 54 the picture is 44 square, with 5 above and below.
  const int side = rect.height() - 10;
  // A track number wins over the picture, and a row with neither starts its title at the margin.
  // With a number the title starts at 10 + 28 + 10 = 48 from the left edge.
  if (!cell.trackNumber.isEmpty()) {
    const QFont font = faceOf(painter, 10);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAligned(painter, QRect(x, rect.top(), 28, rect.height()), Qt::AlignCenter, texts_.text(cell.trackNumber, font));
    x += 28 + kCellMargin;
  } else if (!cell.trackImageHidden) {
    paintPicture(painter, QRect(x, rect.top() + 5, side, side), loader_, cell.imageUrl, cell.placeholder);
    x += side + kCellMargin;
  }
  int right = rect.right() - kCellMargin;
  const QFont small = faceOf(painter, 10);
  // The column is at least as wide as "00:00", so titles end at the same place in rows with short
  // durations, and a longer text widens it. The width does not depend on whether the mark or the
  // text is drawn: a row with a duration keeps its title width when playback starts or stops. With
  // durationHidden alone the space stays empty.
  if (!cell.durationLabel.isEmpty() || cell.meterShown) {
    const int width = std::max(texts_.text(QStringLiteral("00:00"), small).advance(),
                               texts_.text(cell.durationLabel, small).advance());
    const QRect box(right - width, rect.top(), width, rect.height());
    if (cell.meterShown) {
      mediacell::paintPlayingMark(painter, box, state);
    } else if (!cell.durationHidden) {
      painter.setFont(small);
      painter.setPen(palette.color(QPalette::PlaceholderText));
      drawAligned(painter, box, Qt::AlignRight | Qt::AlignVCenter, texts_.text(cell.durationLabel, small));
    }
    right -= width + 8;
  }
  const int width = std::max(0, right - x);
  const QFont title = faceOf(painter, 17, true);
  painter.setFont(title);
  painter.setPen(palette.color(QPalette::Text));
  const QFontMetrics metrics(title);
  // The badges belong to the second line, so hiding the artist view hides them too.
  if (cell.artistViewHidden) {
    // One line, centred in the row, when no artist line follows.
    drawAligned(painter, QRect(x, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                texts_.text(cell.trackLabel, title, width), state);
  } else {
    // The title's baseline is placed from its ascent, 8 below the top of the row; the second line
    // follows 18 lower, whatever the font's height.
    const int baseline = rect.top() + 8 + metrics.ascent();
    drawAtBaseline(painter, x, baseline, texts_.text(cell.trackLabel, title, width), state);
    const int line = baseline + 18;
    int bx = x;
    const QColor badge = ui::Appearance::badgeFill(false);
    // A gap is added only after a badge that was drawn. With a format badge 30 wide and no
    // sampling text the artist starts at x + 34; with neither badge it lines up with the title.
    bx += paintBadgeText(painter, texts_, bx, line, cell.formatLabel, badge);
    if (!cell.formatLabel.isEmpty()) bx += 4;
    bx += paintBadgeText(painter, texts_, bx, line, cell.samplingLabel, badge);
    if (!cell.samplingLabel.isEmpty()) bx += 6;
    // The badges left their own bold font and white pen in the painter, so both are set again for
    // the artist.
    painter.setFont(small);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAtBaseline(painter, bx, line, texts_.text(cell.artistLabel, small, std::max(0, right - bx)), state);
    painter.setOpacity(1.0);
  }
}

int AlbumCellRenderer::height() const { return SpotifyAlbumCell::kHeight; }

void AlbumCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                              const ui::CellState& state) const {
  const auto cell = data.value<SpotifyAlbumCell>();
  // An empty state is passed so that this header row never gets the selection fill; the texts
  // below still receive the real state.
  paintRowGround(painter, rect, ui::CellState{});
  const QPalette palette = QApplication::palette();
  // At the row height of 120 the picture is 100 square, so the texts start at 15 + 100 + 15 = 130
  // from the left edge.
  const int side = rect.height() - 20;
  paintPicture(painter, QRect(rect.left() + 15, rect.top() + 10, side, side), loader_, cell.albumImage,
               QStringLiteral("noimage_l"));
  const int x = rect.left() + 15 + side + 15;
  const int width = std::max(0, rect.right() - kCellMargin - x);
  const QFont title = faceOf(painter, 17, true);
  const QFont body = faceOf(painter, 17);
  const QFont small = faceOf(painter, 10);
  // Three lines share x and width: the first baseline comes from the bold title's ascent, the next
  // ones follow at fixed steps of 26 and 24.
  int baseline = rect.top() + 18 + QFontMetrics(title).ascent();
  painter.setFont(title);
  painter.setPen(palette.color(QPalette::Text));
  drawAtBaseline(painter, x, baseline, texts_.text(cell.albumTitle, title, width), state);
  baseline += 26;
  painter.setFont(body);
  drawAtBaseline(painter, x, baseline, texts_.text(cell.albumArtistName, body, width), state);
  baseline += 24;
  painter.setFont(small);
  painter.setPen(palette.color(QPalette::PlaceholderText));
  drawAtBaseline(painter, x, baseline, texts_.text(cell.albumInfoLabel, small, width), state);
}

// The same maker serves StreamingSongCellRenderer, so both kinds of song row get the same mark.
QWidget* SongListCellRenderer::makePlayingMark(QWidget* parent) const { return mediacell::makeSongWaveformMark(parent); }

QWidget* StreamingSongCellRenderer::makePlayingMark(QWidget* parent) const {
  return mediacell::makeSongWaveformMark(parent);
}

int StreamingSongCellRenderer::height() const { return StreamingSongCell::kHeight; }

void StreamingSongCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                      const ui::CellState& state) const {
  const auto cell = data.value<StreamingSongCell>();
  paintRowGround(painter, rect, state);
  const QPalette palette = QApplication::palette();
  // When the list shows index titles, 20 more pixels stay free at the right edge, 30 in place of
  // 10.
  const int right0 = rect.right() - (cell.indexTitlesHidden ? kCellMargin : 20 + kCellMargin);
  int x = rect.left() + kCellMargin;
  const int side = rect.height() - 12;
  const QFont small = faceOf(painter, 10);
  // Metadata is requested while painting, so only items whose rows are drawn ask for it. Both the
  // item and the loader may be null.
  if (cell.item && loader_) loader_->needMetadata(cell.item);
  if (cell.artworkShown) {
    const QRect box(x, rect.top() + 6, side, side);
    // At the row height of 60 the side is 48, asked for as 96 at a pixel ratio of 2. A missing
    // item, a missing loader and artwork not yet there all end in the same placeholder.
    QPixmap art = cell.item && loader_ ? loader_->artwork(cell.item, int(std::lround(side * pixelRatio(painter)))) : QPixmap();
    if (art.isNull()) art = ui::ImageStore::named(QStringLiteral("noimage_s"), {side, side}, pixelRatio(painter));
    painter.drawPixmap(box, art);
    x += side + kCellMargin;
  } else {
    painter.setFont(small);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAligned(painter, QRect(x, rect.top(), 28, rect.height()), Qt::AlignCenter, texts_.text(cell.oNoLbl, small));
    x += 28 + kCellMargin;
  }
  int right = right0;
  // The check box takes the arrow's place, the same precedence as in isArrowShown(). It uses 27
  // pixels: the 20 of the image and a gap of 7.
  if (cell.checkBox) {
    painter.setOpacity(cell.checkAlpha());
    const QString image = (cell.highlighted || state.selected) ? cell.checkHighlightedImage() : cell.checkImage();
    painter.drawPixmap(QRect(right - 20, rect.center().y() - 10, 20, 20),
                       ui::ImageStore::named(image, {20, 20}, pixelRatio(painter)));
    // Without this reset a disabled check mark's opacity of 0.3 would carry over to the rest of
    // the row.
    painter.setOpacity(1.0);
    right -= 27;
  } else if (!cell.arrowHidden) {
    paintArrow(painter, texts_, rect, right);
    right -= 19;
  }
  // This column is reserved in every row, even for an empty duration, and is at least as wide as
  // "000:00". The playing mark goes into the same box, so the title does not move when playback
  // starts.
  const int durationWidth = std::max(texts_.text(QStringLiteral("000:00"), small).advance(),
                                     texts_.text(cell.oPlaybackSecondLbl, small).advance());
  const QRect durationBox(right - durationWidth, rect.top(), durationWidth, rect.height());
  if (cell.playing) {
    mediacell::paintPlayingMark(painter, durationBox, state);
  } else {
    painter.setFont(small);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAligned(painter, durationBox, Qt::AlignRight | Qt::AlignVCenter, texts_.text(cell.oPlaybackSecondLbl, small));
  }
  right -= durationWidth + 8;
  // A width of 0 means no favourite and takes no space. The slot adds no gap of its own, so the
  // title may run up to the image.
  if (cell.favoriteWidth > 0) {
    const QRect slot(right - cell.favoriteWidth, rect.center().y() - 10, cell.favoriteWidth, 20);
    painter.drawPixmap(slot, ui::ImageStore::named(cell.favoriteImage, slot.size(), pixelRatio(painter)));
    right -= cell.favoriteWidth;
  }
  const QFont title = faceOf(painter, 17, true);
  painter.setFont(title);
  painter.setPen(cell.titleDimmed ? dimmedTitle() : palette.color(QPalette::Text));
  const int baseline = rect.top() + 8 + QFontMetrics(title).ascent();
  drawAtBaseline(painter, x, baseline, texts_.text(cell.oTitleLbl, title, std::max(0, right - x)), state);
  const int line = baseline + 18;
  const QColor badge = ui::Appearance::badgeFill(cell.hiResBadges);
  int bx = x;
  // Here the gaps of 4 and 6 are added even for an empty badge, unlike in SongListCellRenderer:
  // without badges the artist starts at x + 10.
  bx += paintBadgeText(painter, texts_, bx, line, cell.oFormatLbl, badge) + 4;
  bx += paintBadgeText(painter, texts_, bx, line, cell.oSamplingLbl, badge) + 6;
  if (!cell.artistHidden) {
    painter.setFont(small);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    drawAtBaseline(painter, bx, line, texts_.text(cell.oArtistLbl, small, std::max(0, right - bx)), state);
  }
}

void PlayListCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                 const ui::CellState& state) const {
  const auto cell = data.value<SpotifyPlayListCell>();
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  painter.setPen(QPen(QColor::fromRgbF(0.5, 0.5, 0.5, 1.0), 0.25));
  // Columns are offsets from the row's left edge, and QPointF keeps their fractions. Each line
  // spans the row's height, so the lines of neighbouring rows read as one.
  for (double column : cell.columns)
    painter.drawLine(QPointF(rect.left() + column, rect.top()), QPointF(rect.left() + column, rect.bottom()));
  painter.setPen(QApplication::palette().color(QPalette::Text));
  painter.drawText(rect.adjusted(kCellMargin, 0, -kCellMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   cell.spotifyPlayListLabel);
}

QColor tileGround() { return QColor(0, 122, 255); }

// There is no painter here to take a pixel ratio from, so sidePixels is used as given and the
// caller chooses the resolution. The icon is set once from what the loader has now; a picture that
// arrives later shows only after the tile is filled again or given a new icon.
void fillTile(QStandardItem& tile, const SpotifyPlayListCustomCell& cell, StreamingImageLoader* loader,
              int sidePixels) {
  tile.setText(cell.caption());
  tile.setBackground(tileGround());
  // QStandardItem is editable by default, which would let the user change the caption in place.
  tile.setEditable(false);
  // The name takes two lines above the artist's one; the picture is framed as the song rows' is.
  tile.setData(QColor(88, 88, 90), ui::GridView::kPictureBorderRole);
  tile.setData(2, ui::GridView::kTitleLinesRole);
  QPixmap pixmap = loader ? loader->pixmap(cell.spotifyPlayListImage, sidePixels) : QPixmap();
  if (pixmap.isNull()) pixmap = ui::ImageStore::named(cell.placeholder, {sidePixels, sidePixels});
  tile.setIcon(QIcon(pixmap));
}

}  // namespace streamingcell
