// The equaliser's two dialogs: the name of a new user preset (Save 1, Cancel 0; Save enabled
// while the name is not empty) and the choice for a user preset (rename 1, delete 2, cancel 0).
#pragma once

#include <vector>

#include <QString>

#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/EditTextDialogView.h"

class QLabel;
class QPushButton;

class SaveEqualizerDialogView final : public EditTextDialogView {
  Q_OBJECT
 public:
  static SaveEqualizerDialogView* showWithTitle(const QString& title, const QString& defaultName,
                                                ClickButtonHandler handler);
  explicit SaveEqualizerDialogView(QWidget* window = nullptr);
  QString saveName() const { return editText(); }
  QString playlistName() const { return editText(); }
};

class EditEqualizerPresetDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static constexpr int64_t kRename = 1;
  static constexpr int64_t kDelete = 2;

  static EditEqualizerPresetDialogView* showWithTitle(const QString& title, ClickButtonHandler handler);
  explicit EditEqualizerPresetDialogView(QWidget* window = nullptr);

  // A button was pressed: its tag goes to the handler, then the dialog goes.
  void selectCell(QPushButton* sender);
  // Closes without calling the handler.
  void cancel();
  QLabel* oTitleLbl() const { return titleLbl_; }
  QPushButton* button(int64_t tag) const;

 protected:
  std::vector<QAbstractButton*> menuButtons() const override;
  QString menuTitle() const override;

 private:
  QLabel* titleLbl_;
  QPushButton* buttons_[3] = {};
};
