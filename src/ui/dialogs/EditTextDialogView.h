// Text entry: a title, a message, a field and Save and Cancel. Save is enabled only while the
// text is acceptable (not empty); Save reports 1 and Cancel 0, each then dismissing, and only
// when a handler is set. The handler reads the text from editText(). The password variant
// also takes a placeholder and a secure flag, and accepts 8 characters or more.
#pragma once

#include <QString>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QLineEdit;
class QPushButton;

class EditTextDialogView : public DialogBaseView {
  Q_OBJECT
 public:
  static EditTextDialogView* showWithTitle(const QString& title, const QString& message,
                                           const QString& editText,
                                           const QString& positiveButtonName,
                                           const QString& negativeButtonName,
                                           ClickButtonHandler handler);

  explicit EditTextDialogView(QWidget* window = nullptr);

  QString editText() const;
  void save();
  void cancel();

  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oMessageLbl() const { return messageLbl_; }
  QPushButton* oCancelBtn() const { return cancelBtn_; }
  QPushButton* oSaveBtn() const { return saveBtn_; }
  QLineEdit* oTextField() const { return textField_; }

 protected:
  virtual bool acceptsText(const QString& text) const { return !text.isEmpty(); }
  void fill(const QString& title, const QString& message, const QString& editText,
            const QString& positiveButtonName, const QString& negativeButtonName,
            ClickButtonHandler handler);
  void textFieldTextDidChange();
  // The cursor goes to the field, its text chosen, so typing replaces a proposed name.
  void focusFirst() override;

 private:
  QLabel* titleLbl_;
  QLabel* messageLbl_;
  QLineEdit* textField_;
  QPushButton* cancelBtn_;
  QPushButton* saveBtn_;
};

class EditPasswordTextDialogView final : public EditTextDialogView {
  Q_OBJECT
 public:
  static constexpr int kMinimumLength = 8;

  static EditPasswordTextDialogView* showWithTitle(const QString& title, const QString& message,
                                                   const QString& editText,
                                                   const QString& placeholder, bool secure,
                                                   const QString& positiveButtonName,
                                                   const QString& negativeButtonName,
                                                   ClickButtonHandler handler);

  explicit EditPasswordTextDialogView(QWidget* window = nullptr);

 protected:
  // Counted in characters, not UTF-16 units.
  bool acceptsText(const QString& text) const override {
    return text.toUcs4().size() >= kMinimumLength;
  }
};
