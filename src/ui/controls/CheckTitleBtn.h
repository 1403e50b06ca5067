// A check box with a title, for dialogs: the box image shows on or off, and both the box and
// the title show their pressed look while the control is held. A click is the control's
// clicked() signal; its owner decides and sets `on`.
#pragma once

#include <QAbstractButton>
#include <QString>

class QLabel;

class CheckTitleBtn : public QAbstractButton {
 public:
  explicit CheckTitleBtn(QWidget* parent = nullptr);

  bool on() const { return on_; }
  void setOn(bool on);
  void setTitle(const QString& title);
  void setHighlighted(bool highlighted);
  bool isHighlighted() const { return highlighted_; }

  QLabel* oTitleLbl() const { return oTitleLbl_; }
  QLabel* oIconIV() const { return oIconIV_; }
  // The name of the box image now shown.
  QString shownImageName() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override {}

 private:
  void showImage();

  QLabel* oTitleLbl_;
  QLabel* oIconIV_;
  bool on_ = false;
  bool highlighted_ = false;
};
