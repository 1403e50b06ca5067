// A choice of up to five rows under a title. A tap on row i reports i; any other control wired
// to the same action (the dimmed background, and Escape) reports -1, no choice: it has no
// Cancel row. The dialog stays until its handler dismisses it. It widens, within its window, to
// show its rows' titles whole; a title longer than that ends in "…" and shows whole as its
// tooltip.
#pragma once

#include <QStringList>
#include <array>
#include <vector>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

class SingleSelectDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static constexpr int kItemCount = 5;
  static constexpr int kItemHeight = 44;

  // The items of `destructiveItems` are drawn as destructive.
  static SingleSelectDialogView* showWithTitle(const QString& title, const QStringList& itemTitles,
                                               ClickButtonHandler handler, std::vector<int> destructiveItems = {});


  explicit SingleSelectDialogView(QWidget* window = nullptr);

  int64_t cancelButtonIndex() const override { return -1; }
  // Titles beyond the fifth are not shown; rows without a title collapse to height 0.
  void setItemTitles(const QStringList& titles);
  void setDestructiveItems(const std::vector<int>& items);
  // The action of every button of the dialog.
  void buttonDidTap(QObject* sender);

  struct Item {
    QPushButton* button;
    int height;  // the row's height: kItemHeight, or 0 when collapsed
  };
  const std::array<Item, kItemCount>& items() const { return items_; }
  QLabel* oTitleLbl() const { return titleLbl_; }
  int panelWidth() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  std::vector<QAbstractButton*> menuButtons() const override;
  QString menuTitle() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape is a tap beside the choices.
  void cancelByKey() override;

 private:
  // The titles cut to the panel's width.
  void fitTitles();
  QLabel* titleLbl_;
  std::array<Item, kItemCount> items_{};
  QStringList titles_;
};
