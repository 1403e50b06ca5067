// The named colours of the designs, each with a light and a dark variant. An unknown name
// gives a loud magenta and is logged once, so a missing colour shows on screen.
#pragma once

#include <QColor>
#include <QString>

namespace ui {

class ColorStore {
 public:
  static QColor named(const QString& name);
  // The variant for a light or a dark background, whatever the program's mode (a dark screen
  // inside a light program, or the reverse).
  static QColor named(const QString& name, bool dark);
  static bool contains(const QString& name);
  static void setDark(bool dark);
  static bool isDark();
};

}  // namespace ui
