/*
 * Keeps one optional colour per state and paints the one that applies. Every setter stores its
 * value and ends in applyColor, so the background follows at once, even when a colour changes
 * during a press.
 */
#include "ui/controls/HighlightedEffectButton.h"

#include "ui/controls/BaseCell.h"

HighlightedEffectButton::HighlightedEffectButton(QWidget* parent) : QPushButton(parent) {
  // Flat, so the background is the colour alone and not the style's bevel.
  setFlat(true);
  setBackgroundRole(QPalette::Button);
  connect(this, &QAbstractButton::pressed, this, [this] { setHighlighted(true); });
  connect(this, &QAbstractButton::released, this, [this] { setHighlighted(false); });
}

void HighlightedEffectButton::setNormalColor(std::optional<QColor> color) {
  normalColor_ = color;
  applyColor();
}

void HighlightedEffectButton::setHighlightedColor(std::optional<QColor> color) {
  highlightedColor_ = color;
  applyColor();
}

void HighlightedEffectButton::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  // setDown emits no signal, so a highlight set from code looks pressed without looping back here.
  if (isDown() != highlighted) setDown(highlighted);
  applyColor();
}

std::optional<QColor> HighlightedEffectButton::backgroundColor() const {
  return BaseCell::backgroundColor(this);
}

void HighlightedEffectButton::applyColor() {
  BaseCell::setBackgroundColor(this, highlighted_ ? highlightedColor_ : normalColor_);
}
