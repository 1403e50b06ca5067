// Where files bought at the stores go when they are downloaded: into this program's library,
// onto the external storage or onto the Wi-Fi storage. The dialog starts from the stored choice
// and lets the check move freely; only OK stores it (as the play controller's import location),
// any other way out leaves the stored choice as it was. The home screen's import action and the
// library settings open it; the settings list has no row for it, since that list's own table of
// rows names none (one mention elsewhere says it opens the dialog, but gives it no row or place).
#pragma once

#include <vector>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

namespace settingsui {
class PCMPlayBalanceItemCell;
}

namespace storesui {

class ImportSettingDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static constexpr int kChoiceCount = 3;

  // Creates, fills and shows (animated) the dialog in the dialog host window.
  static ImportSettingDialogView* showWithHandler(ClickButtonHandler handler);

  explicit ImportSettingDialogView(QWidget* window = nullptr);

  // 0 the library, 1 the external storage, 2 the Wi-Fi storage.
  int64_t selectIndex() const { return selectIndex_; }
  void didSelectRow(int row);
  bool isRowOn(int row) const;
  // The OK button.
  void ok();
  // Escape is the family's cancel: the dialog goes, storing nothing (Return still means OK).
  void cancelByKey() override;

  QWidget* oTableView() const { return oTableView_; }
  QLabel* explainCell() const { return explainCell_; }
  QPushButton* oOKBtn() const { return okBtn_; }
  settingsui::PCMPlayBalanceItemCell* itemCell(int row) const;

  // The title and explanation of choice `row`.
  static QString choiceTitle(int row);
  static QString choiceExplain(int row);

 private:
  void reloadData();

  QWidget* oTableView_;
  QLabel* explainCell_;
  QPushButton* okBtn_;
  std::vector<settingsui::PCMPlayBalanceItemCell*> items_;
  int64_t selectIndex_ = 0;
};

}  // namespace storesui
