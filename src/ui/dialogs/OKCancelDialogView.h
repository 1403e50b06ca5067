// The confirmation dialog: a title, an optional message and either two buttons (cancel and
// OK), one button (whichever title was given) or none. OK reports 1, cancel 0; both then
// dismiss the dialog. SettingsDialogView behaves the same with its own look.
#pragma once

#include <QString>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

class OKCancelDialogView : public DialogBaseView {
  Q_OBJECT
 public:
  // Creates, fills and shows (animated) the dialog in the dialog host window.
  static OKCancelDialogView* showWithTitle(const QString& title, const QString& message,
                                           const QString& okButtonTitle,
                                           const QString& cancelButtonTitle,
                                           ClickButtonHandler handler);

  explicit OKCancelDialogView(QWidget* window = nullptr);

  void setMessageAlignment(Qt::Alignment alignment);
  // The message told anew while the dialog shows; the panel takes the height it needs.
  void setMessage(const QString& message);
  // The message area's height: 0 when there is no message, so the title stands alone.
  int messageAreaHeight() const;

  // Button actions: OK (index 1) and cancel (cancelButtonIndex, 0).
  void deleteAction();
  void cancel();

  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oMessageLbl() const { return messageLbl_; }
  QPushButton* oCancelBtn() const { return cancelBtn_; }
  QPushButton* oDeleteBtn() const { return deleteBtn_; }
  QPushButton* oOnlyBtn() const { return onlyBtn_; }
  QWidget* oOKCancelArea() const { return okCancelArea_; }

 protected:
  // Fills the dialog as the class methods do (steps before showing).
  void fill(const QString& title, const QString& message, const QString& okButtonTitle,
            const QString& cancelButtonTitle, ClickButtonHandler handler);
  // The button row lays its buttons out side by side (false: stacked).
  virtual bool buttonsSideBySide() const { return true; }
  void build();

 private:
  QLabel* titleLbl_ = nullptr;
  QLabel* messageLbl_ = nullptr;
  QWidget* messageArea_ = nullptr;
  QPushButton* cancelBtn_ = nullptr;
  QPushButton* deleteBtn_ = nullptr;
  QPushButton* onlyBtn_ = nullptr;
  QWidget* okCancelArea_ = nullptr;
  bool onlyIsOK_ = true;
};

class SettingsDialogView final : public OKCancelDialogView {
  Q_OBJECT
 public:
  static SettingsDialogView* showWithTitle(const QString& title, const QString& message,
                                           const QString& okButtonTitle,
                                           const QString& cancelButtonTitle,
                                           ClickButtonHandler handler);
  explicit SettingsDialogView(QWidget* window = nullptr);

 protected:
  bool buttonsSideBySide() const override { return false; }
};
