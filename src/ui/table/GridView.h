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
  void setTileSize(QSize tile);
  ScrollPager& pager() { return pager_; }

  // Checks whether the last tile shows and tells the pager (after scrolls, resizes, inserts).
  void checkLastVisible();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ScrollPager pager_;
};

}  // namespace ui
