// A row's place in a sectioned table: section and row, both from 0.
#pragma once

#include <compare>

namespace ui {

struct IndexPath {
  int section = 0;
  int row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

}  // namespace ui
