// The busy dialog: a panel with a running indicator and no buttons; its owner keeps it and
// dismisses it when the work is done. Work that waits on something outside (a share that stopped
// answering) gives it a button that calls the work off, pressed by Escape too.
#pragma once

#include <functional>

#include "ui/dialogs/DialogBaseView.h"

class QPushButton;

class ProgressDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static ProgressDialogView* show() { return showWithAnimated(true); }
  static ProgressDialogView* showWithAnimated(bool animated);

  explicit ProgressDialogView(QWidget* window = nullptr);

  // Adds the button ("oCancelBtn"); pressed once, it is turned off while the work winds down.
  void addCancelButton(const QString& title, std::function<void()> cancel);
  QPushButton* oCancelBtn() const { return cancelBtn_; }

 protected:
  // Return leaves the work running: only Escape or the button itself calls it off.
  void acceptByKey() override {}

 private:
  QPushButton* cancelBtn_ = nullptr;  // a child of the panel
};
