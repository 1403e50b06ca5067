// The confirmation before a streaming service is signed out: a title, an optional message and
// the confirming and cancel buttons (or one button when only one title is given). Confirming
// reports 1 to the handler and then posts "closeLogOutView", which closes a sign-out screen
// shown modally in a list container (and nothing else); cancel reports the cancel index. Both
// dismiss the dialog.
#pragma once

#include <cstdint>

#include "ui/dialogs/OKCancelDialogView.h"

class LogOutDialogView final : public OKCancelDialogView {
  Q_OBJECT
 public:
  static LogOutDialogView* showWithTitle(const QString& title, const QString& message, const QString& okButtonTitle,
                                         const QString& cancelButtonTitle, int64_t viewType,
                                         ClickButtonHandler handler);

  explicit LogOutDialogView(QWidget* window = nullptr);

  int64_t deviceType() const { return deviceType_; }
  void setDeviceType(int64_t deviceType) { deviceType_ = deviceType; }
  // The view type the dialog was shown for.
  int64_t viewType() const { return viewType_; }

 private:
  int64_t deviceType_ = 0;
  int64_t viewType_ = 0;
};
