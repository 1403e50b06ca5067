// The busy dialog: a panel with a running indicator; its owner keeps it and dismisses it when the
// work is done. Work that waits on something outside (a share or a device that stopped answering)
// gives it a button that calls the work off, pressed by Escape too, and may say what runs.
#pragma once

#include <functional>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

class ProgressDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static ProgressDialogView* show() { return showWithAnimated(true); }
  static ProgressDialogView* showWithAnimated(bool animated);
  // With `message` under the indicator and a Cancel that calls `cancel` once; the message then
  // reads `cancelling` until the owner dismisses the dialog.
  static ProgressDialogView* showWithMessage(const QString& message, const QString& cancelling,
                                             std::function<void()> cancel);

  explicit ProgressDialogView(QWidget* window = nullptr);

  // Adds the button ("oCancelBtn"); pressed once, it is turned off while the work winds down.
  void addCancelButton(const QString& title, std::function<void()> cancel);
  QLabel* oMessageLbl() const { return messageLbl_; }
  QPushButton* oCancelBtn() const { return cancelBtn_; }

 protected:
  // Return leaves the work running: only Escape or the button itself calls it off.
  void acceptByKey() override {}

 private:
  QLabel* messageLbl_ = nullptr;     // a child of the panel
  QPushButton* cancelBtn_ = nullptr;  // a child of the panel
};
