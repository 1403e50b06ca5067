/*
 * Builds a song's action menu and reports the pressed entry's index, which is also its slot in the
 * button array. Both ways of showing it follow the same steps: construct, fill in name, favourite
 * text and handler, measure the height, then show. The play queue is looked at once, during
 * construction, so a menu already open does not gain or lose its play-next entry when the queue
 * changes.
 */
#include "screens/dialogs/EditSongDialogView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "playback/control/MusicPlayManager.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

EditSongDialogView::EditSongDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("EditSongDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  contentsLayout()->addWidget(titleLbl_);
  // The two arrays run in parallel, and a position in them is the index reported: 3 is the
  // favourite entry in both. The loop begins at 1 so that Cancel, at 0, can be added last and sit
  // at the bottom.
  const char* outlets[] = {"oCancelBtn", "oAddBtn", "oDeleteBtn", "oFavoriteBtn", "oInsertBtn"};
  const char* titles[] = {"IDS_BTN_CANCEL", "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", "IDS_LBL_DIALOG_EDITSONG_DELETESONG",
                          "IDS_LBL_ADD_FAVORITE", "IDS_LBL_NEXTPLAY"};
  for (int i = 1; i <= 4; ++i) {
    QPushButton* b = dialogparts::button(panel, outlets[i]);
    b->setText(ui::Strings::ids(titles[i]));
    buttons_[i] = b;
    contentsLayout()->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, b] { selectCell(b); });
  }
  ui::Appearance::setButtonVariant(buttons_[2], QStringLiteral("destructive"));
  buttons_[0] = dialogparts::button(panel, outlets[0]);
  buttons_[0]->setText(ui::Strings::ids(titles[0]));
  contentsLayout()->addWidget(buttons_[0]);
  connect(buttons_[0], &QPushButton::clicked, this, &EditSongDialogView::cancel);
  // Nothing queued: "play next" would have nothing to follow.
  if (shell::listPlayManager().playListCount() == 0) buttons_[4]->setVisible(false);
}

// Sets contents only; the callers measure the height afterwards, once all texts are final.
void EditSongDialogView::fill(const QString& name, bool isFavorite, ClickButtonHandler handler) {
  setClickButtonHandler(std::move(handler));
  titleLbl_->setText(name);
  setFavoriteText(isFavorite);
}

EditSongDialogView* EditSongDialogView::showWithSongName(const QString& name, bool isFavorite,
                                                         ClickButtonHandler handler) {
  auto* dialog = new EditSongDialogView;
  dialog->fill(name, isFavorite, std::move(handler));
  // The play-next entry may have been hidden by the constructor, so the height is taken from the
  // layout as it now stands.
  dialog->setContentsHeight(dialogparts::designedHeight(dialog->contentsLayout()));
  dialog->showWithAnimated(true);
  return dialog;
}

EditSongDialogView* EditSongDialogView::showWithPlaylistSongName(const QString& name, ClickButtonHandler handler) {
  auto* dialog = new EditSongDialogView;
  // No favourite state is passed in, so the entry starts as "add"; setFavoriteText can change it
  // later.
  dialog->fill(name, false, std::move(handler));
  // Only the wording changes: the button stays in slot 2, so the handler gets 2 here as well and
  // must know which menu it opened.
  dialog->buttons_[2]->setText(ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETEPLAYLISTSONG"));
  dialog->setContentsHeight(dialogparts::designedHeight(dialog->contentsLayout()));
  dialog->showWithAnimated(true);
  return dialog;
}

void EditSongDialogView::setFavoriteText(bool isFavorite) {
  buttons_[3]->setText(ui::Strings::ids(isFavorite ? "IDS_LBL_DELETE_FAVORITE" : "IDS_LBL_ADD_FAVORITE"));
}

QPushButton* EditSongDialogView::button(int64_t index) const {
  return index >= 0 && index < 5 ? buttons_[index] : nullptr;
}

// Asks for the button's own hidden flag, which is already right before the dialog is shown;
// isVisible would be false until then.
bool EditSongDialogView::hasInsertRow() const { return !buttons_[4]->isHidden(); }

// The handler hears of the choice before the dismissal starts. A sender outside slots 1 to 4 keeps
// the index at -1 and just closes the menu.
void EditSongDialogView::selectCell(QPushButton* sender) {
  int64_t index = -1;
  for (int64_t i = 1; i < 5; ++i)
    if (buttons_[i] == sender) index = i;
  if (clickButtonHandler() && index > 0) reportClick(index);
  dismissWithAnimated(true);
}

// No reportClick here, so a handler cannot count on being called for every menu shown.
void EditSongDialogView::cancel() { dismissWithAnimated(true); }

std::vector<QAbstractButton*> EditSongDialogView::menuButtons() const {
  std::vector<QAbstractButton*> shown;
  // Slot order is also screen order in this menu. Cancel is left out, as is play next when it is
  // hidden.
  for (int i = 1; i < 5; ++i)
    if (buttons_[i] && !buttons_[i]->isHidden()) shown.push_back(buttons_[i]);
  return shown;
}

QString EditSongDialogView::menuTitle() const { return titleLbl_->text(); }
