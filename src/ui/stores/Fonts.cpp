#include "ui/stores/Fonts.h"

#include <QStringList>

namespace ui {

QFont Fonts::system(double pointSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("VL Gothic"),
                    QStringLiteral("VL PGothic")});
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace ui
