#include "ui/table/GridView.h"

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

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.decorationSize.width(), option.decorationSize.height() + GridView::kCaptionHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    painter->save();
    const QSize side = option.decorationSize;
    const QRect picture(option.rect.left() + (option.rect.width() - side.width()) / 2, option.rect.top(),
                        side.width(), side.height());
    // A tile's own ground, when its item gives one; the window's text colours would not read on
    // it, so its caption is white.
    const QVariant ground = index.data(Qt::BackgroundRole);
    if (ground.isValid()) painter->fillRect(option.rect, ground.value<QBrush>());
    if (option.state & QStyle::State_Selected)
      painter->fillRect(option.rect, ui::Appearance::selectedRowFill());
    item.icon.paint(painter, picture);
    const QFont titleFont = GridView::captionTitleFont(), subtitleFont = GridView::captionSubtitleFont();
    // The model's own text: the style option's has its line break turned into a line separator.
    const QString caption = index.data(Qt::DisplayRole).toString();
    const QStringList lines = GridView::captionLines(caption, titleFont, subtitleFont, picture.width());
    const bool subtitled = caption.contains(u'\n');
    int top = picture.bottom() + 5;
    for (int i = 0; i < lines.size(); ++i) {
      const bool subtitle = subtitled && i == 1;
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

QStringList GridView::captionLines(const QString& caption, const QFont& titleFont, const QFont& subtitleFont,
                                   int width) {
  width = std::max(0, width);
  const qsizetype cut = caption.indexOf(u'\n');
  if (cut >= 0) {
    QStringList lines{QFontMetrics(titleFont).elidedText(caption.left(cut), Qt::ElideRight, width)};
    const QString subtitle = caption.mid(cut + 1).simplified();
    if (!subtitle.isEmpty()) lines << QFontMetrics(subtitleFont).elidedText(subtitle, Qt::ElideRight, width);
    return lines;
  }
  // One text: broken where the locale allows (Japanese too), the rest elided on line two.
  // Japanese breaks (katakana words kept whole) through the kit's joins; lines read without them.
  const QString laidOut = textbreaks::forLayout(caption, titleFont, width);
  QTextLayout layout(laidOut, titleFont);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  QTextLine first = layout.createLine();
  if (!first.isValid()) return {QString()};
  first.setLineWidth(width);
  const QString head = textbreaks::withoutJoiners(laidOut.mid(first.textStart(), first.textLength()));
  layout.endLayout();
  const QString rest = textbreaks::withoutJoiners(laidOut.mid(first.textStart() + first.textLength())).trimmed();
  lines << QFontMetrics(titleFont).elidedText(head.trimmed(), Qt::ElideRight, width);
  if (!rest.isEmpty()) lines << QFontMetrics(titleFont).elidedText(rest, Qt::ElideRight, width);
  return lines;
}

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
  connect(model, &QAbstractItemModel::rowsInserted, this, &GridView::checkLastVisible);
  connect(model, &QAbstractItemModel::modelReset, this, &GridView::checkLastVisible);
}

void GridView::setTileSize(QSize tile) {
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
    pager_.willDisplay(0, 0);
    return;
  }
  if (!isVisible()) return;
  // visualRect runs a pending layout itself; laying out again on every scroll step would cost
  // a pass over every tile.
  const QRect last = visualRect(model()->index(count - 1, 0, rootIndex()));
  if (last.isValid() && last.intersects(viewport()->rect())) pager_.willDisplay(count - 1, count);
}

bool GridView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) applyColumns();
  return QListView::viewportEvent(event);
}

void GridView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  applyColumns();
  checkLastVisible();
}

}  // namespace ui

namespace ui {

namespace {
bool opensTile(const QKeyEvent* key) {
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
  return key->key() == Qt::Key_Space && FocusRing::spaceForFocus();
}
}  // namespace

bool GridView::event(QEvent* event) {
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
    if (event->isAutoRepeat()) return;
    FocusRing::rowOpenedByKey();
    emit clicked(currentIndex());
    return;
  }
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    event->ignore();
    return;
  }
  QListView::keyPressEvent(event);
}

void GridView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  if (!hasFocus() || !FocusRing::keyboardFocus() || !currentIndex().isValid()) return;
  QPainter painter(viewport());
  FocusRing::paintRowFrame(painter, visualRect(currentIndex()), this);
}

}  // namespace ui
