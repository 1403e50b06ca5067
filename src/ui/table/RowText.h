// Long texts of painted rows. A row paints its texts cut with "…" when they do not fit; the
// list tells it, through its CellState, whether it is the row that ticks (under the pointer or
// moved to by the keyboard). In that row a cut text scrolls as a TickerLabel does: it rests for
// 2 s, then passes to the left at 20 px a second with a second copy 60 px behind, its edges
// faded, and rests again. Rows whose texts are ticker labels (CellState::ticker) all tick at
// once and draw as the labels do: at rest cut by the box's edge, moving with no fade. What a
// row painted is noted for the list: its cut texts (the list
// shows the whole text as a tooltip, and keeps the ticking row repainting only while one of
// them moves) and where its playing mark goes.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

class QPainter;

namespace ui {

struct CellState;

class RowNotes {
 public:
  struct Cut {
    QRect box;      // where the text is drawn
    QString text;   // the whole text
    double width;   // its natural width in pixels
  };
  void clear() {
    cuts.clear();
    playingMark = QRect();
  }
  std::vector<Cut> cuts;
  // Whether the cut texts are wanted (measuring them costs): for the ticking row and a tooltip.
  bool wantsCuts = false;
  // The box a playing row leaves for the list's playing mark (empty: none).
  QRect playingMark;
};

namespace rowtext {

inline constexpr double kRestSeconds = 2.0;
inline constexpr double kPointsPerSecond = 20.0;
inline constexpr int kGap = 60;
inline constexpr int kFadePx = 12;

// How far (in pixels, whole) a cut text `width` wide has moved `seconds` after its row began
// to tick; 0 while it rests.
int offsetAt(double seconds, double width);

// A text cut to fit `box` (the line's box; `baseline` its baseline) in the painter's font and
// pen: noted for the list and, while the row's ticking moves it, drawn scrolling. Returns
// whether it drew it; otherwise the caller draws its cut text as usual.
bool drawCut(QPainter& painter, const CellState& state, const QRect& box, int baseline, const QString& whole);

// Draws `text` in `box` on one line placed by `flags`, cut with "…" (at the right, or where
// `elide` says) when it does not fit; a cut text scrolls in a ticking row (drawCut).
void draw(QPainter& painter, const CellState& state, const QRect& box, int flags, const QString& text,
          Qt::TextElideMode elide = Qt::ElideRight);

}  // namespace rowtext
}  // namespace ui
