// The busy dialog: a panel with a running indicator and no buttons; its owner keeps it and
// dismisses it when the work is done.
#pragma once

#include "ui/dialogs/DialogBaseView.h"

class ProgressDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static ProgressDialogView* show() { return showWithAnimated(true); }
  static ProgressDialogView* showWithAnimated(bool animated);

  explicit ProgressDialogView(QWidget* window = nullptr);
};
