#include "ui/stores/Fonts.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ui {

QFont Fonts::system(double pointSize, bool bold) {
  QFont font;
  // Japanese in M PLUS 1, which has a real bold weight (VL Gothic has regular only, so bold
  // Japanese would draw as regular); VL PGothic covers the few signs M PLUS lacks. VL PGothic
  // before VL Gothic: the latter's Latin is monospaced, and a Japanese desktop would otherwise
  // lay Latin titles out in it.
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("M PLUS 1"), QStringLiteral("VL PGothic"),
                    QStringLiteral("VL Gothic")});
  font.setPixelSize(std::max(1, int(std::lround(pointSize))));
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace ui
