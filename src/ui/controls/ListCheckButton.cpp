/*
 * Paints a check image picked from on_ and the button's down state. The pressed look is not
 * stored: pressed and released only ask for a repaint, and paintEvent reads isDown() through
 * shownImageName().
 */
#include "ui/controls/ListCheckButton.h"

#include <QPainter>

#include "ui/stores/ImageStore.h"

ListCheckButton::ListCheckButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSide, kSide);
  setCursor(Qt::PointingHandCursor);
  // The pressed image shows while the button is held.
  connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void ListCheckButton::setOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  update();
}

QString ListCheckButton::shownImageName() const {
  const char* name = on_ ? (isDown() ? "list_check_2_on" : "list_check_2_off")
                         : (isDown() ? "list_check_1_on" : "list_check_1_off");
  return QString::fromLatin1(name);
}

void ListCheckButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The image is requested for the button's size and pixel ratio, then drawn over the whole
  // button.
  painter.drawPixmap(rect(), ui::ImageStore::named(shownImageName(), size(), devicePixelRatioF()));
}
