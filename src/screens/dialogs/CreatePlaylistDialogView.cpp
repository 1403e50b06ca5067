/*
 * Builds the playlist name dialog on the heap, gives it its texts, its Save and Cancel titles and
 * the handler, then shows it and returns it to the caller. The shorter overload only adds a stock
 * message and passes on to the longer one, so there is a single path to the screen.
 */
#include "screens/dialogs/CreatePlaylistDialogView.h"

#include "ui/stores/Strings.h"

CreatePlaylistDialogView::CreatePlaylistDialogView(QWidget* window) : EditTextDialogView(window) {
  setObjectName(QStringLiteral("CreatePlaylistDialogView"));
}

CreatePlaylistDialogView* CreatePlaylistDialogView::showWithTitle(const QString& title, const QString& playlistName,
                                                                  ClickButtonHandler handler) {
  // Four arguments select the other overload, so this does not call itself.
  return showWithTitle(title, ui::Strings::ids("IDS_LBL_DIALOG_CREATEPLAYLIST_MASSAGE"), playlistName,
                       std::move(handler));
}

CreatePlaylistDialogView* CreatePlaylistDialogView::showWithTitle(const QString& title, const QString& message,
                                                                  const QString& name, ClickButtonHandler handler) {
  auto* dialog = new CreatePlaylistDialogView;
  dialog->fill(title, message, name, ui::Strings::ids("IDS_BTN_SAVE"), ui::Strings::ids("IDS_BTN_CANCEL"),
               std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}
