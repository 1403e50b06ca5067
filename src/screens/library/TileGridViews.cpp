#include "screens/library/TileGridViews.h"

#include "shell/FormFactor.h"

namespace screens {

ui::GridView* makeTileGrid(QWidget* parent, QAbstractItemModel* tiles, std::function<void(int)> selected) {
  auto* grid = new ui::GridView(parent);
  grid->setObjectName(QStringLiteral("oCollectionView"));
  grid->setModel(tiles);
  grid->setColumns(shell::isPad() ? 4 : 3);
  grid->hide();
  QObject::connect(grid, &QAbstractItemView::clicked, parent,
                   [selected = std::move(selected)](const QModelIndex& index) { selected(index.row()); });
  return grid;
}

QLabel* makeErrorLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("oErrorLabel"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->hide();
  return label;
}

}  // namespace screens
