/*
 * Builds the equaliser's name entry and its menu for a user preset, and hands the user's answer
 * back as a number. Callers go through showWithTitle, which creates the dialog, fills it in and
 * then animates it in. In the menu, a press runs through selectCell, which looks up the button's
 * tag, reports it and closes the dialog.
 */
#include "settings/ui/equalizer/EqualizerDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

SaveEqualizerDialogView::SaveEqualizerDialogView(QWidget* window) : EditTextDialogView(window) {
  setObjectName(QStringLiteral("SaveEqualizerDialogView"));
  oTextField()->setStyleSheet(QStringLiteral(
      "QLineEdit { border: 1px solid rgb(201, 202, 202); border-radius: 2px; padding-left: 5px; }"));
}

SaveEqualizerDialogView* SaveEqualizerDialogView::showWithTitle(const QString& title, const QString& defaultName,
                                                                ClickButtonHandler handler) {
  auto* dialog = new SaveEqualizerDialogView;
  dialog->fill(title, ui::Strings::ids("IDS_TITLE_SAVEMESSAGE"), defaultName, ui::Strings::ids("IDS_BTN_SAVE"),
               ui::Strings::ids("IDS_BTN_CANCEL"), std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

EditEqualizerPresetDialogView::EditEqualizerPresetDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("EditEqualizerPresetDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  contentsLayout()->addWidget(titleLbl_);
  struct Row {
    int64_t tag;
    const char* outlet;
    const char* title;
  };
  for (const Row& row : {Row{kRename, "oRenameBtn", "IDS_LBL_DIALOG_EQUALIZERPRESET_RENAME"},
                         Row{kDelete, "oDeleteBtn", "IDS_LBL_DIALOG_EQUALIZERPRESET_DELETE"},
                         Row{0, "oCancelBtn", "IDS_BTN_CANCEL"}}) {
    QPushButton* b = dialogparts::button(panel, row.outlet);
    b->setText(ui::Strings::ids(row.title));
    // The tag doubles as the index, so tags must stay within 0 to 2, the array's bounds.
    buttons_[row.tag] = b;
    contentsLayout()->addWidget(b);
    // The cancel button reports 0 through the same path as the others.
    connect(b, &QPushButton::clicked, this, [this, b] { selectCell(b); });
  }
  // Has to follow the loop, which fills buttons_.
  ui::Appearance::setButtonVariant(buttons_[kDelete], QStringLiteral("destructive"));
}

// Rename and delete, in the order shown; cancel is left out.
std::vector<QAbstractButton*> EditEqualizerPresetDialogView::menuButtons() const {
  return {buttons_[kRename], buttons_[kDelete]};
}

QString EditEqualizerPresetDialogView::menuTitle() const { return titleLbl_->text(); }

EditEqualizerPresetDialogView* EditEqualizerPresetDialogView::showWithTitle(const QString& title,
                                                                            ClickButtonHandler handler) {
  auto* dialog = new EditEqualizerPresetDialogView;
  dialog->setClickButtonHandler(std::move(handler));
  dialog->titleLbl_->setText(title);
  // Measured once the title is in, because its text counts towards the height.
  dialog->setContentsHeight(dialogparts::designedHeight(dialog->contentsLayout()));
  dialog->showWithAnimated(true);
  return dialog;
}

QPushButton* EditEqualizerPresetDialogView::button(int64_t tag) const {
  return tag >= 0 && tag < 3 ? buttons_[tag] : nullptr;
}

// Finds the tag by comparing pointers: the delete button sits at index 2, so 2 is reported. With
// no handler set, or a sender that is none of the three, nothing is reported and the dialog still
// closes. The report comes before the dismissal, so the handler can still read the dialog.
void EditEqualizerPresetDialogView::selectCell(QPushButton* sender) {
  for (int64_t tag = 0; tag < 3; ++tag)
    if (buttons_[tag] == sender && clickButtonHandler()) reportClick(tag);
  dismissWithAnimated(true);
}

void EditEqualizerPresetDialogView::cancel() { dismissWithAnimated(true); }
