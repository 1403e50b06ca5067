// The dialog in front of the external device settings while the firmware check asks the server
// and while an update downloads and writes: a title, a turning indicator and a progress text
// ("25%"). It has no buttons and Escape does not close it: only the steps of the check or the
// update do, each ending in a dialog that tells the outcome.
#pragma once

#include "ui/dialogs/DialogBaseView.h"

class QLabel;

namespace settingsui {

class DACUpdateCheckProgressDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  // The firmware check's own title.
  static DACUpdateCheckProgressDialogView* show();
  static DACUpdateCheckProgressDialogView* showWithTitle(const QString& title);
  static DACUpdateCheckProgressDialogView* showWithProgress(const QString& title, const QString& progress);

  explicit DACUpdateCheckProgressDialogView(QWidget* window = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  QString progress() const;
  void setProgress(const QString& progress);
  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oProgressLbl() const { return progressLbl_; }

 protected:
  void cancelByKey() override {}
  void acceptByKey() override {}

 private:
  QLabel* titleLbl_;
  QLabel* progressLbl_;
};

}  // namespace settingsui
