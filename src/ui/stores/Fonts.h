// The screens' fonts: one fixed family (DejaVu Sans, with M PLUS 1 for Japanese) so layouts
// and screenshots look the same on every machine. Sizes are the designs' points, one point to
// one device-independent pixel (not a typographic point, which would grow them by a third).
#pragma once

#include <QFont>

namespace ui {

class Fonts {
 public:
  static QFont system(double pointSize, bool bold = false);
  static QFont bold(double pointSize) { return system(pointSize, true); }
};

}  // namespace ui
