// The row of the artist and category lists: an optional icon (the format and sampling-rate
// groups' hi-res or standard mark), a title and an info line under it (counts). A painted
// row, one value per row, as the song and album rows are.
#pragma once

#include <QMetaType>
#include <QString>
#include <memory>

#include "ui/table/CellRenderer.h"

class BaseMediaItem;

namespace screens {

struct TitleInfoCellData {
  std::shared_ptr<BaseMediaItem> item;
  QString title;
  QString info;
  QString iconName;  // empty: no icon
  bool indexTitlesHidden = false;
};

class TitleInfoCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 56;
  static constexpr int kIconSide = 32;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

}  // namespace screens

Q_DECLARE_METATYPE(screens::TitleInfoCellData)
