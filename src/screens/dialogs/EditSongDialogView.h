// The action menu of one song: add to a playlist (1), delete (2), favourite on or off (3),
// play next (4), and Cancel, which reports nothing. With nothing queued to play the play-next
// entry is left out. The song lists decide what each index does.
#pragma once

#include <QString>
#include <vector>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

class EditSongDialogView : public DialogBaseView {
  Q_OBJECT
 public:
  static EditSongDialogView* showWithSongName(const QString& name, bool isFavorite, ClickButtonHandler handler);
  // The menu of a song inside a playlist: its delete entry removes it from the playlist.
  static EditSongDialogView* showWithPlaylistSongName(const QString& name, ClickButtonHandler handler);

  explicit EditSongDialogView(QWidget* window = nullptr);

  void setFavoriteText(bool isFavorite);
  void selectCell(QPushButton* sender);
  void cancel();

  QLabel* oTitleLbl() const { return titleLbl_; }
  QPushButton* button(int64_t index) const;
  bool hasInsertRow() const;

 protected:
  std::vector<QAbstractButton*> menuButtons() const override;
  QString menuTitle() const override;

 private:
  void fill(const QString& name, bool isFavorite, ClickButtonHandler handler);

  QLabel* titleLbl_;
  QPushButton* buttons_[5] = {};
};
