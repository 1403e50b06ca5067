// The busy dialog: a panel with a running indicator; its owner keeps it and dismisses it when the
// work is done. A wait the user may call off says what runs and has a Cancel (Escape too).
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

  QLabel* oMessageLbl() const { return messageLbl_; }
  QPushButton* oCancelBtn() const { return cancelBtn_; }

 private:
  void addCancel(const QString& message, const QString& cancelling, std::function<void()> cancel);

  QLabel* messageLbl_ = nullptr;
  QPushButton* cancelBtn_ = nullptr;
};
