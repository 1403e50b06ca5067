// The screens' fonts: one fixed family (DejaVu Sans, with VL Gothic for Japanese) so layouts
// and screenshots look the same on every machine; sizes in points as the designs give them.
#pragma once

#include <QFont>

namespace ui {

class Fonts {
 public:
  static QFont system(double pointSize, bool bold = false);
  static QFont bold(double pointSize) { return system(pointSize, true); }
};

}  // namespace ui
