#include "screens/home/QuickTileLayout.h"

#include <algorithm>

namespace screens::quicktiles {

int cellMinWidth(bool pad) {
  // The phone's smaller side, in the design's points: the list is laid out in those points, and a
  // desktop screen's side (a thousand pixels and more) would leave one tile to a line in most windows.
  constexpr int kPhoneSide = 375;
  return pad ? 172 : (kPhoneSide - 48) / 2;
}

int numberOfCellsPerLine(int width, int minWidth) {
  const int room = width - kInsetLeft - kInsetRight;
  if (minWidth <= 0 || room <= 0) return 1;
  int n = room / minWidth;
  if (room < n * minWidth + (n - 1) * kSpacing) --n;
  return std::max(1, n);
}

int numberOfRows(size_t tiles, int width, int minWidth) {
  const size_t perLine = size_t(numberOfCellsPerLine(width, minWidth));
  return int((tiles + perLine - 1) / perLine);
}

int cellHeight(size_t count, int width, int minWidth) {
  if (count <= 1) return 172;
  return numberOfRows(count + 1, width, minWidth) * 104 + 84;
}

QSize tileSize(size_t count, int width, int minWidth) {
  if (count == 0) return {std::max(0, (width - 48) / 2), kTileHeight};
  const int n = numberOfCellsPerLine(width, minWidth);
  return {std::max(0, (width - (kInsetLeft + kInsetRight + (n - 1) * kSpacing)) / n), kTileHeight};
}

}  // namespace screens::quicktiles
