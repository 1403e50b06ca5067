// The list check mark as a button: the round check image on or off, its pressed look while held.
// A click is the button's clicked() signal; its owner decides and sets `on`.
#pragma once

#include <QAbstractButton>
#include <QString>

class ListCheckButton : public QAbstractButton {
 public:
  static constexpr int kSide = 22;
  explicit ListCheckButton(QWidget* parent = nullptr);
  bool on() const { return on_; }
  void setOn(bool on);
  // "list_check_2_off" on, "list_check_1_off" off; "_on" in place of "_off" while pressed.
  QString shownImageName() const;
  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool on_ = false;
};
