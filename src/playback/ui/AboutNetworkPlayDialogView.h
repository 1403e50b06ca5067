// What playing on network devices means here: a title, the explanation, a button that opens the
// settings (tag 1) and one that goes on (tag 2). Every button tells the handler, when there is
// one, with the dialog and its tag, then closes the dialog.
#pragma once

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

namespace playbackui {

class AboutNetworkPlayDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static constexpr int64_t kSettingsButtonTag = 1;
  static constexpr int64_t kOKButtonTag = 2;

  // Builds the dialog, keeps `handler` for its buttons and shows it over the host window.
  static AboutNetworkPlayDialogView* showWithAnimated(bool animated, ClickButtonHandler handler);

  explicit AboutNetworkPlayDialogView(QWidget* window = nullptr);

  // The action of every button: the handler with the button's tag, then the dialog closes.
  void buttonAction(int64_t tag);

  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oMessageLbl() const { return messageLbl_; }
  QPushButton* oSettingBtn() const { return settingBtn_; }
  QPushButton* oOKBtn() const { return okBtn_; }

 private:
  QLabel* titleLbl_;
  QLabel* messageLbl_;
  QPushButton* settingBtn_;
  QPushButton* okBtn_;
};

}  // namespace playbackui
