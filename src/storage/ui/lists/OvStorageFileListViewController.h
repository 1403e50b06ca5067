// The contents of one folder of a storage accessory (the removable volume or the Wi-Fi storage):
// folders open their own list, a file starts playback of the folder's files from it. The folder
// is listed on a background thread, one listing at a time, with its progress in percent; a
// listing can be cancelled (it stops at its next entry and shows what it read), a folder that
// has gone closes the list, and a result that comes while the application is not active is
// dropped. The list follows the storage's connection and the manager's changes.
#pragma once

#include <QLabel>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

namespace mediacell {
class MediaCellLoader;
}

namespace storageui {

class OvStorageFileListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvStorageFileListViewController(QWidget* parent = nullptr);
  ~OvStorageFileListViewController() override;

  void setDeviceType(int64_t deviceType) override;

  bool loading() const { return loading_; }
  bool cancelFlg() const { return cancelFlg_->load(); }
  bool requireImageLoading() const { return requireImageLoading_; }
  // The rows; none while nothing is loaded.
  const std::optional<ItemList>& dataSource() const { return dataSource_; }
  QLabel* progressLabel() const { return oProgressLbl_; }
  QWidget* progressView() const { return oProgressView_; }

  void startUpdateContents();
  void startLoadContentsIfNeed();
  void reloadData(bool clear);
  // Reloads the rows and says why the list is empty now: the storage may have gone since the
  // list was made.
  void reloadData();
  // The listing's progress on the main thread: `percent` of the folder read.
  void storageContentsDidUpdateProgress(int percent);
  // The listing's result on the main thread (none: the folder is gone).
  void endLoadContents(std::optional<ItemList> result);
  bool isAvailable() const;
  QString emptyTextNow() const;

  // Events.
  void externalStorageDidConnect();
  void externalStorageDidClose();
  void externalStorageDidDisconnect();
  virtual void storageFileManagerDidChangeFile();

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return dataSource_ && dataSource_->empty(); }
  QString emptyString() const override { return emptyTextNow(); }
  QString loadNibName() const override { return QStringLiteral("OvStorageFileListViewController"); }
  double heightForRowAtIndexPath(ui::IndexPath path) const override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;

  Item itemAt(int row) const;
  void clearDataSource() { dataSource_.reset(); }
  virtual QVariant fileCellData(const Item& item) const;
  virtual void tableViewDidSelectRowAtIndexPath(ui::IndexPath path, const Item& item);
  void showProgress(bool shown);
  int64_t storageType() const;

 private:
  bool loading_ = false;
  std::shared_ptr<std::atomic<bool>> cancelFlg_ = std::make_shared<std::atomic<bool>>(false);
  bool requireImageLoading_ = false;
  std::optional<ItemList> dataSource_;
  QWidget* oProgressView_ = nullptr;
  QLabel* oProgressLbl_ = nullptr;
  mediacell::MediaCellLoader* loader_ = nullptr;
  std::vector<platform::ObserverToken> storageObservers_;
  std::vector<platform::ObserverToken> externalObservers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace storageui
