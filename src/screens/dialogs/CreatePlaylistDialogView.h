// The name entry for a new or renamed playlist (and names of the same kind): a title, a
// message, one line and Save (1) and Cancel (0). Save is enabled while the line is not empty;
// whether the name is free is for the caller to test after Save.
#pragma once

#include "ui/dialogs/EditTextDialogView.h"

class CreatePlaylistDialogView final : public EditTextDialogView {
  Q_OBJECT
 public:
  static CreatePlaylistDialogView* showWithTitle(const QString& title, const QString& playlistName,
                                                 ClickButtonHandler handler);
  static CreatePlaylistDialogView* showWithTitle(const QString& title, const QString& message, const QString& name,
                                                 ClickButtonHandler handler);

  explicit CreatePlaylistDialogView(QWidget* window = nullptr);
  QString playlistName() const { return editText(); }
};
