#include "screens/nowplaying/MusicViewLayout.h"

#include <algorithm>
#include <cmath>

#include "screens/meters/VisualizerView.h"

namespace nowplaying {

namespace {

constexpr int kHeaderHeight = 44;
constexpr int kHiddenVisualizerTop = 65;
constexpr int kMargin = 10;
constexpr int kDesignWidth = 320;
constexpr int kDesignHeight = 568;
constexpr int kPhoneColumn = 280;

int px(double v) { return int(std::lround(v)); }

// Lays out the footer's rows top to bottom inside `column` from y, returning the bottom.
int layoutFooter(MusicViewGeometry& g, const FooterBase& b, const QRect& column, int y) {
  const double f = g.scale;
  const int formatHeight = px(scaled(b.formatAreaHeight, f));
  g.formatArea = QRect(column.x(), y, column.width(), formatHeight);
  y += formatHeight + 4;
  g.seek = QRect(column.x(), y, column.width(), px(b.seekHeight));
  y += px(b.seekHeight);
  y += px(scaled(b.songNameTopMargin, f));
  g.songTitle = QRect(column.x(), y, column.width(), px(scaled(b.songNameHeight, f)));
  y += g.songTitle.height();
  g.albumTitle = QRect(column.x(), y, column.width(), px(scaled(b.albumNameHeight, f)));
  y += g.albumTitle.height() + px(scaled(b.playTopMargin, f));
  g.playSide = px(scaled(b.playWidth, f));
  g.buttonSide = px(scaled(b.buttonWidth, f));
  g.transport = QRect(column.x(), y, column.width(), g.playSide);
  y += g.playSide + px(scaled(b.playBottomMargin, f));
  g.volumeArea = QRect(column.x(), y, column.width(), px(scaled(b.volumeAreaHeight, f)));
  return y + g.volumeArea.height();
}

// The footer's height below the artwork.
int footerHeight(const FooterBase& b, double f) {
  return px(scaled(b.formatAreaHeight, f)) + 4 + px(b.seekHeight) + px(scaled(b.songNameTopMargin, f)) +
         px(scaled(b.songNameHeight, f)) + px(scaled(b.albumNameHeight, f)) + px(scaled(b.playTopMargin, f)) +
         px(scaled(b.playWidth, f)) + px(scaled(b.playBottomMargin, f)) + px(scaled(b.volumeAreaHeight, f));
}

}  // namespace

double footerScale(double width) { return std::max(1.0, width / kDesignWidth); }

double scaled(double base, double factor) {
  const float product = float(base) * float(factor);
  return double(std::round(product));
}

MusicViewGeometry musicViewLayout(int width, int height, bool pad, bool visualizerHidden, const FooterBase& b) {
  MusicViewGeometry g;
  const bool portrait = width <= height;
  g.header = QRect(0, 0, width, kHeaderHeight);
  if (portrait) {
    // A desktop window may be hardly taller than wide: scaled by its width alone, the footer
    // would push the artwork out and the controls below the window.
    g.scale = pad ? 1.0 : std::min(footerScale(width), std::max(1.0, double(height) / kDesignHeight));
    const int column = width - 2 * kMargin;
    const int visualizerHeight = px(scaled(b.visualizerAreaHeight, g.scale));
    int top = kHeaderHeight;
    if (!visualizerHidden) {
      g.visualizerArea = QRect(kMargin, top, column, visualizerHeight);
      top += visualizerHeight;
    } else {
      g.showVisualizerIcon = QRect(width / 2 - 12, kHeaderHeight + 10, 24, 24);
      top = kHiddenVisualizerTop;
    }
    const int bottom = footerHeight(b, g.scale) + kMargin;
    const int side = std::max(0, std::min(height - top - bottom - 8, width));
    g.artworkArea = QRect((width - side) / 2, top + 4, side, side);
    // The song lines and controls take the artwork's width; a small square leaves them the column.
    const int infoWidth = side >= 200 ? side : column;
    const QRect footer((width - infoWidth) / 2, 0, infoWidth, 0);
    layoutFooter(g, b, footer, g.artworkArea.bottom() + 1 + 6);
  } else {
    const double x = width - 1024.0;
    const int columnWidth = pad ? std::max(kPhoneColumn, px(x * 0.25 + 496)) : kPhoneColumn;
    const int left = std::max(0, width - columnWidth - kMargin);
    g.scale = footerScale(columnWidth);
    const int available = height - kHeaderHeight - kMargin;
    int side = std::min(available, left - 2 * kMargin);
    if (pad) side = std::min(side, px(x * 0.5 + 444));
    side = std::max(0, side);
    g.artworkArea = QRect(kMargin + (left - 2 * kMargin - side) / 2, kHeaderHeight + (available - side) / 2, side, side);
    const QRect column(left, 0, columnWidth, 0);
    // The visualiser and the footer stand as one block, centred in the column.
    // The visualiser grows with the column as far as the window's height leaves room for it.
    const int footer = footerHeight(b, g.scale);
    const int least = px(scaled(b.visualizerAreaHeight, 1.0)) + 2 * meters::kCaptionRoom;
    const int most = px(scaled(b.visualizerAreaHeight, g.scale)) + 2 * meters::kCaptionRoom;
    const int room = height - kHeaderHeight - kMargin - 8 - footer;
    const int visualizerHeight = visualizerHidden ? 30 : std::max(least, std::min(most, room));
    const int block = visualizerHeight + 8 + footer;
    int top = kHeaderHeight + std::max(0, (height - kHeaderHeight - block - kMargin) / 2);
    if (!visualizerHidden)
      g.visualizerArea = QRect(left, top, columnWidth, visualizerHeight);
    else
      g.showVisualizerIcon = QRect(left + columnWidth / 2 - 12, top, 24, 24);
    layoutFooter(g, b, column, top + visualizerHeight + 8);
  }
  g.formatFontSize = px(g.scale * b.formatFontSize);
  return g;
}

}  // namespace nowplaying
