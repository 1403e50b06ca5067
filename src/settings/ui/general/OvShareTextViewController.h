// What the now-playing share puts into its text: a master switch over the list, one check per
// part of the text (the lead-in, the hi-res note, song, artist, album, artwork, the line naming
// the program and its page, the user's own message) and the message itself. The screen only
// writes the preferences; the share reads them. While the master switch is off the rows are
// grey, taps do nothing and the message cannot be edited.
#pragma once

#include "library/model/BaseMediaQuery.h"
#include "settings/ui/general/ShareTextOriginalCell.h"
#include "shell/list/OvTableViewController.h"

class QLabel;

namespace settingsui {

class SettingSwitchButton;

class OvShareTextViewController : public shell::OvTableViewController, public ShareTextOriginalCellDelegate {
  Q_OBJECT
 public:
  static constexpr int kItemCount = 8;
  static constexpr int kOriginalRow = 7;

  explicit OvShareTextViewController(QWidget* parent = nullptr);

  // The eight row titles, fixed when the screen is made.
  const QStringList& dataSource() const { return dataSource_; }

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override { return section == 0 ? kItemCount : 0; }
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QString headerTitle(int) const override { return {}; }
  QStringList sectionIndexTitles() const override { return {}; }
  bool isRowEnabled(ui::IndexPath) const override;
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

  // The master switch (shareTextDidChangeEnabled:).
  void shareTextDidChangeEnabled(bool on);
  void shareTextOriginalCellDidChangeOriginalText(ShareTextOriginalCell& cell, const QString& text) override;
  void shareTextOriginalCellDidSelect(ShareTextOriginalCell& cell) override;

  SettingSwitchButton* oSwitch() const { return switch_; }
  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oDetailLbl() const { return detailLbl_; }
  ShareTextOriginalCell* originalCell() const { return originalCell_; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvShareTextViewController"); }
  void viewDidLoad() override;
  // The message taking and leaving the typing tells the container, which shows a done button
  // in between, and brings the message row into view. The list's repaints keep the message
  // over its row.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Colours and editability follow the master switch.
  void refresh();
  // The message row's widget over its row of the list, wherever the list lays that row out.
  void placeOriginalCell();

  QStringList dataSource_;
  QWidget* header_;
  SettingSwitchButton* switch_;
  QLabel* titleLbl_;
  QLabel* detailLbl_;
  ShareTextOriginalCell* originalCell_;
  bool typing_ = false;
};

}  // namespace settingsui
