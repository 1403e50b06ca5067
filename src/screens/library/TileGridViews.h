// The views the library lists share for sources they cannot list as rows: the streaming
// sources' tile grid and the label a source without a list shows.
#pragma once

#include <QLabel>
#include <functional>

#include "ui/table/GridView.h"

class QAbstractItemModel;

namespace screens {

// A grid over `tiles`, hidden until a streaming source shows, with the form factor's columns; a
// click hands the tile's row to `selected`.
ui::GridView* makeTileGrid(QWidget* parent, QAbstractItemModel* tiles, std::function<void(int)> selected);

// A centred, wrapped label, hidden until a source shows that cannot be listed.
QLabel* makeErrorLabel(QWidget* parent);

}  // namespace screens
