// The row of a sub-folder in the folder browser: a drawn folder glyph, the folder's name and
// an arrow, as high as a song row so both kinds scroll by the same arithmetic.
#pragma once

#include <QMetaType>
#include <QString>

#include "ui/table/CellRenderer.h"

namespace screens {

struct FolderCellData {
  QString name;
  bool indexTitlesHidden = false;
};

class FolderCellRenderer final : public ui::CellRenderer {
 public:
  explicit FolderCellRenderer(int height) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  int height_;
};

}  // namespace screens

Q_DECLARE_METATYPE(screens::FolderCellData)
