// The play balance of DSD played as PCM: a choice between the converters the engine offers
// (row 1 the 24-bit one, every other row the 16-bit one), listed under an explanation, one row
// checked. OK is the only way out: it stores the checked row as the play controller's
// DSDQualityMode, reports the cancel index to the handler and closes.
#pragma once

#include <QPointer>
#include <vector>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;
class ListCheckButton;

namespace settingsui {

class PCMPlayBalanceItemCell;

class PCMPlayBalanceDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  // Creates, fills and shows (animated) the dialog in the dialog host window.
  static PCMPlayBalanceDialogView* showWithHandler(ClickButtonHandler handler);

  explicit PCMPlayBalanceDialogView(QWidget* window = nullptr);

  // The number of choices: the integer the string table holds (0 when it holds none).
  static int choiceCount();
  int64_t selectIndex() const { return selectIndex_; }
  // A tap on a choice row: it becomes the only checked row.
  void didSelectRow(int row);
  bool isRowOn(int row) const;
  // The OK button.
  void ok();

  QWidget* oTableView() const { return oTableView_; }
  QPushButton* oOKBtn() const { return okBtn_; }
  PCMPlayBalanceItemCell* itemCell(int row) const;

 private:
  void reloadData();

  QWidget* oTableView_;
  QLabel* explainLbl_;
  QPushButton* okBtn_;
  std::vector<PCMPlayBalanceItemCell*> items_;
  int64_t selectIndex_ = 0;
};

// One of a set of choices: a check image, its title and explanation; a click anywhere on it
// (the texts too) or Space on the focused check chooses it.
class PCMPlayBalanceItemCell final : public QWidget {
  Q_OBJECT
 public:
  explicit PCMPlayBalanceItemCell(QWidget* parent = nullptr);
  void setOn(bool on);
  bool on() const { return on_; }
  void setTitle(const QString& title, const QString& explain);

  QLabel* oTitleLbl() const { return oTitleLbl_; }
  QLabel* oExplainLbl() const { return oExplainLbl_; }
  ListCheckButton* oCheckBtn() const { return oCheckBtn_; }

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* oTitleLbl_;
  QLabel* oExplainLbl_;
  ListCheckButton* oCheckBtn_;
  bool on_ = false;
};

}  // namespace settingsui
