// The list of all quick functions: a first row that creates one (its name, then its place and
// songs recorded in the library shown full window), then one row per quick function, which
// opens its settings. Rows can be moved (context menu) and deleted (after a confirmation);
// the bar's Edit puts the list in edit mode, where each row shows its delete control and handle.
#pragma once

#include <memory>
#include <vector>

#include "extras/quick/OvQuickFunctionManager.h"
#include "shell/list/OvTableViewController.h"

namespace quickui {

class OvQuickFunctionListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvQuickFunctionListViewController(QWidget* parent = nullptr);

  const std::vector<OvQuickFunctionManager::ItemPtr>& items() const { return items_; }

  // The name dialog, then the recording of the new function's place.
  void createQuickFunction();
  // Creates the function named `name` and starts its recording; refused (with its dialog) when
  // another function has that name. True when created.
  bool createQuickFunctionNamed(const QString& name);
  // Opens the function's settings.
  void showQuickSetting(const OvQuickFunctionManager::ItemPtr& item);
  // Presents the library in place-recording mode over the window.
  void editQuickFunctionLocation();
  // Asks, then deletes.
  void deleteItem(const OvQuickFunctionManager::ItemPtr& item);

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override { return section == 0 ? int(items_.size()) + 1 : 0; }
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QString headerTitle(int) const override { return {}; }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;
  bool canMoveRow(ui::IndexPath path) const override { return path.row >= 1; }
  void moveRow(ui::IndexPath from, ui::IndexPath to) override;

 protected:
  // The bar's Edit and Done set the screen's "editing" property; the list follows it.
  bool event(QEvent* event) override;
  void updateDataSource() override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void didAppear(bool animated) override;
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }

 private:
  OvQuickFunctionManager::ItemPtr itemAt(ui::IndexPath path) const;
  std::vector<OvQuickFunctionManager::ItemPtr> items_;
};

}  // namespace quickui
