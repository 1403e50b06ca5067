#include "ui/stores/Fonts.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ui {

QFont Fonts::system(double pointSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("VL Gothic"),
                    QStringLiteral("VL PGothic")});
  font.setPixelSize(std::max(1, int(std::lround(pointSize))));
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace ui
