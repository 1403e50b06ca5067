// The space of the storages: this machine's (the imported library, other use, free space) and
// each storage accessory that opens (used and free), every section ending in a row that opens
// the editing list of that storage. The accessories are opened and measured on a background
// thread, one build at a time; the screen follows connections and library changes while shown.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

namespace ui {
class BusyIndicator;
}

namespace storageui {

struct StorageStatusRow {
  QString title;  // localised
  QString size;   // empty for the management row
};

struct StorageStatusSection {
  std::vector<StorageStatusRow> data;
  int64_t deviceType = 0;  // 0 this machine, 1 the removable volume, 2 the Wi-Fi storage
  QString deviceName;
};

class OvStorageStatusViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvStorageStatusViewController(QWidget* parent = nullptr);
  ~OvStorageStatusViewController() override;

  // "123 MB", "1.5 GB": megabytes below 1024 MiB, else gigabytes, one decimal while it fits
  // in four characters.
  static QString sizeStringFromSize(double bytes);
  // The section of this machine's storage; none when its file system cannot be read.
  static std::optional<StorageStatusSection> internalSection();
  // The section of an accessory (1 or 2) from its space.
  static StorageStatusSection accessorySection(int64_t deviceType, const QString& name, uint64_t total, uint64_t free);

  const std::vector<StorageStatusSection>& dataSource() const { return dataSource_; }
  bool isBuilding() const { return building_; }
  // Spins over the list while the accessories are opened and measured.
  QWidget* progressView() const;
  void updateStorageCapacity();

  int numberOfSections() const override { return int(dataSource_.size()); }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("StorageStatusCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 30; }
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  // Not while the sections are being built: that is no failure to tell.
  bool isEmptyDataSource() const override { return dataSource_.empty() && !building_; }
  QString emptyString() const override;
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showProgress(bool shown);

  std::vector<StorageStatusSection> dataSource_;
  bool building_ = false;
  ui::BusyIndicator* oProgressView_ = nullptr;
  std::vector<platform::ObserverToken> appearObservers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace storageui
