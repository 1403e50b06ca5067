/*
 * Lays a model's items out as picture tiles and paints each through a delegate, which gets its
 * caption lines from captionLines(). A column count, when set, is turned into grid and icon sizes
 * again at each viewport resize; a fixed tile size switches that off. Scrolls, inserts, resets and
 * resizes all lead to checkLastVisible(), which tells the pager when the last tile shows. Opening
 * a tile by key emits the same clicked() signal as the mouse, so receivers need one path only.
 */
#include "ui/table/GridView.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include "ui/kit/Appearance.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/TextBreaks.h"

namespace ui {
namespace {

// Paints a tile: its picture square at the top, the caption's lines under it.
class TileDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The tile without its spacing: the icon size plus the caption's room, so a 92 px picture gives
  // 92 x 136. The 8 px between tiles come from the grid size.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.decorationSize.width(), option.decorationSize.height() + GridView::kCaptionHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    painter->save();
    const QSize side = option.decorationSize;
    // Centred across the cell: a 92 px picture in a 100 px cell starts 4 px in. The caption uses
    // the same left edge and width.
    const QRect picture(option.rect.left() + (option.rect.width() - side.width()) / 2, option.rect.top(),
                        side.width(), side.height());
    // A tile's own ground, when its item gives one; the window's text colours would not read on
    // it, so its caption is white.
    const QVariant ground = index.data(Qt::BackgroundRole);
    if (ground.isValid()) painter->fillRect(option.rect, ground.value<QBrush>());
    if (option.state & QStyle::State_Selected)
      painter->fillRect(option.rect, ui::Appearance::selectedRowFill());
    item.icon.paint(painter, picture);
    if (const QVariant border = index.data(GridView::kPictureBorderRole); border.isValid()) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(border.value<QColor>(), 0.25));
      painter->setBrush(Qt::NoBrush);
      // Inset by half the pen's width, so the quarter-pixel line lies wholly inside the picture's
      // edge.
      painter->drawRect(QRectF(picture).adjusted(0.125, 0.125, -0.125, -0.125));
    }
    const QFont titleFont = GridView::captionTitleFont(), subtitleFont = GridView::captionSubtitleFont();
    // The model's own text: the style option's has its line break turned into a line separator.
    const QString caption = index.data(Qt::DisplayRole).toString();
    const bool subtitled = caption.contains(u'\n');
    // Title lines above a subtitle: as many as asked and the caption's room holds.
    const int titleHeight = QFontMetrics(titleFont).height(), subtitleHeight = QFontMetrics(subtitleFont).height();
    // With both fonts 13 px high, (44 - 5 - 13) / 13 leaves room for two title lines; the inner
    // max keeps the divisor above zero.
    const int room = std::max(1, (GridView::kCaptionHeight - 5 - subtitleHeight) / std::max(1, titleHeight));
    // An item without the role reads as 0 here and is raised to one line.
    const int titleLines = std::clamp(index.data(GridView::kTitleLinesRole).toInt(), 1, room);
    const QStringList lines = GridView::captionLines(caption, titleFont, subtitleFont, picture.width(), titleLines);
    // captionLines() drops a blank subtitle, so for "Title\n " the last line is still title text
    // and must not get the subtitle's font; -1 matches no line.
    const int subtitleLine = subtitled && caption.mid(caption.indexOf(u'\n') + 1).simplified().isEmpty() ? -1
                                                                                                        : int(lines.size()) - 1;
    int top = picture.bottom() + 5;
    for (int i = 0; i < lines.size(); ++i) {
      const bool subtitle = subtitled && i == subtitleLine && i > 0;
      const QFont& font = subtitle ? subtitleFont : titleFont;
      painter->setFont(font);
      if (ground.isValid())
        painter->setPen(subtitle ? QColor(255, 255, 255, 204) : QColor(Qt::white));
      else
        painter->setPen(option.palette.color(subtitle ? QPalette::PlaceholderText : QPalette::Text));
      const int height = QFontMetrics(font).height();
      painter->drawText(QRect(picture.left(), top, picture.width(), height), Qt::AlignLeft | Qt::AlignVCenter,
                        lines[i]);
      top += height;
    }
    painter->restore();
  }
};

}  // namespace

QFont GridView::captionTitleFont() { return Appearance::font(Appearance::TextStyle::Caption, true); }
QFont GridView::captionSubtitleFont() { return Appearance::font(Appearance::TextStyle::Caption); }

namespace {

// `text` broken where the locale allows (Japanese too) into at most `maxLines` lines of `width`,
// the rest elided on the last. Japanese breaks (katakana words kept whole) through the kit's
// joins; lines read without them.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
  const QFontMetrics metrics(font);
  QStringList lines;
  QString rest = text.trimmed();
  // Lays out all lines but the last, which takes the whole remainder elided; with maxLines 1 the
  // loop is skipped.
  while (!rest.isEmpty() && lines.size() + 1 < maxLines) {
    const QString laidOut = textbreaks::forLayout(rest, font, width);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The text not yet placed stays in `rest` and still comes out, elided, as the last line.
    if (!line.isValid()) {
      layout.endLayout();
      break;
    }
    line.setLineWidth(width);
    // The line's start and length count characters of the laid-out text, joiners included, so the
    // cut is made there and the joiners are removed afterwards.
    const QString head = textbreaks::withoutJoiners(laidOut.mid(line.textStart(), line.textLength()));
    const QString after = textbreaks::withoutJoiners(laidOut.mid(line.textStart() + line.textLength())).trimmed();
    layout.endLayout();
    lines << metrics.elidedText(head.trimmed(), Qt::ElideRight, width);
    rest = after;
  }
  if (!rest.isEmpty()) lines << metrics.elidedText(rest, Qt::ElideRight, width);
  return lines;
}

}  // namespace

QStringList GridView::captionLines(const QString& caption, const QFont& titleFont, const QFont& subtitleFont,
                                   int width, int titleLines) {
  width = std::max(0, width);
  const qsizetype cut = caption.indexOf(u'\n');
  if (cut >= 0) {
    QStringList lines = wrapped(caption.left(cut), titleFont, width, std::max(1, titleLines));
    // An empty title still holds its line: "\nB" gives an empty line and "B", which keeps the
    // subtitle off the first line, where the delegate paints title text.
    if (lines.isEmpty()) lines << QString();
    // Folds further line breaks into spaces, so "A\nB\nC" has the subtitle "B C" on a single line.
    const QString subtitle = caption.mid(cut + 1).simplified();
    if (!subtitle.isEmpty()) lines << QFontMetrics(subtitleFont).elidedText(subtitle, Qt::ElideRight, width);
    return lines;
  }
  // One text: wrapped onto the second line.
  QStringList lines = wrapped(caption, titleFont, width, 2);
  if (lines.isEmpty()) return {QString()};
  return lines;
}

// Static movement keeps tiles from being dragged, and uniform sizes let the view reuse one size
// hint for all of them. The view does not take ownership of a delegate, so the delegate is made
// its child.
GridView::GridView(QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("oCollectionView"));
  setViewMode(QListView::IconMode);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setWrapping(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new TileDelegate(this));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &GridView::checkLastVisible);
}

void GridView::setModel(QAbstractItemModel* model) {
  QListView::setModel(model);
  if (!model) return;
  // Connected after the base class has made its own connections, so the view has handled the
  // insert or reset before the last tile is looked up.
  connect(model, &QAbstractItemModel::rowsInserted, this, &GridView::checkLastVisible);
  connect(model, &QAbstractItemModel::modelReset, this, &GridView::checkLastVisible);
}

void GridView::setTileSize(QSize tile) {
  // Zero columns makes applyColumns() return at once, so later resizes leave the fixed size alone.
  columns_ = 0;
  setGridSize(tile + QSize(8, 8));
  setIconSize(QSize(tile.width(), tile.width()));
}

void GridView::setColumns(int columns) {
  columns_ = std::max(1, columns);
  applyColumns();
}

void GridView::applyColumns() {
  if (columns_ <= 0) return;
  // For a 399 px viewport and 3 columns the cell is 133 and the tile 125, but the grid step is 398
  // / 3 = 132: three steps of 133 would reach the last pixel and push the third tile to the next
  // row.
  const int cell = viewport()->width() / columns_;
  const int tile = std::max(1, cell - 8);
  // QListView wraps a cell that reaches the viewport's last pixel: the row of cells ends short of it.
  const int across = std::max(1, (viewport()->width() - 1) / columns_);
  setGridSize(QSize(across, tile + kCaptionHeight + 8));
  setIconSize(QSize(tile, tile));
}

void GridView::checkLastVisible() {
  if (!model()) return;
  const int count = model()->rowCount(rootIndex());
  if (count == 0) {
    // An empty model is reported even while the view is hidden, as there is no tile whose
    // visibility could trigger the pager.
    pager_.willDisplay(0, 0);
    return;
  }
  if (!isVisible()) return;
  // visualRect runs a pending layout itself; laying out again on every scroll step would cost
  // a pass over every tile.
  const QRect last = visualRect(model()->index(count - 1, 0, rootIndex()));
  // Can report the same last tile repeatedly, once for each scroll step that still shows it.
  if (last.isValid() && last.intersects(viewport()->rect())) pager_.willDisplay(count - 1, count);
}

bool GridView::viewportEvent(QEvent* event) {
  // Runs before the base class handles the resize, so that it already works with the new grid
  // size.
  if (event->type() == QEvent::Resize) applyColumns();
  return QListView::viewportEvent(event);
}

void GridView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  applyColumns();
  // Comes last, so the tile is looked up in the grid that the new width gives.
  checkLastVisible();
}

}  // namespace ui

namespace ui {

namespace {
bool opensTile(const QKeyEvent* key) {
  // Enter on the keypad carries the keypad modifier, so that one is ignored; with Shift, Ctrl or
  // another modifier the key opens nothing.
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
  return key->key() == Qt::Key_Space && FocusRing::spaceForFocus();
}
}  // namespace

bool GridView::event(QEvent* event) {
  // Accepting the override makes Qt deliver the key to keyPressEvent() rather than fire a shortcut
  // bound to it. The type is tested first because the cast holds only for key events.
  if (event->type() == QEvent::ShortcutOverride && opensTile(static_cast<QKeyEvent*>(event)) &&
      currentIndex().isValid()) {
    event->accept();
    return true;
  }
  return QListView::event(event);
}

void GridView::keyPressEvent(QKeyEvent* event) {
  if (opensTile(event) && currentIndex().isValid()) {
    event->accept();
    // A held key opens the tile once; its repeats are accepted and dropped.
    if (event->isAutoRepeat()) return;
    FocusRing::rowOpenedByKey();
    emit clicked(currentIndex());
    return;
  }
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    // A Space that does not open the tile is passed on to the parent widget; the base class would
    // otherwise use it to select.
    event->ignore();
    return;
  }
  QListView::keyPressEvent(event);
}

void GridView::paintEvent(QPaintEvent* event) {
  // The tiles are painted first, so the focus frame lies over them.
  QListView::paintEvent(event);
  if (!hasFocus() || !FocusRing::keyboardFocus() || !currentIndex().isValid()) return;
  QPainter painter(viewport());
  FocusRing::paintRowFrame(painter, visualRect(currentIndex()), this);
}

}  // namespace ui
