// The version dialog: the program's name over its version, the copyright line and one OK
// button that closes it.
#pragma once

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

namespace settingsui {

// The program's short version, as the build sets it.
const char* applicationShortVersion();

class VersionDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  // Builds the dialog and shows it over the host window.
  static VersionDialogView* show();

  explicit VersionDialogView(QWidget* window = nullptr);

  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oVersionLbl() const { return versionLbl_; }
  QLabel* oCopyrightLbl() const { return copyrightLbl_; }
  QPushButton* oOKBtn() const { return okBtn_; }

 private:
  QLabel* titleLbl_;
  QLabel* versionLbl_;
  QLabel* copyrightLbl_;
  QPushButton* okBtn_;
};

}  // namespace settingsui
