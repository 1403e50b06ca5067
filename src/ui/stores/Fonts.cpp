#include "ui/stores/Fonts.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ui {

QFont Fonts::system(double pointSize, bool bold) {
  QFont font;
  // VL PGothic before VL Gothic: the latter's Latin is monospaced, and a Japanese desktop
  // would otherwise lay Latin titles out in it.
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("VL PGothic"), QStringLiteral("VL Gothic")});
  font.setPixelSize(std::max(1, int(std::lround(pointSize))));
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace ui
