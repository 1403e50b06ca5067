// The on/off switch of a settings header, drawn as the settings rows draw theirs; a click
// toggles it.
#pragma once

#include <QAbstractButton>

namespace settingsui {

class SettingSwitchButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SettingSwitchButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace settingsui
