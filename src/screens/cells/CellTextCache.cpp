/*
 * Shapes single-line texts once, keeps them in a least-recently-used cache and draws them at a
 * baseline or aligned in a box. `text` returns a cached entry or lays out, elides, measures and
 * stores a new one. The drawing overloads that take a cell state first offer a cut text to
 * `ui::rowtext::drawCut` and fall back to the plain overloads, which draw the stored layout.
 */
#include "screens/cells/CellTextCache.h"

#include <QFontMetrics>
#include <QHash>
#include <cmath>
#include <QTextLine>

#include "ui/table/CellRenderer.h"
#include "ui/table/RowText.h"

namespace mediacell {

namespace {

// No wrapping: the row elides instead.
constexpr qreal kUnbounded = 0x01000000;

std::unique_ptr<QTextLayout> laidOut(const QString& text, const QFont& font) {
  auto layout = std::make_unique<QTextLayout>(text, font);
  layout->setCacheEnabled(true);  // keep the glyphs for every later draw
  layout->beginLayout();
  QTextLine line = layout->createLine();
  if (line.isValid()) {
    line.setLineWidth(kUnbounded);
    line.setPosition(QPointF(0, 0));
  }
  layout->endLayout();
  return layout;
}

}  // namespace

size_t CellTextCache::KeyHash::operator()(const Key& key) const noexcept {
  return qHash(key.text, qHash(key.font, size_t(key.width)));
}

// The reference stays good while other entries are added, but ends when its own entry is evicted
// or the cache is cleared, so use it before asking for further texts.
const CellTextCache::Text& CellTextCache::text(const QString& text, const QFont& font, int width) {
  Key key{text, font, width};
  if (auto it = entries_.find(key); it != entries_.end()) {
    // Splicing relinks the list node without copying it, so the iterator kept in the entry stays
    // valid.
    order_.splice(order_.begin(), order_, it->second.position);
    return it->second.text;
  }
  const QFontMetrics metrics(font);
  Text made;
  made.shown = text;
  made.whole = text;
  made.layout = laidOut(text, font);
  // Most texts fit: shaped once. One that does not is elided and shaped again.
  if (width >= 0 && made.layout->lineCount() > 0 && made.layout->lineAt(0).horizontalAdvance() > width) {
    // A text 180.5 wide asked for at 120 gets `cutTo` 120 and a shorter `shown`; one exactly 120
    // wide is kept whole.
    made.shown = metrics.elidedText(text, Qt::ElideRight, width);
    made.cutTo = width;
    made.layout = laidOut(made.shown, font);
  }
  // Measured after any eliding, so the size is that of the text as drawn.
  if (made.layout->lineCount() > 0) {
    const QTextLine line = made.layout->lineAt(0);
    made.width = line.horizontalAdvance();
    made.height = line.ascent() + line.descent();
    made.ascent = line.ascent();
  }
  made.font = font;
  // The map entry goes first, because its key is read from the list node that is then removed. The
  // capacity is at least 1, so a full cache has a last node.
  if (entries_.size() >= capacity_) {
    entries_.erase(order_.back());
    order_.pop_back();
  }
  // The key is copied into the list before it is moved into the map; the two always hold the same
  // keys.
  order_.push_front(key);
  auto it = entries_.emplace(std::move(key), Entry{std::move(made), order_.begin()}).first;
  return it->second.text;
}

void CellTextCache::clear() {
  entries_.clear();
  order_.clear();
}

void drawAtBaseline(QPainter& painter, int x, int baseline, const CellTextCache::Text& text) {
  // The layout's origin is the top of its line, so the ascent is taken off to bring the baseline
  // to `baseline`.
  if (text.layout) text.layout->draw(&painter, QPointF(x, baseline - text.ascent));
}

namespace {

// A cut text through the row's ticking, in its own font; false: draw it cut as usual.
bool drawnCut(QPainter& painter, const QRect& line, int baseline, const CellTextCache::Text& text,
              const ui::CellState& state) {
  // Only a cut text in a row that ticks, or whose notes want cuts, goes further.
  if (text.cutTo < 0 || (state.tickSeconds < 0 && !(state.notes && state.notes->wantsCuts))) return false;
  const QFont font = painter.font();
  painter.setFont(text.font);
  const bool drawn = ui::rowtext::drawCut(painter, state, line, baseline, text.whole);
  painter.setFont(font);
  return drawn;
}

}  // namespace

void drawAtBaseline(QPainter& painter, int x, int baseline, const CellTextCache::Text& text,
                    const ui::CellState& state) {
  // Rounded up so the box covers the whole ascent: baseline 40 and ascent 11.3 give top 28. For an
  // uncut text the box is never used, as `drawnCut` returns first.
  const int top = baseline - int(std::ceil(text.ascent));
  if (drawnCut(painter, QRect(x, top, text.cutTo, int(std::ceil(text.height))), baseline, text, state)) return;
  drawAtBaseline(painter, x, baseline, text);
}

void drawAligned(QPainter& painter, const QRect& box, int flags, const CellTextCache::Text& text,
                 const ui::CellState& state) {
  if (text.cutTo >= 0) {
    qreal y = box.y();
    if (flags & Qt::AlignBottom)
      y += box.height() - text.height;
    else if (flags & Qt::AlignVCenter)
      y += (box.height() - text.height) / 2;
    // With a box at y 10, 40 high, and a centred text 15 high with ascent 11.7, y is 22.5, the
    // line's top 22 and its baseline 34.
    const QRect line(box.x(), int(y), text.cutTo, int(std::ceil(text.height)));
    if (drawnCut(painter, line, int(std::lround(y + text.ascent)), text, state)) return;
  }
  drawAligned(painter, box, flags, text);
}

void drawAligned(QPainter& painter, const QRect& box, int flags, const CellTextCache::Text& text) {
  if (!text.layout) return;
  // The offsets QPainter::drawText(QRect, ...) gives a single line.
  qreal x = box.x(), y = box.y();
  // Without a right or centre flag the text stays at the left edge. A right-aligned text 60.5 wide
  // in a box at x 10, 100 wide, starts at 49.5.
  if (flags & Qt::AlignRight)
    x += box.width() - text.width;
  else if (flags & Qt::AlignHCenter)
    x += (box.width() - text.width) / 2;
  if (flags & Qt::AlignBottom)
    y += box.height() - text.height;
  else if (flags & Qt::AlignVCenter)
    y += (box.height() - text.height) / 2;
  text.layout->draw(&painter, QPointF(x, y));
}

}  // namespace mediacell
