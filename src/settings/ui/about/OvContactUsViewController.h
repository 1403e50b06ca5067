// The contact screen: the maker's contact form (opened in the browser) with its explanation
// and, where the string table's locale has them (its "IDS_LOCALIZABLE_ID" is 1), the general
// and mobile phone numbers. A desktop has no dialler, so a number opens a dialog that shows it
// with a button copying it to the clipboard. The store review row of a phone app has no
// counterpart here and is not shown.
#pragma once

#include <optional>

#include "shell/content/ContentScreen.h"
#include "ui/dialogs/OKCancelDialogView.h"

class QLabel;
class QPushButton;

namespace settingsui {

// The number a phone text gives: the text without its last four characters (a note such as
// "(代表)"), trimmed; none when nothing is left.
std::optional<QString> phoneNumberFromText(const QString& text);

// The contact channels of the first section.
class ContactUsCell final : public QWidget {
  Q_OBJECT
 public:
  explicit ContactUsCell(QWidget* parent = nullptr);

  // Shows or hides the phone buttons by the locale of the string table (0, 2, 3 hidden; 1
  // shown).
  void applyLocalize(int localizeID);

  QPushButton* oGeneralPhoneBtn() const { return generalPhoneBtn_; }
  QPushButton* oMobilePhoneBtn() const { return mobilePhoneBtn_; }
  QWidget* oPhoneArea() const { return phoneArea_; }
  QPushButton* oFormBtn() const { return formBtn_; }
  QLabel* oExplainLbl() const { return explainLbl_; }

 private:
  QPushButton* generalPhoneBtn_;
  QPushButton* mobilePhoneBtn_;
  QWidget* phoneArea_;
  QPushButton* formBtn_;
  QLabel* explainLbl_;
};

class OvContactUsViewController final : public shell::ContentScreen {
  Q_OBJECT
 public:
  explicit OvContactUsViewController(QWidget* parent = nullptr);

  ContactUsCell* contactUsCell() const { return contactUsCell_; }
  // A phone button's action: the number in a dialog with Copy and Cancel.
  static OKCancelDialogView* showPhoneNumber(const QString& phoneText);

 private:
  ContactUsCell* contactUsCell_;
};

}  // namespace settingsui
