/*
 * Leaves clicks, the checked state and the toggled signal to QAbstractButton and adds only the
 * rows' switch size and drawing.
 */
#include "settings/ui/general/SettingSwitchButton.h"

#include <QPainter>

#include "settings/ui/rows/SettingCells.h"

namespace settingsui {

SettingSwitchButton::SettingSwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize SettingSwitchButton::sizeHint() const {
  return {SettingCellRenderer::kSwitchWidth, SettingCellRenderer::kSwitchHeight};
}

void SettingSwitchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Half a pixel in on each side keeps a one-pixel line along the edge inside the widget.
  paintSwitch(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), isChecked(), isEnabled());
}

}  // namespace settingsui
