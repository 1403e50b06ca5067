// Showing a child before its window shows.
#pragma once

#include <QWidget>

namespace ui {

// As setVisible, but a child that is not hidden is left alone: it already shows, or shows with
// its parent. Shown ahead of its window, a widget and everything under it is polished at once,
// and polished again when it moves into the window (a screen pushed onto a stack).
inline void setShown(QWidget* widget, bool shown) {
  if (shown && !widget->isHidden()) return;
  widget->setVisible(shown);
}

}  // namespace ui
