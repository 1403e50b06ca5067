/*
 * Draws the rows of the demo song table: stacked texts, a link row, marked notes, and songs with
 * their sizes. Each row's data is a QVariantMap whose texts are looked up by key. Rows that follow
 * their text are measured by heightFor and drawn by paint, and the two must use the same fonts,
 * margins and widths, or text would be cut off or leave a hole. registerDemoCellRenderers ties the
 * renderers to the cell names.
 */
#include "stores/ui/demo/DemoCells.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/kit/Appearance.h"
#include "ui/kit/TextBreaks.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace storesui {
namespace {

// Margins in pixels: kSide at the left and right of a row, kTop above and below wrapped text, kGap
// between two stacked texts.
constexpr int kSide = 15;
constexpr int kTop = 12;
constexpr int kGap = 8;
// Shared by measuring and painting, so that both break lines alike.
constexpr int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The rectangle is 1 << 20 (1048576) pixels high, so that the width alone shapes the result. A
// very narrow row can make the width zero or negative, hence the minimum of 1. Empty text counts
// as 0, which lets callers leave out its gap.
int textHeight(const QString& text, const QFont& font, int width) {
  if (text.isEmpty()) return 0;
  const int inner = std::max(1, width);
  return QFontMetrics(font).boundingRect(QRect(0, 0, inner, 1 << 20), kWrap, ui::textbreaks::forLayout(text, font, inner)).height();
}

// Paints `text` wrapped from `top`; the y below it.
int paintText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, int left, int top, int width) {
  // Returning `top` unchanged is how the caller learns that nothing was painted.
  if (text.isEmpty()) return top;
  const int height = textHeight(text, font, width);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QRect(left, top, width, height), kWrap, ui::textbreaks::forLayout(text, font, width));
  return top + height;
}

// `left` and `right` are insets from the row's edges. QRect::bottom() is top + height - 1, so in a
// 44 pixel row starting at 0 the line fills pixel 43 and stays inside the row.
void separator(QPainter& painter, const QRect& rect, int left, int right) {
  painter.fillRect(QRectF(rect.left() + left, rect.bottom(), rect.width() - left - right, 1), ui::Appearance::separator());
}

// Rows of one or two wrapped texts, one under the other.
class StackedTextRenderer final : public ui::CellRenderer {
 public:
  StackedTextRenderer(QFont first, QFont second, bool firstStrong) : first_(first), second_(second), strong_(firstStrong) {}
  int height() const override { return 44; }
  bool heightFollowsText() const override { return true; }
  // Measures with the renderer's own two fonts and ignores the one passed in, because paint uses
  // its own as well.
  int heightFor(const QVariant& data, int width, const QFont&) const override {
    const QVariantMap map = data.toMap();
    const int inner = width - 2 * kSide;
    const int a = textHeight(map.value("first").toString(), first_, inner);
    const int b = textHeight(map.value("second").toString(), second_, inner);
    // Texts 34 and 16 pixels high give 12 + 34 + 8 + 16 + 12 = 82. Without the second text the gap
    // goes too: 12 + 34 + 12 = 58.
    return kTop + a + (a && b ? kGap : 0) + b + kTop;
  }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    const QVariantMap map = data.toMap();
    // The painter is shared with whoever called, so font and pen are put back by restore() at the
    // end.
    painter.save();
    painter.fillRect(rect, Qt::white);
    const int inner = rect.width() - 2 * kSide;
    int y = paintText(painter, map.value("first").toString(), first_,
                      strong_ ? ui::Appearance::text() : ui::Appearance::text(), rect.left() + kSide, rect.top() + kTop, inner);
    // The gap follows only a first text that was painted; otherwise the second starts at the top
    // margin, as heightFor assumes.
    if (y != rect.top() + kTop) y += kGap;
    paintText(painter, map.value("second").toString(), second_, ui::Appearance::secondaryText(), rect.left() + kSide, y, inner);
    separator(painter, rect, 0, 0);
    painter.restore();
  }

 private:
  QFont first_, second_;
  bool strong_;
};

// A one-line row of fixed height: a title too long for it is elided, not wrapped.
class AboutRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 44; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    painter.save();
    painter.fillRect(rect, state.selected ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
    const QFont font = ui::TypeScale::font(14);
    painter.setFont(font);
    painter.setPen(demoSongNameColor());
    // Keeps 16 pixels beyond the right margin free for the chevron. In a row 400 wide the title
    // gets 400 - 15 - 31 = 354.
    const QRect text = rect.adjusted(kSide, 0, -kSide - 16, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(data.toMap().value("title").toString(), Qt::ElideRight, text.width()));
    // The row leads out of the program: a chevron as on the other link rows.
    painter.setPen(ui::Appearance::secondaryText());
    painter.drawText(rect.adjusted(0, 0, -kSide, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("›"));
    separator(painter, rect, 0, 0);
    painter.restore();
  }
};

// A note with its mark at the left. The text is wrapped in a column of its own beside the mark, so
// that later lines align with the first instead of running under the mark.
class SongDescriptionRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 44; }
  bool heightFollowsText() const override { return true; }
  // Rounded up to whole pixels, so the mark's box is never narrower than the mark.
  static int markWidth(const QString& mark) {
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(mark)));
  }
  static QFont font() { return ui::TypeScale::font(12); }
  int heightFor(const QVariant& data, int width, const QFont&) const override {
    const QVariantMap map = data.toMap();
    const QString mark = map.value("mark").toString();
    // The width must equal the one paint gives the text: with a row of 400 and a mark of 12, 400 -
    // 30 - 12 - 4 = 354. The mark's own height is not counted, so the text alone decides how tall
    // the row gets.
    return kTop + textHeight(map.value("text").toString(), font(), width - 2 * kSide - markWidth(mark) - 4) + kTop;
  }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    const QVariantMap map = data.toMap();
    const QString mark = map.value("mark").toString();
    painter.save();
    painter.fillRect(rect, Qt::white);
    const int markW = markWidth(mark);
    painter.setFont(font());
    painter.setPen(ui::Appearance::secondaryText());
    painter.drawText(QRect(rect.left() + kSide, rect.top() + kTop, markW, 20), Qt::AlignLeft | Qt::AlignTop, mark);
    paintText(painter, map.value("text").toString(), font(), ui::Appearance::secondaryText(), rect.left() + kSide + markW + 4,
              rect.top() + kTop, rect.width() - 2 * kSide - markW - 4);
    separator(painter, rect, kSide, 0);
    painter.restore();
  }
};

// A song's name at the left and its size at the right, on one line of fixed height.
class SongRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 50;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const QVariantMap map = data.toMap();
    painter.save();
    painter.fillRect(rect, state.selected ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
    const QFont sizeFont = ui::TypeScale::font(13);
    const QString size = map.value("size").toString();
    // The size is measured first because it is shown whole; the name takes what is left and is
    // elided.
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
    painter.setFont(sizeFont);
    painter.setPen(ui::Appearance::secondaryText());
    painter.drawText(rect.adjusted(0, 0, -kSide, 0), Qt::AlignRight | Qt::AlignVCenter, size);
    const QFont nameFont = ui::TypeScale::font(15);
    painter.setFont(nameFont);
    painter.setPen(demoSongNameColor());
    // Leaves 12 pixels between name and size. With a row of 400 and a size 60 wide, the name gets
    // 400 - 15 - 87 = 298.
    const QRect name = rect.adjusted(kSide, 0, -kSide - sizeWidth - 12, 0);
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(nameFont).elidedText(map.value("name").toString(), Qt::ElideRight, name.width()));
    // The last song's separator runs the whole width; the others start under the names.
    const bool full = map.value("fullSeparator").toBool();
    separator(painter, rect, full ? 0 : kSide, 0);
    painter.restore();
  }
};

}  // namespace

// Outside the unnamed namespace, so that other files can use it too; here it colours the link
// row's title and the song names.
QColor demoSongNameColor() { return QColor(0, 131, 255); }

// Has to run for a table before it shows these cells. The intro and artist rows share one class
// and differ in their fonts, so a change to StackedTextRenderer affects both.
void registerDemoCellRenderers(ui::TableView& table) {
  table.registerRenderer(kDemoIntroCell, std::make_shared<StackedTextRenderer>(ui::TypeScale::font(14), ui::TypeScale::font(13), false));
  table.registerRenderer(kDemoAboutCell, std::make_shared<AboutRenderer>());
  table.registerRenderer(kDemoSongDescriptionCell, std::make_shared<SongDescriptionRenderer>());
  table.registerRenderer(kDemoSongCell, std::make_shared<SongRenderer>());
  table.registerRenderer(kDemoArtistCell, std::make_shared<StackedTextRenderer>(ui::TypeScale::font(15, true), ui::TypeScale::font(13), true));
}

}  // namespace storesui
