// The external storage tab's top screen: a line saying what the tab lists, then the storage
// accessories present (the removable volume, the Wi-Fi storage) and the media servers of the
// network, each row opening that storage's folder list or that server's folders; a section with
// nothing in it says so.
#pragma once

#include <QStringList>

class QLabel;

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

namespace storageui {

class OvExternalStorageViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvExternalStorageViewController(QWidget* parent = nullptr);
  ~OvExternalStorageViewController() override;

  // The band above the sections and its line saying what the tab lists.
  QWidget* topView() const { return topView_; }
  QLabel* infoLabel() const { return infoLbl_; }
  // The names of the storages present, the volume's first (rebuilt as the rows are counted).
  const QStringList& storageNameList() const { return storageNameList_; }

  int numberOfSections() const override { return 2; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("SettingCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 40; }
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  // Greyed: the not-connected rows, and a storage row whose storage has gone since it was counted.
  bool isRowEnabled(ui::IndexPath path) const override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;

 private:
  void rebuildStorageNames() const;
  size_t serverCount() const;

  QWidget* topView_ = nullptr;
  QLabel* infoLbl_ = nullptr;
  // The Storages section's row after the names that says the Wi-Fi storage did not open.
  bool wirelessFailedRow(ui::IndexPath path) const;
  int storageRowCount() const;
  mutable QStringList storageNameList_;
  mutable bool opening_ = false;
  // The Wi-Fi storage did not open in this visit of the tab: it is not tried again until the next
  // visit, the device appearing anew or a click on its row (a reload after each failed open
  // started the next one, for as long as the tab stayed shown).
  mutable bool openFailed_ = false;
  std::vector<platform::ObserverToken> observers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace storageui
