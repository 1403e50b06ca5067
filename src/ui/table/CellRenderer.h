// Paints one kind of table cell from its data, at a fixed height per kind (rows are painted,
// not widgets, so long lists scroll by arithmetic). A kind whose height follows its text at the
// list's width (a wrapped note) says so; the list then measures those rows one by one and lays
// out again when its width changes.
// Painted rows stand for cells built of views: a highlight or selection has no inner views whose
// backgrounds it could clear, since a renderer paints its badges and marks in their own colours
// over the row's fill at every paint; and a kind's height is its renderer's, known without
// laying a cell out, so nothing is measured per kind.
#pragma once

#include <QRect>
#include <QStyle>
#include <QVariant>

class QFont;
class QPainter;
class QWidget;

namespace ui {

class RowNotes;

struct CellState {
  bool selected = false;
  bool enabled = true;
  // Seconds since the row began to tick (its cut texts scroll, see RowText.h); negative: it
  // does not tick.
  double tickSeconds = -1;
  // The row's cut texts are ticker labels: every row ticks, a resting text stands at its start
  // cut by its box's edge (no "…"), and its edges are not faded.
  bool ticker = false;
  // Where the row notes its cut texts and its playing mark; none when the list does not ask.
  RowNotes* notes = nullptr;
};

class CellRenderer {
 public:
  virtual ~CellRenderer() = default;
  virtual int height() const = 0;
  // Whether heightFor() depends on the row's data and the list's width.
  virtual bool heightFollowsText() const { return false; }
  // The row's height for `data` in a list `width` pixels wide, painted in `font`.
  virtual int heightFor(const QVariant& data, int width, const QFont& font) const { return height(); }
  virtual void paint(QPainter& painter, const QRect& rect, const QVariant& data,
                     const CellState& state) const = 0;
  // The animated playing mark the list lays over the box a playing row notes (RowNotes), made
  // once per list; none: the row paints a still mark itself.
  virtual QWidget* makePlayingMark(QWidget* /*parent*/) const { return nullptr; }
  // Whether the kind's texts are ticker labels (CellState::ticker); a list that has such a kind
  // ticks every row.
  virtual bool isTicker() const { return false; }
};

// Title (and subtitle under it when given) on one line each, elided at the right.
class TextCellRenderer final : public CellRenderer {
 public:
  explicit TextCellRenderer(int height = 44) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data,
             const CellState& state) const override;

 private:
  int height_;
};

// A section header: its title in bold on a tinted band.
class HeaderRenderer final : public CellRenderer {
 public:
  int height() const override { return 28; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data,
             const CellState& state) const override;
};

}  // namespace ui
