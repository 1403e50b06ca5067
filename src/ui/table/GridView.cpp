#include "ui/table/GridView.h"

#include <QScrollBar>

namespace ui {

GridView::GridView(QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("oCollectionView"));
  setViewMode(QListView::IconMode);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setWrapping(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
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
  setGridSize(QSize(cell, tile + 44 + 8));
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

void GridView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  applyColumns();
  checkLastVisible();
}

}  // namespace ui
