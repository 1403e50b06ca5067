/*
 * Asks for one line of text in a dialog, with a variant that can mask the input. The static
 * functions create a dialog, fill it and queue it for showing; the answer comes later through the
 * click handler, as index 1 for save or the cancel index. Each edit rechecks the text and enables
 * or disables the save button, which governs the Return key as well.
 */
#include "ui/dialogs/EditTextDialogView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Fonts.h"
#include "ui/kit/Appearance.h"

EditTextDialogView::EditTextDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("EditTextDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  messageLbl_ = dialogparts::messageLabel(panel);
  textField_ = new QLineEdit(panel);
  textField_->setObjectName(QStringLiteral("oTextField"));
  textField_->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Body));
  textField_->setMinimumHeight(32);
  // A 1 px border in (201, 202, 202), corners of 2 px and a 5 px inner margin on the left.
  textField_->setStyleSheet(QStringLiteral(
      "QLineEdit { border: 1px solid rgb(201, 202, 202); border-radius: 2px; padding-left: 5px; "
      "background: white; color: black; }"));
  auto* row = new QHBoxLayout;
  cancelBtn_ = dialogparts::button(panel, "oCancelBtn");
  saveBtn_ = dialogparts::button(panel, "oSaveBtn");
  row->addWidget(cancelBtn_);
  row->addWidget(saveBtn_);
  contentsLayout()->addWidget(titleLbl_);
  contentsLayout()->addWidget(messageLbl_);
  contentsLayout()->addWidget(textField_);
  contentsLayout()->addLayout(row);
  connect(textField_, &QLineEdit::textChanged, this, &EditTextDialogView::textFieldTextDidChange);
  connect(saveBtn_, &QPushButton::clicked, this, &EditTextDialogView::save);
  connect(cancelBtn_, &QPushButton::clicked, this, &EditTextDialogView::cancel);
  // A disabled button ignores key presses, so Return in the text field does nothing while the text
  // is not accepted.
  setKeyButtons(cancelBtn_, saveBtn_);
}

// Returns before the dialog is visible. The window owns it and it is deleted after dismissal, so
// hold the result in a QPointer.
EditTextDialogView* EditTextDialogView::showWithTitle(const QString& title, const QString& message,
                                                      const QString& editText,
                                                      const QString& positiveButtonName,
                                                      const QString& negativeButtonName,
                                                      ClickButtonHandler handler) {
  auto* dialog = new EditTextDialogView;
  dialog->fill(title, message, editText, positiveButtonName, negativeButtonName, std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

void EditTextDialogView::fill(const QString& title, const QString& message,
                              const QString& editText, const QString& positiveButtonName,
                              const QString& negativeButtonName, ClickButtonHandler handler) {
  setClickButtonHandler(std::move(handler));
  titleLbl_->setText(title);
  messageLbl_->setText(message);
  // A hidden label takes no room in the layout, so this has to come before the height is measured
  // below.
  messageLbl_->setVisible(!message.isEmpty());
  textField_->setText(editText);
  // QLineEdit emits textChanged only on a real change: an empty editText in the new, empty field
  // emits nothing, and the save button would keep its default enabled state.
  textFieldTextDidChange();
  saveBtn_->setText(positiveButtonName);
  cancelBtn_->setText(negativeButtonName);
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

// Runs on opening and again whenever focus returns to the dialog; with everything selected, typing
// replaces the text.
void EditTextDialogView::focusFirst() {
  textField_->setFocus(Qt::OtherFocusReason);
  textField_->selectAll();
}

QString EditTextDialogView::editText() const { return textField_->text(); }

void EditTextDialogView::textFieldTextDidChange() {
  saveBtn_->setEnabled(acceptsText(textField_->text()));
}

// The handler runs before the dismissal, so it can still read editText() from an open dialog. With
// no handler set, the dialog stays open.
void EditTextDialogView::save() {
  if (!clickButtonHandler()) return;
  reportClick(1);
  dismissWithAnimated(true);
}

// Reports the base class's index 0 unless cancelButtonIndex is overridden; the handler must tell
// it from save's 1.
void EditTextDialogView::cancel() {
  if (!clickButtonHandler()) return;
  reportClick(cancelButtonIndex());
  dismissWithAnimated(true);
}

EditPasswordTextDialogView::EditPasswordTextDialogView(QWidget* window)
    : EditTextDialogView(window) {
  setObjectName(QStringLiteral("EditPasswordTextDialogView"));
}

EditPasswordTextDialogView* EditPasswordTextDialogView::showWithTitle(
    const QString& title, const QString& message, const QString& editText,
    const QString& placeholder, bool secure, const QString& positiveButtonName,
    const QString& negativeButtonName, ClickButtonHandler handler) {
  auto* dialog = new EditPasswordTextDialogView;
  dialog->oTextField()->setPlaceholderText(placeholder);
  // Password mode masks only the display: editText() still returns the characters as typed.
  dialog->oTextField()->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
  dialog->fill(title, message, editText, positiveButtonName, negativeButtonName, std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}
