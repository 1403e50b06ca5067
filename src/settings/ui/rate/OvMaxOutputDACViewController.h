// The choice of the highest sampling rate the player may send to a DAC: ten rates, the stored
// one checked. Choosing another rate hands it to the play controller (which stores it and makes
// the engine choose its output rate again at once) and announces the change.
#pragma once

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

namespace settingsui {

class OvMaxOutputDACViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvMaxOutputDACViewController(QWidget* parent = nullptr);

  // The explanation over the list.
  static QString explanationText();

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("SettingCheckCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  // The header's height follows its texts at the list's width; this only says it is shown.
  int headerHeight(int) const override { return 132; }
  QString headerTitle(int) const override { return explanationText(); }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvMaxOutputDACViewController"); }
  void viewDidLoad() override;
};

}  // namespace settingsui
