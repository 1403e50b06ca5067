// The laid-out texts of painted rows, kept so that repainting a list does not shape the same
// strings again on every frame. An entry is found by the text itself, its font and the width it
// was elided to, so a changed title, language, font or row width simply finds (or makes) another
// entry; the least recently used go first.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <list>
#include <memory>
#include <unordered_map>

namespace ui {
struct CellState;
}

namespace mediacell {

class CellTextCache {
 public:
  struct Text {
    QString shown;                        // the text as drawn, elided when it did not fit
    QString whole;                        // the text it was asked for
    int cutTo = -1;                       // the width it was elided to; -1 when it fits
    std::unique_ptr<QTextLayout> layout;  // shaped once, one line at (0, 0)
    qreal width = 0;                      // the line's natural width
    qreal height = 0;                     // its ascent and descent
    qreal ascent = 0;                     // fallback fonts included
    QFont font;
    // The font's advance of the shown text, measured when first asked: most rows never ask,
    // and measuring shapes the text a second time.
    int advance() const {
      if (advance_ < 0) advance_ = QFontMetrics(font).horizontalAdvance(shown);
      return advance_;
    }
    mutable int advance_ = -1;
  };

  explicit CellTextCache(size_t capacity = 1024) : capacity_(capacity ? capacity : 1) {}

  // `text` elided at the right to `width` pixels (not elided when `width` is negative).
  const Text& text(const QString& text, const QFont& font, int width = -1);

  size_t size() const { return entries_.size(); }
  void clear();

 private:
  struct Key {
    QString text;
    QFont font;
    int width;
    bool operator==(const Key& other) const {
      return width == other.width && text == other.text && font == other.font;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept;
  };
  using Order = std::list<Key>;  // most recently used first
  struct Entry {
    Text text;
    Order::iterator position;
  };

  size_t capacity_;
  Order order_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

// Draws a cached text with its baseline at `baseline`, as QPainter::drawText(x, y, text) does.
void drawAtBaseline(QPainter& painter, int x, int baseline, const CellTextCache::Text& text);
// Draws a cached one-line text aligned in `box` (Qt::AlignLeft/Right/HCenter with
// Qt::AlignTop/VCenter/Bottom), as QPainter::drawText(box, flags, text) places it.
void drawAligned(QPainter& painter, const QRect& box, int flags, const CellTextCache::Text& text);
// The same for a row's text that may have been cut: a cut text is noted for the list (its
// tooltip) and scrolls while the row ticks (ui::rowtext::drawCut).
void drawAtBaseline(QPainter& painter, int x, int baseline, const CellTextCache::Text& text, const ui::CellState& state);
void drawAligned(QPainter& painter, const QRect& box, int flags, const CellTextCache::Text& text,
                 const ui::CellState& state);

}  // namespace mediacell
