// A button whose background changes colour while it is pressed.
#pragma once

#include <QColor>
#include <QPushButton>
#include <optional>

class HighlightedEffectButton : public QPushButton {
 public:
  explicit HighlightedEffectButton(QWidget* parent = nullptr);

  // None: no background in that state.
  std::optional<QColor> normalColor() const { return normalColor_; }
  void setNormalColor(std::optional<QColor> color);
  std::optional<QColor> highlightedColor() const { return highlightedColor_; }
  void setHighlightedColor(std::optional<QColor> color);

  void setHighlighted(bool highlighted);
  bool isHighlighted() const { return highlighted_; }
  // The background drawn now, none when there is none.
  std::optional<QColor> backgroundColor() const;

 private:
  void applyColor();

  std::optional<QColor> normalColor_;
  std::optional<QColor> highlightedColor_;
  bool highlighted_ = false;
};
