// The painted rows of the quick-function list: the create row (one title), and a quick
// function's row (its type icon, its name in bold, its place in small grey text, its action).
// Rows are painted, not widgets with ticker labels, as every list here is; their texts tick as
// those labels do.
#pragma once

#include "ui/table/CellRenderer.h"

namespace quickui {

inline constexpr const char* kCreateQuickCellKind = "OvCreateQuickTableViewCell";
inline constexpr const char* kQuickListCellKind = "OvQuickListTableViewCell";

// Data: "title".
class OvCreateQuickTableViewCell final : public ui::CellRenderer {
 public:
  int height() const override { return 48; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

// Data: "name", "path", "action", "icon" (image name). The name and the place are ticker
// labels: a cut one keeps scrolling in every row.
class OvQuickListTableViewCell final : public ui::CellRenderer {
 public:
  static constexpr int kIconSide = 32;
  int height() const override { return 64; }
  bool isTicker() const override { return true; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

}  // namespace quickui
