// A grid of tiles (album, playlist and artist grids): a QListView in icon mode over a list
// model, tiles of one fixed size, and a ScrollPager that asks for the next page when the
// last tile enters the viewport.
#pragma once

#include <QListView>

#include "ui/table/ScrollPager.h"

class QAbstractItemModel;

namespace ui {

class GridView : public QListView {
  Q_OBJECT
 public:
  explicit GridView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  // Tiles of a fixed size, spaced by 8 px.
  void setTileSize(QSize tile);
  // `columns` tiles across the viewport: width (viewport width / columns) - 8, height that + 44;
  // kept on resize.
  void setColumns(int columns);
  ScrollPager& pager() { return pager_; }

  // Checks whether the last tile shows and tells the pager (after scrolls, resizes, inserts).
  void checkLastVisible();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyColumns();

  ScrollPager pager_;
  int columns_ = 0;
};

}  // namespace ui
