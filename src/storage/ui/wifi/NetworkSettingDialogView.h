// The dialog shown while the Wi-Fi storage device joins a network: a message and a running
// indicator, no buttons. Its owner closes it when the device has answered.
#pragma once

#include "ui/dialogs/DialogBaseView.h"

class QLabel;

namespace storageui {

class NetworkSettingDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static NetworkSettingDialogView* show() { return showWithAnimated(true); }
  static NetworkSettingDialogView* showWithAnimated(bool animated);

  explicit NetworkSettingDialogView(QWidget* window = nullptr);
  QLabel* oMessageLbl() const { return messageLbl_; }

 private:
  QLabel* messageLbl_;
};

}  // namespace storageui
