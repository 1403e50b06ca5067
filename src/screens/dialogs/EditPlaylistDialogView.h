// The action menu of one local playlist: rename, add songs, sort songs, delete songs, delete the
// playlist, export it, and Cancel. It only reports the button (Cancel 0, rename 1, add 2, sort
// 3, delete playlist 4, delete songs 5, export 6); the playlist list decides what follows.
#pragma once

#include <QString>
#include <vector>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

class EditPlaylistDialogView : public DialogBaseView {
  Q_OBJECT
 public:
  static EditPlaylistDialogView* showWithPlaylistName(const QString& name, ClickButtonHandler handler);
  explicit EditPlaylistDialogView(QWidget* window = nullptr);

  void setName(const QString& name);
  // An action button was pressed: its index goes to the handler, then the menu goes.
  void selectCell(QPushButton* sender);
  void cancel();

  QLabel* oTitleLbl() const { return titleLbl_; }
  QPushButton* button(int64_t index) const;

 protected:
  std::vector<QAbstractButton*> menuButtons() const override;
  QString menuTitle() const override;

 private:
  QLabel* titleLbl_;
  QPushButton* buttons_[7] = {};
};
