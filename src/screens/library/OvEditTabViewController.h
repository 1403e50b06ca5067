// The tab editor: every bottom tab type as a row, the chosen ones numbered in the order they
// were chosen. Saving stores the chosen tabs as the visible ones. The editor can be saved once
// as many tabs are chosen as there are to choose (the platform's limit is larger than the
// number of tab types that exist, so it is capped at that number).
#pragma once

#include <cstdint>
#include <vector>

#include "shell/list/OvTableViewController.h"

namespace screens {

class OvEditTabViewController : public shell::OvTableViewController {
  Q_OBJECT
  Q_PROPERTY(bool selected READ selected)
 public:
  explicit OvEditTabViewController(QWidget* parent = nullptr);

  // How many tabs must be chosen before the edit can be saved.
  static size_t selectionLimit(bool pad);

  const std::vector<int64_t>& dataSource() const { return dataSource_; }
  const std::vector<int64_t>& selectedTabs() const { return selectedTabs_; }
  bool selected() const;
  Q_INVOKABLE void save();
  // Tells the container to enable or disable its completion button.
  void didChangeSelected();

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override { return section == 0 ? int(dataSource_.size()) : 0; }
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("OtherCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;

 private:
  std::vector<int64_t> dataSource_;
  std::vector<int64_t> selectedTabs_;
};

}  // namespace screens
