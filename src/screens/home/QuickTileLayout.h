// The geometry of the home screen's quick-function grid: how wide a tile must be at least, how
// many fit a line of a given width, how many lines a number of tiles takes, how high the row is
// for a number of quick functions, and how big each tile is. Pure arithmetic, in pixels.
#pragma once

#include <QSize>
#include <cstddef>

namespace screens::quicktiles {

inline constexpr int kTileHeight = 88;
inline constexpr int kInsetTop = 24, kInsetLeft = 16, kInsetBottom = 40, kInsetRight = 16, kSpacing = 16;

// 172 in the wide layout; in the narrow one, half of a 375-wide phone's screen less 48 (163).
int cellMinWidth(bool pad);
// Tiles that fit a line of `width` (at least 1).
int numberOfCellsPerLine(int width, int minWidth);
// Lines for `tiles` tiles.
int numberOfRows(size_t tiles, int width, int minWidth);
// The row's height for `count` quick functions: 172 for none or one, else 104 a line of the
// functions and the settings tile, plus 84.
int cellHeight(size_t count, int width, int minWidth);
// A tile's size: half the room when there is no function, else the line's share.
QSize tileSize(size_t count, int width, int minWidth);

}  // namespace screens::quicktiles
