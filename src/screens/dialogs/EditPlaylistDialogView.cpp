/*
 * Builds a menu of six action buttons from one table, with Cancel below them, and reports the
 * index of the pressed button to the handler before dismissing itself. The table's index ties
 * everything together: it is the button's slot in the array, the number reported and the key for
 * looking a button up. The title must be set before the menu is shown, because the panel's height
 * is measured from it.
 */
#include "screens/dialogs/EditPlaylistDialogView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

namespace {
// Index, outlet and title of each button, in the menu's order.
struct ButtonRow {
  int64_t index;
  const char* outlet;
  const char* title;
};
// Row order is screen order and differs from index order: delete songs (5) stands above delete
// playlist (4). Each index must be unique and within 1 to 6, as it addresses a slot of buttons_;
// slot 0 is Cancel's.
constexpr ButtonRow kRows[] = {
    {1, "oEditNameBtn", "IDS_LBL_DIALOG_EDITPLAYLISTNAME_TITLE"},
    {2, "oAddSongBtn", "IDS_LBL_DIALOG_EDITPLAYLIST_ADDSONG2"},
    {3, "oSortSongBtn", "IDS_LBL_DIALOG_EDITPLAYLIST_SORTSONG2"},
    {5, "oDeleteSongBtn", "IDS_LBL_DIALOG_EDITPLAYLIST_DELETESONG2"},
    {4, "oDeletePlaylistBtn", "IDS_LBL_DIALOG_EDITPLAYLIST_DELETEPLAYLIST"},
    {6, "oExportBtn", "IDS_LBL_DIALOG_EDITPLAYLIST_EXPORT_TITLE"},
};
}  // namespace

EditPlaylistDialogView::EditPlaylistDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("EditPlaylistDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  contentsLayout()->addWidget(titleLbl_);
  for (const ButtonRow& row : kRows) {
    QPushButton* b = dialogparts::button(panel, row.outlet);
    b->setText(ui::Strings::ids(row.title));
    buttons_[row.index] = b;
    contentsLayout()->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, b] { selectCell(b); });
  }
  // Slot 4 is delete playlist, filled by the loop above, so this cannot move before it.
  ui::Appearance::setButtonVariant(buttons_[4], QStringLiteral("destructive"));
  buttons_[0] = dialogparts::button(panel, "oCancelBtn");
  buttons_[0]->setText(ui::Strings::ids("IDS_BTN_CANCEL"));
  contentsLayout()->addWidget(buttons_[0]);
  connect(buttons_[0], &QPushButton::clicked, this, &EditPlaylistDialogView::cancel);
}

EditPlaylistDialogView* EditPlaylistDialogView::showWithPlaylistName(const QString& name, ClickButtonHandler handler) {
  auto* dialog = new EditPlaylistDialogView;
  dialog->setClickButtonHandler(std::move(handler));
  dialog->setName(name);
  dialog->showWithAnimated(true);
  return dialog;
}

void EditPlaylistDialogView::setName(const QString& name) {
  titleLbl_->setText(ui::Strings::formatIds("IDS_LBL_DIALOG_EDITPLAYLIST_TITLE", {name}));
  // Measured after the text is set, so the height fits the new title.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

QPushButton* EditPlaylistDialogView::button(int64_t index) const {
  return index >= 0 && index < 7 ? buttons_[index] : nullptr;
}

// The search starts at 1, so Cancel or a button from elsewhere leaves the index at -1: nothing is
// reported, but the menu still goes.
void EditPlaylistDialogView::selectCell(QPushButton* sender) {
  int64_t index = -1;
  for (int64_t i = 1; i < 7; ++i)
    if (buttons_[i] == sender) index = i;
  if (clickButtonHandler() && index > 0) reportClick(index);
  dismissWithAnimated(true);
}

// Unlike the song menu, cancelling here is reported to the handler.
void EditPlaylistDialogView::cancel() {
  reportClick(cancelButtonIndex());
  dismissWithAnimated(true);
}

std::vector<QAbstractButton*> EditPlaylistDialogView::menuButtons() const {
  std::vector<QAbstractButton*> shown;
  // Walks the table rather than the slots to give the buttons in screen order, without Cancel.
  // isHidden tells only of a button hidden itself, so the list is right even before the menu is on
  // screen.
  for (const ButtonRow& row : kRows)
    if (!buttons_[row.index]->isHidden()) shown.push_back(buttons_[row.index]);
  return shown;
}

QString EditPlaylistDialogView::menuTitle() const { return titleLbl_->text(); }
