// The screens' face: one fixed family (DejaVu Sans, with M PLUS 1 for Japanese) so layouts and
// screenshots look the same on every machine. Sizes are in device-independent pixels (not
// typographic points, which would grow them by a third); screens take them from ui::TypeScale.
#pragma once

#include <QFont>

namespace ui {

class Fonts {
 public:
  static QFont system(double pointSize, bool bold = false);
  static QFont bold(double pointSize) { return system(pointSize, true); }
};

}  // namespace ui
